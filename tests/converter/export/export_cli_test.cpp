// ovconv export driven as a script would: exit status, standard output,
// the target and its staging file.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/converter/export/export_fixture.h"
#include "tests/support/program_run.h"
#include "tools/samplegen/classic_file.h"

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
        // A target in a folder that does not exist: named before the source
        // is read, and nothing left behind.
        {"WORK.APP nowhere/out.ics", 2, {"WORK.APP", "WORK.ics"}},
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

// The target is never the source, however it is spelled: the export refuses
// before it reads, and the calendar stays as it was.
TEST_F(ExportCliTest, TheSourceIsNeverTheTarget) {
    std::filesystem::create_directory(dir_.path() / "sub");
    std::filesystem::create_symlink("WORK.APP", dir_.path() / "link.APP");
    std::filesystem::copy_file(source_, dir_.path() / "cal.ics");
    const std::string before = ReadWhole(source_);
    const char* cases[] = {
        "-y WORK.APP WORK.APP",
        "-y WORK.APP ./sub/../WORK.APP",
        "-y WORK.APP link.APP",
        "-y link.APP WORK.APP",
        // No target: the default name, the source's with .ics, is the source.
        "-y --type classic cal.ics",
    };
    for (const char* args : cases) {
        Result r = Run(args);
        EXPECT_EQ(r.exit, 2) << args << "\n" << r.err;
        EXPECT_NE(r.err.find("is the Input File!"), std::string::npos) << args << "\n" << r.err;
        EXPECT_EQ(ReadWhole(source_), before) << args;
        EXPECT_EQ(ReadWhole(dir_.file("cal.ics")), before) << args;
    }
}

// A shell's pattern over two calendars puts the second in the target's
// place: a calendar of any edition at an export's target, and a DOS
// calendar at a conversion's, is never written over, --overwrite or not.
// A conversion's own .OVW target stays under the overwrite rule.
TEST_F(ExportCliTest, ACalendarIsNeverWrittenOver) {
    std::filesystem::copy_file(source_, dir_.path() / "SECOND.APP");
    ASSERT_EQ(RunInFolder(dir_, std::string("'") + OVCONV_PATH + "' convert -q WORK.APP WORKEVEN.OVW").exit, 0);
    const std::string second = ReadWhole(dir_.file("SECOND.APP")), ovw = ReadWhole(dir_.file("WORKEVEN.OVW"));
    struct Case {
        const char* command;
        int exit;
        const char* said;
    };
    const Case cases[] = {
        {"export -y WORK.APP SECOND.APP", 2, "Output File SECOND.APP is an OV Classic calendar!"},
        {"convert -y WORK.APP SECOND.APP", 2, "Output File SECOND.APP is an OV Classic calendar!"},
        {"export -y WORK.APP WORKEVEN.OVW", 2, "is a calendar file of the Windows edition!"},
        {"convert -q -y WORK.APP WORKEVEN.OVW", 0, ""},
    };
    for (const Case& c : cases) {
        Result r = RunInFolder(dir_, std::string("'") + OVCONV_PATH + "' " + c.command);
        EXPECT_EQ(r.exit, c.exit) << c.command << "\n" << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.command << "\n" << r.err;
        EXPECT_EQ(ReadWhole(dir_.file("SECOND.APP")), second) << c.command;
        EXPECT_EQ(ReadWhole(dir_.file("WORKEVEN.OVW")), ovw) << c.command;
    }
}

// A source that is no regular file is named for what it is; the conversion
// keeps its own text and adds the reason.
TEST_F(ExportCliTest, ASourceThatIsNoFileIsNamedForWhatItIs) {
    std::filesystem::create_directory(dir_.path() / "folder.APP");
    ASSERT_EQ(::mkfifo(dir_.file("pipe.APP").c_str(), 0600), 0);
    struct Case {
        const char* command;
        const char* said;
    };
    const Case cases[] = {
        {"export folder.APP out.ics", "ovconv: folder.APP: is a directory\n"},
        {"export pipe.APP out.ics", "ovconv: pipe.APP: is not a regular file\n"},
        {"export /dev/null out.ics", "ovconv: /dev/null: is not a regular file\n"},
        {"convert -t classic folder.APP out.OVW", "Input File does not Exist!"},
        {"convert -t classic folder.APP out.OVW", "\nfolder.APP is a directory.\n"},
    };
    for (const Case& c : cases) {
        Result r = RunInFolder(dir_, std::string("'") + OVCONV_PATH + "' " + c.command);
        EXPECT_EQ(r.exit, 2) << c.command << "\n" << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.command << "\n" << r.err;
    }
}

// Without --overwrite nothing at the target is replaced, also what appears
// there while the run goes on: of six exports to one new name at once, one
// writes it and the others fail, and the file is one whole calendar.
TEST_F(ExportCliTest, ConcurrentExportsWithoutOverwriteReplaceNothing) {
    ASSERT_EQ(Run("--today 07/04/1996 WORK.APP alone.ics").exit, 0);
    std::string script;
    for (int i = 0; i < 6; ++i)
        script += std::string("('") + OVCONV_PATH +
                  "' export -q --today 07/04/1996 WORK.APP same.ics 2>/dev/null; echo $? >rc" + std::to_string(i) +
                  ") & ";
    script += "wait";
    ASSERT_EQ(RunInFolder(dir_, "(" + script + ")").exit, 0);
    int written = 0;
    for (int i = 0; i < 6; ++i) {
        const std::string rc = ReadWhole(dir_.file("rc" + std::to_string(i)));
        written += rc == "0\n";
        EXPECT_TRUE(rc == "0\n" || rc == "2\n" || rc == "3\n") << rc;
        std::filesystem::remove(dir_.file("rc" + std::to_string(i)));
    }
    EXPECT_EQ(written, 1);
    EXPECT_EQ(ReadWhole(dir_.file("same.ics")), ReadWhole(dir_.file("alone.ics")));
    EXPECT_EQ(Files(), (std::vector<std::string> {"WORK.APP", "alone.ics", "same.ics"}));
}

// Standard error full or closed: the run ends with 3 and never aborts; no
// status line lands in a file the run writes.
TEST_F(ExportCliTest, AStandardErrorThatCannotBeWrittenEndsWith3) {
    for (const char* redirect : {"2>/dev/full", "2>&-"}) {
        RunInFolder(dir_, std::string("('") + OVCONV_PATH + "' export --today 07/04/1996 WORK.APP out.ics " + redirect +
                              "; echo $? >rc)");
        EXPECT_EQ(ReadWhole(dir_.file("rc")), "3\n") << redirect;
        std::filesystem::remove(dir_.file("rc"));
        EXPECT_EQ(ReadWhole(dir_.file("out.ics")).find("OVWCnvt"), std::string::npos) << redirect;
        std::filesystem::remove(dir_.file("out.ics"));
        EXPECT_EQ(Files(), (std::vector<std::string> {"WORK.APP"})) << redirect;
    }
}

// An export stopped by an interrupt or a termination leaves no staging file,
// and ends by that signal.
TEST_F(ExportCliTest, ASignalRemovesTheStagingFile) {
    std::vector<samples::ClassicRecord> records(300000, samples::ClassicRecord {1995, 3, 1, 3, "Meeting"});
    WriteWhole(dir_.file("BIG.APP"), samples::EncodeClassicFile(records));
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::chdir(dir_.path().c_str()) != 0) ::_exit(127);
            ::freopen("/dev/null", "w", stderr);
            ::execl(OVCONV_PATH, OVCONV_PATH, "export", "-q", "BIG.APP", "big.ics", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Stopped while the staging file is being written.
        bool staging = false;
        for (int i = 0; i < 2000 && !staging; ++i) {
            for (const std::string& name : Files()) staging |= name.starts_with(".ovconv-");
            if (!staging) ::usleep(5000);
        }
        EXPECT_TRUE(staging);
        ::kill(child, signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(Files(), (std::vector<std::string> {"BIG.APP", "WORK.APP"}));
    }
}

}  // namespace
}  // namespace ovw::test
