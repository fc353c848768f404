// ovconv export driven as a script would: exit status, standard output,
// the target and its staging file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>

#include "tests/converter/export/export_fixture.h"
#include "tests/support/program_run.h"

namespace ovw::test {
namespace {

using Result = RunResult;

class ExportCliTest : public ::testing::Test {
protected:
    ExportCliTest() : source_(FormatCases()[0].make(dir_)) {}
    Result Run(const std::string& args) {
        return RunInFolder(dir_, std::string("'") + OVCONV_PATH + "' export " + args);
    }
    // The files of the directory besides the ones a test run itself makes.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
            std::string n = e.path().filename().string();
            if (n != "stdout" && n != "stderr") names.push_back(n);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    TempDir dir_;
    std::string source_;
};

TEST_F(ExportCliTest, ExitStatusTellsWhatWasWritten) {
    struct Case {
        const char* args;
        int exit;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        // Written, under the source's name with .ics.
        {"--today 07/04/1996 WORK.APP", 0, {"WORK.APP", "WORK.ics"}},
        // An existing target is kept without --overwrite.
        {"WORK.APP", 2, {"WORK.APP", "WORK.ics"}},
        {"--overwrite WORK.APP", 0, {"WORK.APP", "WORK.ics"}},
        // A range may reach past 2078, the last year the conversion's days
        // hold, but not before 1900.
        {"--overwrite --from 01/01/1995 --to 2100-12-31 WORK.APP", 0, {"WORK.APP", "WORK.ics"}},
        {"--to 12/31/1899 WORK.APP out.ics", 2, {"WORK.APP", "WORK.ics"}},
        // Nothing in the range: no target.
        {"--from 01/01/1980 --to 12/31/1980 WORK.APP out.ics", 1, {"WORK.APP", "WORK.ics"}},
        // Usage errors.
        {"--type plus WORK.APP out.ics", 2, {"WORK.APP", "WORK.ics"}},
        {"--timezone Nowhere/Atlantis WORK.APP out.ics", 2, {"WORK.APP", "WORK.ics"}},
        {"--from 12/31/1996 --to 01/01/1996 WORK.APP out.ics", 2, {"WORK.APP", "WORK.ics"}},
        {"MISSING.APP out.ics", 2, {"WORK.APP", "WORK.ics"}},
        // A target in a folder that does not exist: a file error, and no
        // staging file left behind.
        {"WORK.APP nowhere/out.ics", 3, {"WORK.APP", "WORK.ics"}},
    };
    for (const Case& c : cases) {
        Result r = Run(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.args << "\n" << r.err;
        EXPECT_EQ(Files(), c.files) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

// "-" writes the calendar to standard output and nothing to the folder;
// the status lines go to standard error. --today makes the run repeatable.
TEST_F(ExportCliTest, DashWritesTheCalendarToStandardOutput) {
    Result first = Run("--today 07/04/1996 WORK.APP -");
    ASSERT_EQ(first.exit, 0) << first.err;
    EXPECT_EQ(Files(), std::vector<std::string>({"WORK.APP"}));
    EXPECT_EQ(first.out.rfind("BEGIN:VCALENDAR\r\n", 0), 0u);
    EXPECT_NE(first.out.find("DTSTAMP:19960704T000000Z\r\n"), std::string::npos);
    EXPECT_NE(first.err.find("OVWCnvt 1.00: iCalendar File Written: standard output"), std::string::npos);
    EXPECT_EQ(Run("--today 07/04/1996 WORK.APP -").out, first.out);
}

// The export writes its own status lines only: none of a conversion's
// banner or progress lines, whichever edition it reads.
TEST_F(ExportCliTest, StatusLinesAreTheExportsOwn) {
    for (const FormatCase& c : FormatCases()) {
        const std::string source = c.make(dir_);
        Result r = Run("--today 07/04/1996 '" + source + "' -");
        ASSERT_EQ(r.exit, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err.rfind("OVWCnvt 1.00: Orvella Calendar to iCalendar Export\n", 0), 0u) << c.name << r.err;
        EXPECT_EQ(r.err.find("Conversion Utility"), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err.find("being read"), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find("OVWCnvt 1.00: Exported: "), std::string::npos) << c.name << "\n" << r.err;
    }
}

// A calendar file the conversion wrote (texts made Windows-1252) is
// exported too, told by its signature.
TEST_F(ExportCliTest, ACalendarFileOfTheWindowsEditionIsExported) {
    std::string cmd =
        "cd '" + dir_.path().string() + "' && '" + OVCONV_PATH +
        "' convert --quiet --codepage 437 --from 01/01/1995 --to 12/31/1996 WORK.APP WORKEVEN.OVW >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Result r = Run("--today 07/04/1996 WORKEVEN.OVW");
    ASSERT_EQ(r.exit, 0) << r.err;
    std::vector<std::string> lines = PythonLines(dir_.file("WORKEVEN.ics"), "1995-01-01", "1996-12-31");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "1995-01-02 10:00|Meeting with Jones|"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "1995-01-02 all-day|Caf\xC3\xA9 opening|"), lines.end());
}

}  // namespace
}  // namespace ovw::test
