// ovconv convert and ovconv export of a 2.0 table whose folder a copy wrote
// with its names in other cases: a name not found exactly is matched ignoring
// case, and one that two files match so is refused, naming both.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "tests/converter/export/export_fixture.h"
#include "tests/support/program_run.h"
#include "tools/v2gen/v2_table_file.h"

namespace ovw::test {
namespace {

namespace fs = std::filesystem;

const char kTable[] = R"(
appointment date=01/05/1995 time=09:00 text="found" note=FOUND
appointment date=01/06/1995 time=09:00 text="pair" note=PAIR
appointment date=01/07/1995 time=09:00 text="gone" note=GONE
appointment date=01/08/1995 time=09:00 text="late" note=LATE
note name=FOUND text="found in lower case"
note name=PAIR text="one of two"
note name=LATE text="after the pair"
)";

const std::string kPairLine =
    "  *** Warning: Note File PAIR.TPN is Ambiguous: Pair.TPN and pair.tpn Match it "
    "Ignoring Case";

// CAL.DB as cal.db, each note file lower-cased, PAIR.TPN also as Pair.TPN
// beside it, and GONE.TPN not there at all. The command names CAL.DB.
class NamesIgnoringCaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        v2gen::WriteTableFromText(kTable, dir_.file("CAL.DB"));
        const std::pair<const char*, const char*> copied[] = {{"CAL.DB", "cal.db"},
                                                              {"FOUND.TPN", "found.tpn"},
                                                              {"PAIR.TPN", "pair.tpn"},
                                                              {"LATE.TPN", "late.tpn"}};
        for (const auto& [name, copy] : copied) fs::rename(dir_ / name, dir_ / copy);
        fs::copy_file(dir_ / "pair.tpn", dir_ / "Pair.TPN");
    }
    RunResult Run(const std::string& args) { return RunInFolder(dir_, std::string("'") + OVCONV_PATH + "' " + args); }
    TempDir dir_;
};

// The conversion takes the lower-cased table and note file; the ambiguous
// note counts as missing (it ends the notes of the run, as a missing one
// does), but its line says why, and no line calls it missing.
TEST_F(NamesIgnoringCaseTest, TheConversionTakesTheOneMatchAndStopsNotesAtAnAmbiguousOne) {
    const RunResult run = Run("convert --from 01/01/1995 --to 12/31/1995 CAL.DB");
    ASSERT_EQ(run.exit, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(kPairLine + "! Note Processing Discontinued\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("missing"), std::string::npos) << run.out;
    const RunResult dump = Run("dump CALEVEN.OVW");
    ASSERT_EQ(dump.exit, 0) << dump.out << dump.err;
    EXPECT_NE(dump.out.find("text \"found\" note \"found in lower case\"\n"), std::string::npos) << dump.out;
    for (const char* text : {"pair", "gone", "late"})
        EXPECT_NE(dump.out.find("text \"" + std::string(text) + "\"\n"), std::string::npos) << text << dump.out;
}

// The export goes on after each note it cannot take: the ambiguous one and
// the missing one each get their own line, and every other note is kept.
TEST_F(NamesIgnoringCaseTest, TheExportTakesTheOneMatchAndLeavesOutOnlyTheAmbiguousAndMissingNotes) {
    const RunResult run = Run("export --today 07/04/1996 CAL.DB out.ics");
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.err.find(kPairLine + "; the Item is Exported without its Note\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("PAIR.TPN is missing"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("  *** Warning: Note File GONE.TPN is missing; the Item is Exported without its Note\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(PythonLines(dir_.file("out.ics"), "1995-01-01", "1995-12-31"),
              (std::vector<std::string> {"1995-01-05 09:00|found|found in lower case", "1995-01-06 09:00|pair|",
                                         "1995-01-07 09:00|gone|", "1995-01-08 09:00|late|after the pair"}));
}

// A source that two files match ignoring case is refused before anything is
// read or written, by both commands.
TEST_F(NamesIgnoringCaseTest, ASourceTwoFilesMatchIsRefusedNamingBoth) {
    fs::copy_file(dir_ / "cal.db", dir_ / "Cal.DB");
    for (const char* command : {"convert", "export"}) {
        const RunResult run = Run(std::string(command) + " CAL.DB out.file");
        EXPECT_EQ(run.exit, 2) << command;
        EXPECT_EQ(run.err,
                  "ovconv: CAL.DB: Input File CAL.DB is Ambiguous: Cal.DB and cal.db Match it Ignoring Case!\n\n"
                  "Please enter one of these names.\n")
            << command;
        EXPECT_EQ(run.out, "") << command;
        EXPECT_FALSE(fs::exists(dir_ / "out.file")) << command;
    }
}

}  // namespace
}  // namespace ovw::test
