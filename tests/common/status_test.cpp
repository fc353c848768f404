/*
 * Checks the status line formats, the text helpers and the file lookup against literal results.
 * The output tests write to a CaptureSink, which records lines and counts waits, so the exact
 * sequence can be compared. The lookup tests need real files: their fixture builds two folders and
 * moves the process into one of them, because the fallback looks in the current directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "common/status.h"
#include "common/text.h"
#include "converter/support/locate_file.h"
#include "tests/support/capture_sink.h"
#include "tests/support/temp_dir.h"

namespace ovw {
namespace {

TEST(StatusLines, FormsOfProgressWarningAndError) {
    test::CaptureSink sink;
    StatusLine(sink, ": Temporary File Erased.");
    WarningLine(sink, "Something odd");
    // An error puts an empty line after its message, so these five calls give six lines.
    ShowError(sink, "X.APP Not Found");
    StatusLine(sink, ": next");
    WaitForEnter(sink, "Press");
    const std::vector<std::string> expected = {"OVWCnvt 1.00: Temporary File Erased.",
                                               "  *** Warning: Something odd",
                                               "  *** ERROR! - X.APP Not Found",
                                               "",
                                               "OVWCnvt 1.00: next",
                                               "Press"};
    EXPECT_EQ(sink.lines(), expected);
    EXPECT_EQ(sink.waits(), 1);
    EXPECT_EQ(ReaderWaitPrompt().size(), 79u);
    EXPECT_EQ(RightAligned(3, 3), "  3");
    // A number wider than its field is kept whole, never cut to the width.
    EXPECT_EQ(RightAligned(12345, 3), "12345");
}

TEST(StatusHelpers, PaddingAndTrimming) {
    EXPECT_EQ(PadBlanks(std::string(65, 'a'), 65).size(), 65u);
    // Ten characters plus 55 blanks make 65; a text already at the width gains nothing.
    EXPECT_EQ(PadBlanks("0123456789", 65), "0123456789" + std::string(55, ' '));
    EXPECT_EQ(PadRight("ab", '*', 4), "ab**");
    EXPECT_EQ(TrimBlanks(" \t  \t "), "");
    EXPECT_EQ(TrimBlanks("\t Meeting \r\n"), "Meeting");
}

// Only ASCII letters fold: bytes of a code page above 0x7F compare as they are.
TEST(StatusHelpers, CaseIsIgnoredForAsciiLettersOnly) {
    struct Case {
        const char *a, *b;
        bool equal;
    };
    // The pairs "@" and "`", and 0xC4 and 0xE4, differ only in bit 0x20, just as "A" and "a" do. A
    // fold that flipped that bit without first checking for a letter would call them equal.
    const Case cases[] = {
        {"Section", "SECTION", true}, {"key1", "KEY1", true}, {"abc", "abd", false}, {"ab", "abc", false},
        {"\xC4", "\xE4", false},      {"@[`{", "@[`{", true}, {"@", "`", false},     {"", "", true},
    };
    for (const Case& c : cases) EXPECT_EQ(EqualNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_TRUE(StartsWithNoCase("HTTP/1.1 200", "http/"));
    EXPECT_FALSE(StartsWithNoCase("HTT", "http"));
}

TEST(StatusHelpers, SplitNameTakesEverySeparator) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
        const char* ext;
    };
    // The extension starts at the first dot of the name, so work.days.app splits into "work" and
    // ".days.app". The directory keeps its closing separator.
    const Case cases[] = {
        {"C:\\CALDATA\\WORKDAYS.APP", "C:\\CALDATA\\", "WORKDAYS", ".APP"},
        {"/home/ann/cal/work.days.app", "/home/ann/cal/", "work", ".days.app"},
        {"A.APP", "", "A", ".APP"},
        {"dir/noext", "dir/", "noext", ""},
    };
    for (const Case& c : cases) {
        NameParts p = SplitName(c.path);
        EXPECT_EQ(p.directory, c.dir) << c.path;
        EXPECT_EQ(p.name, c.name) << c.path;
        EXPECT_EQ(p.extension, c.ext) << c.path;
    }
}

class LocateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = std::filesystem::current_path();
        std::filesystem::create_directories(dir_.path() / "cwd");
        std::filesystem::create_directories(dir_.path() / "chosen");
        std::filesystem::current_path(dir_.path() / "cwd");
    }
    // The current directory belongs to the whole process, so it is put back for later tests, and
    // before dir_ is destroyed.
    void TearDown() override { std::filesystem::current_path(old_); }
    void Touch(const std::filesystem::path& p) { std::ofstream(p) << "x"; }
    test::TempDir dir_;
    std::filesystem::path old_;
};

TEST_F(LocateFileTest, TheChosenFileWinsOverASameNamedOneHere) {
    Touch(dir_.path() / "cwd" / "WORKDAYS.APP");
    std::string chosen = (dir_.path() / "chosen" / "WORKDAYS.APP").string();
    Touch(chosen);
    EXPECT_EQ(LocateFile(chosen).value_or(""), chosen);
}

TEST_F(LocateFileTest, FallsBackToTheEightCharacterNameHereThenNothing) {
    // LONGFILENAME has 12 characters; the fallback keeps the first eight and the extension, giving
    // LONGFILE.APP, and returns that relative name without a folder.
    std::string missing = (dir_.path() / "chosen" / "LONGFILENAME.APP").string();
    EXPECT_FALSE(LocateFile(missing).has_value());
    Touch(dir_.path() / "cwd" / "LONGFILE.APP");
    EXPECT_EQ(LocateFile(missing).value_or(""), "LONGFILE.APP");
    // A directory of that name is no file.
    EXPECT_FALSE(LocateFile((dir_.path() / "chosen").string()).has_value());
}

}  // namespace
}  // namespace ovw
