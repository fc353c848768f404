// Merge data file names, their safe creation, document markup and reply numbers.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "addin/include/ovwami.h"
#include "addin/src/macros.h"
#include "addin/src/merge.h"
#include "tests/addin/support.h"

namespace ovw::addin {
namespace {

using ovw::test::ReadFile;
using ovw::test::TempDir;
using ovw::test::WriteFile;

// The name follows from the moment alone, down to the hundredth of a second, so two calls in the
// same hundredth ask for the same name. The first case is also the name that the fixed clock of
// the fixture below leads to.
TEST(MergeFileName, EightSymbolsOfTheMoment) {
    struct Case {
        SystemTime moment;
        const char* name;
    };
    const Case cases[] = {
        {{1993, 12, 19, 14, 5, 30, 25}, "RIDR2FST.OVA"},
        {{2000, 1, 1, 0, 0, 0, 0}, "11KK1111.OVA"},
        {{2099, 12, 31, 23, 59, 59, 99}, "SYJVYZJ4.OVA"},
    };
    for (const auto& c : cases) EXPECT_EQ(MergeFileName(c.moment), c.name);
}

TEST(StripMarkup, ExamplesOfTheWordProcessorsMarkup) {
    struct Case {
        const char* text;
        const char* stripped;
    };
    // Some markup stands for a character and the rest vanishes. "<\i>" gives a single byte, not
    // UTF-8: "i" is 0x69 and the result 0xE9, 0x80 higher. In "<//>" the "/" is 0x2F and the
    // result "o" is 0x6F, 0x40 higher. Markup without its ">" takes the rest of the text with it,
    // so "A<xyz" leaves "A".
    const Case cases[] = {
        {"<+!>Smith", "Smith"},
        {"A<<B", "A<B"},
        {"A<;>B", "A>B"},
        {"A<[>B", "A[B"},
        {"Andr<\\i>", "Andr\xE9"},
        {"<+!>SMITH<-!>", "SMITH"},
        {"<//>", "o"},
        {"plain", "plain"},
        {"A<", "A"},
        {"A<xyz", "A"},
        {"A</", "A"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        StripMarkup(text);
        EXPECT_EQ(text, c.stripped) << c.text;
    }
    // The result is cut to 255 characters even where there is no markup to remove.
    std::string longText(300, 'a');
    StripMarkup(longText);
    EXPECT_EQ(longText.size(), 255u);
}

TEST(ReplyNumber, SignedSixteenBitNumbers) {
    struct Case {
        const char* reply;
        int value;
    };
    // Blanks in front are skipped, but text after the number makes the whole reply 0, as does a
    // value outside -32768 to 32767. A caller therefore cannot tell an unusable reply from a real
    // 0. "$" starts hexadecimal digits of either case: "$1F" is 16 + 15 = 31.
    const Case cases[] = {{"12", 12},    {"  12", 12},       {"12 cards", 0}, {"", 0},
                          {"-5", -5},    {"+7", 7},          {"$1F", 31},     {"$ff", 255},
                          {"$", 0},      {"32767", 32767},   {"32768", 0},    {"-32768", -32768},
                          {"-32769", 0}, {"99999999999", 0}, {"1a", 0}};
    for (const auto& c : cases) EXPECT_EQ(ReplyNumber(c.reply), c.value) << "'" << c.reply << "'";
}

class CreateMergeDataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TEMP", temp_.path().c_str(), 1);
        ::setenv("OVW_NOW", "1993-12-19 14:05:30.25", 1);
    }
    // The tests change these for the whole process, so later tests would otherwise see them.
    void TearDown() override {
        ::unsetenv("TEMP");
        ::unsetenv("OVW_NOW");
        ::unsetenv("OVW_WINDIR");
    }
    std::filesystem::path Expected() const { return temp_ / "RIDR2FST.OVA"; }
    TempDir temp_;
    // Starts with text of its own, so that a failing call can be seen to clear it.
    char path_[OVW_DATA_PATH_SIZE] = "not yet";
};

TEST_F(CreateMergeDataFileTest, InTempForTheUserOnly) {
    auto file = CreateMergeDataFile(path_);
    ASSERT_TRUE(file);
    EXPECT_EQ(std::string(path_), Expected().string());
    struct stat info {};
    ASSERT_EQ(::stat(path_, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(CreateMergeDataFileTest, DirectoryChoice) {
    ::setenv("TEMP", (temp_.path().string() + "/").c_str(), 1);
    ASSERT_TRUE(CreateMergeDataFile(path_));
    EXPECT_EQ(std::string(path_), Expected().string()) << "no second separator";

    ::unsetenv("TEMP");
    ::setenv("OVW_WINDIR", temp_.path().c_str(), 1);
    EXPECT_EQ(MergeDirectory(), temp_.path().string());
    ::setenv("OVW_WINDIR", (temp_.path() / "not made").c_str(), 1);
    EXPECT_EQ(MergeDirectory(), "/tmp") << "a Windows directory that does not exist is not used";
    ::setenv("OVW_WINDIR", ("/" + std::string(200, 'w')).c_str(), 1);
    EXPECT_EQ(MergeDirectory(), "/tmp") << "a directory too long for the caller's buffer is not used";
    ::setenv("TEMP", ("/" + std::string(150, 't')).c_str(), 1);
    EXPECT_EQ(MergeDirectory(), "/tmp");
}

// A temporary directory in which another user could replace the data file
// (or the directory itself) is passed over, here for the Windows directory.
TEST_F(CreateMergeDataFileTest, DirectoriesOthersCouldReplaceFilesInArePassedOver) {
    const bool root = ::geteuid() == 0;
    ::setenv("OVW_WINDIR", temp_.path().c_str(), 1);
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;    // of the directory; 0 keeps this user's
        bool inShared;  // inside a world-writable directory without the sticky bit
        bool used;
    };
    // With the sticky bit a file can be renamed or removed only by its owner, the directory's
    // owner or root, hence 01777 is accepted and 0777 is not. In "inside" the directory itself is
    // private, but whoever can write to its parent could rename it and put another in its place.
    const Case cases[] = {
        {"open", 0777, 0, false, false},       {"sticky", 01777, 0, false, true}, {"own", 0700, 0, false, true},
        {"others", 0755, 65534, false, false}, {"inside", 0700, 0, true, false},
    };
    for (const auto& c : cases) {
        if (c.owner != 0 && !root) continue;
        std::filesystem::path dir = temp_ / c.name;
        if (c.inShared) {
            std::filesystem::create_directory(dir);
            ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
            dir /= "mine";
        }
        std::filesystem::create_directory(dir);
        // chmod is not subject to the umask, which could take the write bits for others away from
        // a mode given at creation.
        ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
        if (c.owner != 0) {
            ASSERT_EQ(::chown(dir.c_str(), c.owner, c.owner), 0);
        }
        ::setenv("TEMP", dir.c_str(), 1);
        EXPECT_EQ(MergeDirectory(), c.used ? dir.string() : temp_.path().string()) << c.name;
    }
    ::setenv("TEMP", "relative/tmp", 1);
    EXPECT_EQ(MergeDirectory(), temp_.path().string()) << "a relative TEMP";
}

TEST_F(CreateMergeDataFileTest, SecondCallInTheSameHundredthReplacesTheFile) {
    {
        auto first = CreateMergeDataFile(path_);
        ASSERT_TRUE(first);
        // The longer text comes first, so that remains of it would show after "second" if the file
        // were not emptied. Each block ends by closing its file, which also flushes the text
        // before it is read.
        std::fputs("first file with more text", first.get());
    }
    {
        auto second = CreateMergeDataFile(path_);
        ASSERT_TRUE(second);
        std::fputs("second", second.get());
    }
    EXPECT_EQ(ReadFile(Expected()), "second");
}

// Whatever is planted at the name of the moment stays as it is, and the data
// file gets a further name of the alphabet that cannot be foreseen.
void ExpectAFurtherName(const char* path, const std::filesystem::path& taken) {
    const std::string name = std::filesystem::path(path).filename().string();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), taken.parent_path());
    EXPECT_NE(name, taken.filename().string());
    ASSERT_EQ(name.size(), 12u) << name;
    EXPECT_EQ(name.substr(8), ".OVA");
    // The first character outside the alphabet has to be the dot at position 8, so the eight
    // before it all belong to the alphabet.
    EXPECT_EQ(name.find_first_not_of("123456ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 8u) << name;
}

TEST_F(CreateMergeDataFileTest, PlantedLinksAreNeverWrittenThrough) {
    const auto victim = temp_ / "victim";
    WriteFile(victim, "precious");
    ASSERT_EQ(::symlink(victim.c_str(), Expected().c_str()), 0);
    {
        auto file = CreateMergeDataFile(path_);
        ASSERT_TRUE(file);
        ExpectAFurtherName(path_, Expected());
        std::fputs("data", file.get());
    }
    EXPECT_TRUE(std::filesystem::is_symlink(Expected()));
    std::filesystem::remove(Expected());

    // A hard link looks like a regular file of this user; what tells it apart is a link count of
    // 2.
    ASSERT_EQ(::link(victim.c_str(), Expected().c_str()), 0);
    ASSERT_TRUE(CreateMergeDataFile(path_));
    ExpectAFurtherName(path_, Expected());
    EXPECT_EQ(ReadFile(victim), "precious");
}

TEST_F(CreateMergeDataFileTest, APlantedFifoNeitherHoldsTheCallNorIsTouched) {
    ASSERT_EQ(::mkfifo(Expected().c_str(), 0600), 0);
    // Opening a FIFO for writing can block until a reader comes, so the call runs on a thread of
    // its own with a limit to the wait.
    auto result = std::async(std::launch::async, [&] { return CreateMergeDataFile(path_) != nullptr; });
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "creating the data file waits for a reader of the FIFO";
        // Be that reader, so that the call can end.
        const int reader = ::open(Expected().c_str(), O_RDONLY | O_NONBLOCK);
        // The reader stays open until the call has returned. Without it the future's destructor
        // would go on waiting for the thread, and the test would hang instead of failing.
        result.wait();
        if (reader >= 0) ::close(reader);
    }
    EXPECT_TRUE(result.get());
    ExpectAFurtherName(path_, Expected());
    struct stat info {};
    ASSERT_EQ(::lstat(Expected().c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(CreateMergeDataFileTest, FailsInADirectoryThatDoesNotExist) {
    ::setenv("TEMP", (temp_.path() / "missing").c_str(), 1);
    // A missing TEMP is kept and fails here, unlike one that is passed over because others could
    // replace files in it.
    EXPECT_FALSE(CreateMergeDataFile(path_));
    EXPECT_STREQ(path_, "");
}

}  // namespace
}  // namespace ovw::addin
