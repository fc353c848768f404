// The private-profile store, the settings of the add-in, the short date and
// the placing of dialogs.

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "addin/src/settings.h"
#include "platform/profile/profile_store.h"
#include "tests/addin/support.h"

namespace ovw::addin {
namespace {

using ovw::test::ReadFile;
using ovw::test::TempDir;
using ovw::test::WriteFile;

// Points OVW_WINDIR at a fresh directory, so the tests neither read nor change the settings of
// whoever runs them. TearDown unsets it again, as the environment belongs to the whole process and
// would reach later tests.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("OVW_WINDIR", dir_.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("OVW_WINDIR"); }
    std::filesystem::path Ini() const { return dir_ / "ORVELLA.INI"; }
    TempDir dir_;
};

// The places are tried in order: OVW_WINDIR as it stands, then orvella under XDG_CONFIG_HOME, then
// .config/orvella under HOME. A variable is unset before the next is checked, as the earlier one
// would win.
TEST_F(SettingsTest, WindowsDirectoryFollowsTheEnvironment) {
    EXPECT_EQ(profile::WindowsDirectory(), dir_.path());
    ::unsetenv("OVW_WINDIR");
    ::setenv("XDG_CONFIG_HOME", "/some/config", 1);
    EXPECT_EQ(profile::WindowsDirectory(), std::filesystem::path("/some/config/orvella"));
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/ann", 1);
    EXPECT_EQ(profile::WindowsDirectory(), std::filesystem::path("/home/ann/.config/orvella"));
}

// Without HOME the home directory comes from the user database; a relative
// directory would name one chosen by whoever chose the current directory,
// and is passed over.
TEST_F(SettingsTest, NoRelativeWindowsDirectoryEvenWithoutHome) {
    const char* home = std::getenv("HOME");
    // Copied at once, because the pointer from getenv may no longer hold after setenv or unsetenv.
    const std::string savedHome = home ? home : "";
    const auto savedDirectory = std::filesystem::current_path();
    // The current directory holds another user's settings.
    const auto forged = dir_ / ".config" / "orvella";
    std::filesystem::create_directories(forged);
    WriteFile(forged / "ORVELLA.INI", "[Macro]\nComment=forged\n");
    // It takes root to give a directory away; for other users the relative path alone makes the
    // test.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir_.path().c_str(), 65534, 65534), 0);
    }
    std::filesystem::current_path(dir_.path());
    // getpwuid_r puts the strings of entry into this buffer, so pw_dir is good only as long as the
    // buffer lives.
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    ASSERT_EQ(::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found), 0);
    ASSERT_TRUE(found);
    const std::filesystem::path fromDatabase = std::filesystem::path(found->pw_dir) / ".config" / "orvella";
    struct Case {
        const char* windir;
        const char* config;
        const char* home;
    };
    // A null pointer unsets the variable and an empty text sets it to nothing. No case leaves an
    // absolute path in the three, so all five have to end at the home directory in the user
    // database.
    const Case cases[] = {{nullptr, nullptr, nullptr},
                          {"here", nullptr, nullptr},
                          {nullptr, "./config", nullptr},
                          {nullptr, nullptr, "."},
                          {"", "", ""}};
    for (const auto& c : cases) {
        for (const auto& [name, value] : {std::pair {"OVW_WINDIR", c.windir}, std::pair {"XDG_CONFIG_HOME", c.config},
                                          std::pair {"HOME", c.home}}) {
            if (value) ::setenv(name, value, 1);
            else ::unsetenv(name);
        }
        EXPECT_EQ(profile::WindowsDirectory(), fromDatabase) << (c.windir ? c.windir : "-");
        EXPECT_EQ(profile::ProfilePath("ORVELLA.INI"), fromDatabase / "ORVELLA.INI");
    }
    std::filesystem::current_path(savedDirectory);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir_.path().c_str(), 0, 0), 0);
    }
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(SettingsTest, ALinkedSettingsFileIsWrittenThroughItsLink) {
    const auto real = dir_ / "real.ini";
    WriteFile(real, "; mine\n[Macro]\nIndex=OLD\n");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    std::filesystem::create_symlink("real.ini", Ini());
    ASSERT_TRUE(WriteSetting("Index", "NEW"));
    EXPECT_TRUE(std::filesystem::is_symlink(Ini()));
    EXPECT_EQ(ReadFile(real), "; mine\n[Macro]\nIndex=NEW\n");
    // A file newly made in place of the old one could lose the mode 0640, so the write has to
    // carry it over: read and write for the owner, read for the group.
    EXPECT_EQ(std::filesystem::status(real).permissions(), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write |
                                                               std::filesystem::perms::group_read);
    std::filesystem::remove(real);
    EXPECT_FALSE(WriteSetting("Index", "NEWER")) << "a dangling link is not replaced";
    EXPECT_TRUE(std::filesystem::is_symlink(Ini()));
}

TEST_F(SettingsTest, WithoutMacroSectionEverySettingIsEmptyOrZero) {
    WriteFile(Ini(), "[Cardfile]\ndefault_cardfile=C:\\NAMES.OVC\n");
    for (const char* key : {"Cardfile", "Index", "Comment", "RangeFrom", "RangeTo", "Name", "Number"})
        EXPECT_EQ(ReadSetting(key, 1023), "") << key;
    EXPECT_EQ(ReadSettingInt("Selection"), 0);
    EXPECT_EQ(ReadSettingInt("WinFaxSwitch"), 0);
    EXPECT_EQ(ReadDefaultCardfile(), "C:\\NAMES.OVC");
}

TEST_F(SettingsTest, MissingFileGivesDefaults) {
    EXPECT_EQ(ReadSetting("Cardfile", 79), "");
    EXPECT_EQ(ReadSettingInt("Selection"), 0);
}

TEST_F(SettingsTest, SectionsAndKeysMatchWithoutRegardToCase) {
    // Blanks around the key and the value are dropped and the quotes are taken off, so an Index
    // that ends in a blank survives when it is quoted.
    WriteFile(Ini(), "; settings\n[macro]\n  cardFILE = C:\\CARDS\\NAMES.OVC  \nINDEX=\"SMITH \"\n");
    EXPECT_EQ(ReadSetting("Cardfile", 79), "C:\\CARDS\\NAMES.OVC");
    EXPECT_EQ(ReadSetting("Index", 53), "SMITH ") << "quotes keep the blank inside them";
}

TEST_F(SettingsTest, LongCardfileReachesDialogsWholeButMacrosSee79) {
    const std::string hundred(100, 'C');
    ASSERT_TRUE(WriteSetting("Cardfile", hundred));
    EXPECT_EQ(ReadSetting("Cardfile", kCardfileDialogLength), hundred);
    EXPECT_EQ(ReadSetting("Cardfile", kCardfileMacroLength), hundred.substr(0, 79));
}

TEST_F(SettingsTest, IntegersReadTheWayTheProfileReaderReadsThem) {
    struct Case {
        const char* value;
        int expected;
    };
    // Reading stops at the first character that is not part of the number, so 12abc gives 12 and
    // abc gives 0. A value too large for an int becomes the largest one, 2147483647.
    const Case cases[] = {
        {"3", 3}, {"12abc", 12}, {"-2", -2}, {"abc", 0}, {"", 0}, {" 7 ", 7}, {"99999999999", 2147483647}};
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteSetting("Selection", c.value));
        EXPECT_EQ(ReadSettingInt("Selection"), c.expected) << "'" << c.value << "'";
    }
}

TEST_F(SettingsTest, WritesKeepTheRestOfTheFile) {
    WriteFile(Ini(),
              "; kept comment\r\n[Macro]\r\nIndex=SMITH\r\nComment=old\r\n\r\n[Cardfile]\r\ndefault_cardfile=X\r\n");
    // The key is found as Comment and replaced on its own line, taking the new spelling. Selection
    // is new and goes after the last key of [Macro], before the blank line; a new section comes
    // last, after a blank line. Added lines follow the file's CRLF.
    ASSERT_TRUE(WriteSetting("comment", "new text"));
    ASSERT_TRUE(WriteSetting("Selection", "2"));
    ASSERT_TRUE(profile::WritePrivateProfileString("Other", "Key", "v", "ORVELLA.INI"));
    EXPECT_EQ(ReadFile(Ini()),
              "; kept comment\r\n[Macro]\r\nIndex=SMITH\r\ncomment=new text\r\nSelection=2\r\n\r\n"
              "[Cardfile]\r\ndefault_cardfile=X\r\n\r\n[Other]\r\nKey=v\r\n");
}

TEST_F(SettingsTest, WriteCreatesTheDirectoryAndLeavesNoTemporaryFile) {
    ::setenv("OVW_WINDIR", (dir_ / "new" / "dir").c_str(), 1);
    ASSERT_TRUE(WriteSetting("WinFaxSwitch", "1"));
    EXPECT_EQ(ReadFile(dir_ / "new" / "dir" / "ORVELLA.INI"), "[Macro]\nWinFaxSwitch=1\n");
    // One entry means that just ORVELLA.INI is there; a temporary file left by the write would
    // make it two.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_ / "new" / "dir")) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(SettingsTest, ALineBreakCannotAddAKey) {
    // The value ends at the line break. Written as it is, its second part would become a Selection
    // key of its own in [Macro].
    ASSERT_TRUE(WriteSetting("Cardfile", "/tmp/a.ovc\nSelection=1"));
    EXPECT_EQ(ReadSetting("Cardfile", 143), "/tmp/a.ovc");
    EXPECT_EQ(ReadSettingInt("Selection"), 0);
}

TEST_F(SettingsTest, WriteFailsWhenTheDirectoryCannotBeWritten) {
    ::setenv("OVW_WINDIR", "/proc/ovw-no-such-dir", 1);
    // Directories cannot be created under /proc, even by root, so the failure does not depend on
    // who runs the test.
    EXPECT_FALSE(WriteSetting("Index", "SMITH"));
}

TEST(ShortDate, FormatsOfTheExamples) {
    struct Case {
        const char* format;
        int year, month, day;
        const char* expected;
    };
    // A single M or d gives the number without a leading zero, a doubled one two digits; yy takes
    // the last two digits of the year, so 2005 gives 05. Of MMM two letters are replaced and the
    // third stays as a small m.
    const Case cases[] = {
        {"M/d/yy", 1994, 3, 5, "3/5/94"},
        {"M/d/yy", 1993, 12, 19, "12/19/93"},
        {"dd.MM.yyyy", 1994, 3, 5, "05.03.1994"},
        {"yyyy-MM-dd", 1994, 3, 5, "1994-03-05"},
        {"M/d/yy", 2005, 1, 2, "1/2/05"},
        {"d.M", 1994, 3, 5, "5.3"},                // no year at all
        {"M/d/y", 1994, 3, 5, "3/5/y"},            // a single y stays
        {"MMM d yyyy", 1994, 3, 5, "03m 5 1994"},  // only the first "mm" is replaced
        {"yyyy/M/d/ ", 1993, 12, 19, "1993/12/19/ "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplyShortDateFormat(c.format, c.year, c.month, c.day), c.expected) << c.format;
}

TEST(ShortDate, TenCharacterFormatGrowsToTwelveInDecember) {
    // The month and the day each grow from one character to two, so 10 characters become 12.
    const std::string format = "M/d/yyyy..";
    ASSERT_EQ(format.size(), 10u);
    EXPECT_EQ(ApplyShortDateFormat(format, 1993, 12, 19), "12/19/1993..");
    EXPECT_EQ(ApplyShortDateFormat("yyyy..M/d.", 1993, 12, 19), "1993..12/19.");
}

TEST_F(SettingsTest, FormatShortDateUsesWinIniAndTheFixedToday) {
    ::setenv("OVW_NOW", "1994-03-05", 1);
    // Room for 12 characters, the length a format of 10 can grow to, and the terminating zero.
    char date[13];
    // Without a WIN.INI the format is M/d/yy.
    EXPECT_STREQ(FormatShortDate(date), "3/5/94");
    // The format has 14 characters; cut to 10 it loses exactly the four X.
    WriteFile(dir_ / "WIN.INI", "[intl]\nsShortDate=dd.MM.yyyyXXXX\n");
    EXPECT_STREQ(FormatShortDate(date), "05.03.1994") << "the format is read with at most 10 characters";
    ::unsetenv("OVW_NOW");
}

TEST_F(SettingsTest, PostedTextOfTheExample) {
    ::setenv("OVW_NOW", "1993-12-19", 1);
    EXPECT_EQ(BuildPostedText("Letter", "C:\\DOCS\\SMITH.DOC", "sent brochure"),
              "[Letter]: 12/19/93, C:\\DOCS\\SMITH.DOC, sent brochure");
    ::unsetenv("OVW_NOW");
}

TEST(CenterDialog, CentresAndTruncatesTowardZero) {
    struct Case {
        int sw, sh, w, h, left, top;
    };
    // (1024 - 401) / 2 is 311.5 and gives 311. For a dialog wider than the screen (640 - 645) / 2
    // is -2.5 and gives -2, where rounding down would give -3. Negative origins are kept, not
    // raised to 0.
    const Case cases[] = {{1024, 768, 400, 200, 312, 284},
                          {1024, 768, 401, 201, 311, 283},
                          {640, 480, 645, 483, -2, -1},
                          {640, 480, 1000, 900, -180, -210}};
    for (const auto& c : cases) {
        const Origin o = CenteredOrigin(c.sw, c.sh, c.w, c.h);
        EXPECT_EQ(o.left, c.left) << c.w;
        EXPECT_EQ(o.top, c.top) << c.h;
    }
}

}  // namespace
}  // namespace ovw::addin
