// Several sources at once: ovconv export and convert with --output-dir, and
// the operand rules that keep a shell pattern from writing over a calendar.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/converter/export/export_fixture.h"
#include "tests/support/program_run.h"

namespace ovw::test {
namespace {

namespace fs = std::filesystem;
using Result = RunResult;

class BatchTest : public ::testing::Test {
protected:
    BatchTest() {
        for (const FormatCase& c : FormatCases()) c.make(dir_);
        fs::create_directory(dir_.path() / "sub");
        fs::copy_file(dir_.path() / "WORK.APP", dir_.path() / "sub" / "WORK.APP");
    }
    Result Ovconv(const std::string& args) { return RunInFolder(dir_, std::string("'") + OVCONV_PATH + "' " + args); }
    std::string Read(const std::string& name) const { return ReadWhole(dir_.file(name)); }
    // Every file below a folder of the test's, as paths relative to it.
    std::vector<std::string> FilesBelow(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir_.path() / folder))
            if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir_.path() / folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    TempDir dir_;
};

// Each .ics of a batch is byte for byte the export of its source alone, the
// sub-folders are kept, and the closing table names every calendar. The
// Classic fixture holds damaged records, so the batch ends with 4.
TEST_F(BatchTest, EachFileOfABatchIsItsSourcesOwnExport) {
    fs::create_directory(dir_.path() / "rescued");
    Result batch = Ovconv("export --today 07/04/1996 --recursive --output-dir rescued .");
    EXPECT_EQ(batch.exit, 4) << batch.err;
    EXPECT_EQ(FilesBelow("rescued"),
              (std::vector<std::string> {"FAMILY.ics", "OFFICE.ics", "WORK.ics", "sub/WORK.ics"}));
    for (const char* source : {"FAMILY.APP", "OFFICE.DB", "WORK.APP", "sub/WORK.APP"}) {
        const std::string single = std::string(source) + ".single.ics";
        ASSERT_NE(Ovconv(std::string("export -q --today 07/04/1996 ./") + source + " " + single).exit, 3);
        const std::string name = std::string(source).substr(0, std::string(source).rfind('.')) + ".ics";
        EXPECT_EQ(Read("rescued/" + name), Read(single)) << source;
        EXPECT_NE(batch.out.find("./" + std::string(source)), std::string::npos) << batch.out;
    }
    EXPECT_NE(batch.out.find("warning: Appointments with an Invalid Date"), std::string::npos) << batch.out;

    // Two sources of one name never share a target.
    fs::create_directory(dir_.path() / "pair");
    Result pair = Ovconv("export -q --today 07/04/1996 -o pair WORK.APP sub/WORK.APP");
    EXPECT_EQ(pair.exit, 4) << pair.err;
    EXPECT_EQ(FilesBelow("pair"), (std::vector<std::string> {"WORK-2.ics", "WORK.ics"}));
    EXPECT_EQ(Read("pair/WORK.ics"), Read("pair/WORK-2.ics"));
}

// A failing source fails the batch with 3 and the others are still written;
// an existing target is kept without --overwrite.
TEST_F(BatchTest, AFailureLeavesTheOtherSourcesWritten) {
    fs::create_directory(dir_.path() / "out");
    std::ofstream(dir_.file("NOTES.APP")) << "not a calendar at all\n";
    std::ofstream(dir_.file("out/FAMILY.ics")) << "mine\n";
    Result r = Ovconv("export -q -o out NOTES.APP FAMILY.APP OFFICE.DB");
    EXPECT_EQ(r.exit, 3) << r.err;
    EXPECT_EQ(Read("out/FAMILY.ics"), "mine\n");
    EXPECT_TRUE(fs::exists(dir_.path() / "out" / "OFFICE.ics"));
    EXPECT_FALSE(fs::exists(dir_.path() / "out" / "NOTES.ics"));
    EXPECT_NE(r.out.find("failed: cannot tell which edition wrote NOTES.APP"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("failed: out/FAMILY.ics exists; it was kept"), std::string::npos) << r.out;

    Result again = Ovconv("export -q -y -o out FAMILY.APP");
    EXPECT_EQ(again.exit, 0) << again.err;
    EXPECT_NE(Read("out/FAMILY.ics"), "mine\n");
}

// What is refused before any source is read: nothing is written.
TEST_F(BatchTest, OperandsThatCannotBeABatchAreRefused) {
    const std::string work = Read("WORK.APP"), family = Read("FAMILY.APP");
    struct Case {
        const char* args;
        const char* said;
    };
    const Case cases[] = {
        {"export -y WORK.APP FAMILY.APP OFFICE.DB", "several sources need --output-dir DIR"},
        {"convert -y WORK.APP FAMILY.APP OFFICE.DB", "several sources need --output-dir DIR"},
        {"export -o missing WORK.APP FAMILY.APP", "missing: no such folder (make it first)"},
        {"convert -o missing WORK.APP FAMILY.APP", "missing: no such folder (make it first)"},
        {"export -o WORK.APP FAMILY.APP", "WORK.APP: is not a folder"},
        {"export -t classic -o sub WORK.APP", "--type names one SOURCE's edition"},
        {"export -y WORK.APP FAMILY.APP", "(several sources want --output-dir DIR)"},
    };
    for (const Case& c : cases) {
        Result r = Ovconv(c.args);
        EXPECT_EQ(r.exit, 2) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(Read("WORK.APP"), work) << c.args;
        EXPECT_EQ(Read("FAMILY.APP"), family) << c.args;
    }
    EXPECT_EQ(FilesBelow("sub"), (std::vector<std::string> {"WORK.APP"}));
}

// A folder as TARGET takes the default name inside it, as cp does.
TEST_F(BatchTest, AFolderTargetTakesTheSourcesName) {
    EXPECT_EQ(Ovconv("export -q --today 07/04/1996 FAMILY.APP sub").exit, 0);
    EXPECT_EQ(Ovconv("convert -q --today 07/04/1996 FAMILY.APP sub/").exit, 0);
    EXPECT_EQ(FilesBelow("sub"), (std::vector<std::string> {"FAMIEVEN.OVW", "FAMILY.ics", "WORK.APP"}));
}

// A batch conversion writes what each conversion alone writes; a second
// source of the same four letters is refused, since the Windows edition's
// names cannot be numbered.
TEST_F(BatchTest, ABatchConversionIsEachSourcesOwnConversion) {
    fs::create_directory(dir_.path() / "conv");
    fs::create_directory(dir_.path() / "single");
    Result batch = Ovconv("convert -q --today 07/04/1996 -o conv WORK.APP FAMILY.APP OFFICE.DB");
    EXPECT_TRUE(batch.exit == 0 || batch.exit == 4) << batch.err;
    for (const char* source : {"WORK.APP", "FAMILY.APP", "OFFICE.DB"})
        Ovconv(std::string("convert -q --today 07/04/1996 ") + source + " single/");
    EXPECT_EQ(FilesBelow("conv"), FilesBelow("single"));
    for (const std::string& name : FilesBelow("single")) EXPECT_EQ(Read("conv/" + name), Read("single/" + name));

    fs::copy_file(dir_.path() / "WORK.APP", dir_.path() / "WORKS.APP");
    fs::create_directory(dir_.path() / "twice");
    Result twice = Ovconv("convert -q -o twice WORK.APP WORKS.APP");
    EXPECT_EQ(twice.exit, 3);
    EXPECT_NE(twice.out.find("WORKEVEN.OVW is another source's target; convert WORKS.APP alone with a TARGET"),
              std::string::npos)
        << twice.out;
    EXPECT_EQ(FilesBelow("twice"), (std::vector<std::string> {"WORKEVEN.OVW"}));
}

}  // namespace
}  // namespace ovw::test
