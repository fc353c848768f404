// The merge and fill-in macros, loaded through their exports, when what they
// rely on fails them: a cardfile application that dies or stalls, values that
// hold the data file's separators, settings files that are not regular files,
// a shared temporary directory, a bad time-out setting, caller buffers that
// are too small or missing.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "addin/include/ovwami.h"
#include "platform/profile/profile_store.h"
#include "tests/addin/macro_fixture.h"
#include "tests/addin/support.h"
#include "tools/cardfile/cardfile_store.h"

namespace {

using ovw::test::CardfileServerProcess;
using ovw::test::ChildProcess;
using ovw::test::PrivateBus;
using ovw::test::ReadFile;
using ovw::test::ScriptedServer;
using ovw::test::TempDir;
using ovw::test::WriteFile;
namespace fs = std::filesystem;

// Giving files to this user id takes root, so the tests that plant such files skip, or leave that
// step out, when run as anyone else.
constexpr uid_t kOtherUser = 65534;

class MacroFailuresTest : public ovw::test::MacroFixture {
protected:
    void SetUp() override {
        MacroFixture::SetUp();
        ::setenv("OVW_DDE_TIMEOUT_MS", "10000", 1);
        Set("Cardfile", cardfile_);
    }
    // The environment outlives the test object, so the time-out must not leak into the next test.
    void TearDown() override { ::unsetenv("OVW_DDE_TIMEOUT_MS"); }
    // Writes a cardfile of CARD1 up to the given number, each with the single value "n", then
    // starts a server on it in place of an earlier one. A failed assertion in here leaves only
    // this function, not the test that called it.
    void Serve(int cards) {
        ovw::cardfile::Cardfile file;
        file.fields = {"Name"};
        for (int n = 1; n <= cards; ++n) file.cards.push_back({"CARD" + std::to_string(n), false, {"n"}, {}, {}});
        ASSERT_TRUE(ovw::cardfile::SaveCardfile(cardfile_, file));
        server_.emplace(cardfile_);
    }
    std::string Moment() const { return (temp_ / "RIDR2FST.OVA").string(); }
};

TEST_F(MacroFailuresTest, AServerThatDiesOrStallsDuringAMergeEndsItWithNoDataFile) {
    ::setenv("OVW_DDE_TIMEOUT_MS", "300", 1);
    Set("Selection", "1");
    // A killed server is gone, while a stopped one still exists and merely gives no answer, so
    // there the time-out of 300 ms has to end the wait.
    for (const int signal : {SIGKILL, SIGSTOP}) {
        // Enough cards that the merge is still running when the signal arrives.
        Serve(3000);
        const pid_t server = server_->process().pid();
        // Stop the server as soon as the first records reach the data file.
        std::thread stopper([&] {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            std::error_code error;
            // For a missing file file_size sets the error and returns a value other than 0, hence
            // both conditions. The deadline lets the thread end, and with it the join below, even
            // if no record is ever written.
            while (fs::file_size(Moment(), error) == 0 || error)
                if (std::chrono::steady_clock::now() > giveUp) return;
            ::kill(server, signal);
        });
        const int result = library_.mergeCreate(dataFile_, cardfileBuffer_);
        stopper.join();
        EXPECT_EQ(result, -2) << strsignal(signal);
        EXPECT_STREQ(dataFile_, "");
        EXPECT_TRUE(fs::is_empty(temp_.path())) << "no partial data file is left";
        ::kill(server, SIGCONT);
        // A stopped process does not act on a request to end, such as SIGTERM, until it continues;
        // that is why SIGCONT is sent just before.
        server_.reset();
    }
}

TEST_F(MacroFailuresTest, SeparatorsAndLineBreaksInsideValuesBecomeBlanks) {
    ScriptedServer server;
    server.SetTopic(cardfile_);
    // A tab divides the fields of a reply, so these are two names, and the "~" and "|" in them are
    // plain data.
    server.SetRequestReply("get fieldformats", "Na~me\tCo|de");
    server.SetRequestReply("get total", "1");
    server.SetRequestReply("search# 1", "AT~T|\tX");
    // Everything from "Smith" to the tab before "last" is one value. Written as it stands, it
    // would add a record of its own, "OVWIndex~forged|", to the data file. Characters are replaced
    // one by one: "|" and the two of the line break give the three blanks after "forged".
    server.SetRequestReply("get index {AT~T|\tX}", "AT~T\tSmith|Jones\r\nOVWIndex~forged|\r\n\tlast");
    Set("Selection", "1");
    ASSERT_EQ(library_.mergeCreate(dataFile_, cardfileBuffer_), 0);
    EXPECT_EQ(ReadFile(dataFile_),
              "~|\r\nOVWIndex~Na me~Co de|\r\nAT T  X~AT T~Smith Jones  OVWIndex forged   ~last|\r\n");
}

TEST_F(MacroFailuresTest, FillInTakesTheFirstCardOfTheBundledSample) {
    fs::copy_file(OVW_SAMPLE_CARDFILE, cardfile_);
    server_.emplace(cardfile_);
    Set("Index", "SMITH");
    char directory[OVW_DIRECTORY_SIZE] = "";
    ASSERT_EQ(library_.fillIn(dataFile_, directory), 0);
    const std::string data = ReadFile(dataFile_);
    EXPECT_NE(data.find("\r\nSMITH~Dr~John~Smith~Smith Labs~12 Main St~Dover|\r\n"), std::string::npos) << data;
}

TEST_F(MacroFailuresTest, BuffersThatCannotHoldTheResultGiveMinusTwo) {
    Serve(2);
    Set("Selection", "1");
    Set("Index", "CARD1");
    char directory[OVW_DIRECTORY_SIZE] = "x";
    EXPECT_EQ(library_.mergeCreate(nullptr, cardfileBuffer_), -2);
    EXPECT_EQ(library_.mergeCreate(dataFile_, nullptr), -2);
    EXPECT_EQ(library_.fillIn(nullptr, directory), -2);
    EXPECT_EQ(library_.fillIn(dataFile_, nullptr), -2);
    EXPECT_TRUE(fs::is_empty(temp_.path()));

    // 68 characters of directory with its "/": one more than the buffer holds.
    const fs::path deep = temp_ / std::string(67 - temp_.path().string().size() - 1, 'd');
    fs::create_directory(deep);
    ::setenv("TEMP", deep.c_str(), 1);
    EXPECT_EQ(library_.fillIn(dataFile_, directory), -2);
    EXPECT_STREQ(dataFile_, "");
    EXPECT_STREQ(directory, "");
    EXPECT_TRUE(fs::is_empty(deep)) << "no data file is left";
    EXPECT_EQ(library_.mergeCreate(dataFile_, cardfileBuffer_), 0) << "its path fits the data-file buffer";

    // temp_, a "/" and the filler make 66 characters whatever the length of temp_, and the macro's
    // own "/" makes 67, which still fits with its terminator. With a temp_ of 20 characters the
    // filler is 66 - 20 - 1 = 45.
    const fs::path fits = temp_ / std::string(66 - temp_.path().string().size() - 1, 'f');
    fs::create_directory(fits);
    ::setenv("TEMP", fits.c_str(), 1);
    ASSERT_EQ(library_.fillIn(dataFile_, directory), 0);
    EXPECT_EQ(std::string(directory), fits.string() + "/");
}

TEST_F(MacroFailuresTest, SettingsFilesThatAreNotRegularFilesReadAsMissing) {
    Serve(2);
    const fs::path ini = windows_ / "ORVELLA.INI";
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    // Opening a FIFO to read can wait for a writer, and /dev/zero has no end. The third file is 2
    // MiB with a valid Selection=1 at its head, so the -1 below shows that not even its beginning
    // was used.
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", ini); }},
        {"a file over 1 MiB", [&] { WriteFile(ini, "[Macro]\nSelection=1\n" + std::string(2 << 20, ';')); }},
    };
    for (const auto& c : cases) {
        // Removes the settings written by SetUp or planted by the round before, since mkfifo and
        // create_symlink fail on a name in use.
        fs::remove(ini);
        c.plant();
        // symlink_status looks at the link itself, so a link replaced by a regular file would be
        // noticed.
        const auto before = fs::symlink_status(ini).type();
        auto result = std::async(std::launch::async, [&] { return library_.mergeCreate(dataFile_, cardfileBuffer_); });
        ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.what;
        EXPECT_EQ(result.get(), -1) << c.what << ": the defaults, Selection 0";
        EXPECT_FALSE(ovw::profile::WritePrivateProfileString("Macro", "Index", "X", "ORVELLA.INI")) << c.what;
        EXPECT_EQ(fs::symlink_status(ini).type(), before) << c.what << " stays as it was";
    }
    fs::remove(ini);
    Set("Cardfile", cardfile_);
    Set("Index", "CARD1");
    // The settings are good again here, which leaves the FIFO as the obstacle under test. No
    // Comment is set, hence the note looked for below ends with a comma and a blank.
    ASSERT_EQ(::mkfifo((windows_ / "WIN.INI").c_str(), 0600), 0);
    auto result = std::async(std::launch::async, [&] { return library_.updateCard("L", "d"); });
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "WIN.INI as a FIFO";
    EXPECT_EQ(result.get(), 0);
    EXPECT_NE(ReadFile(cardfile_).find("note: [L]: 12/19/93, d, "), std::string::npos) << "the default date format";
}

TEST_F(MacroFailuresTest, ATakenNameOfTheMomentGivesAFurtherName) {
    if (::geteuid() != 0) GTEST_SKIP() << "planting another user's file needs root";
    Serve(2);
    Set("Selection", "1");
    Set("Index", "CARD1");
    // An empty file of another user at the very name that the clock gives. Both macros have to
    // move on to another name in the same directory.
    WriteFile(Moment(), "");
    ASSERT_EQ(::chown(Moment().c_str(), kOtherUser, kOtherUser), 0);
    char directory[OVW_DIRECTORY_SIZE];
    for (int call = 0; call < 2; ++call) {
        const int result =
            call == 0 ? library_.mergeCreate(dataFile_, cardfileBuffer_) : library_.fillIn(dataFile_, directory);
        ASSERT_EQ(result, 0) << call;
        EXPECT_NE(std::string(dataFile_), Moment());
        EXPECT_EQ(fs::path(dataFile_).parent_path(), temp_.path());
        EXPECT_NE(ReadFile(dataFile_).find("CARD1~n|"), std::string::npos);
    }
    EXPECT_EQ(ReadFile(Moment()), "") << "another user's file is left alone";
}

TEST_F(MacroFailuresTest, MergeUpdateReadsOnlyTheUsersOwnDataFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "planting another user's file needs root";
    Serve(2);
    const std::string data = (temp_ / "merged.ova").string();
    WriteFile(data, "OVWIndex~Name|\r\n\r\nCARD1~n|\r\n");
    const std::string document = (windows_ / "letter.sam").string();
    WriteFile(document, "[recfile]\r\n\t" + data + "\r\n");
    ASSERT_EQ(::chown(data.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(library_.mergeUpdate("L", document.c_str(), cardfile_.c_str()), -7);
    EXPECT_EQ(ReadFile(cardfile_).find("note:"), std::string::npos);
    // The same file and the same call succeed with the owner as the one change, which rules out
    // another cause for the -7 above.
    ASSERT_EQ(::chown(data.c_str(), 0, 0), 0);
    EXPECT_EQ(library_.mergeUpdate("L", document.c_str(), cardfile_.c_str()), 0);
}

// Another user's settings in the current directory, reached as
// ./.config/orvella when HOME is unset, must not choose what is posted.
TEST_F(MacroFailuresTest, WithoutHomeTheSettingsInTheCurrentDirectoryAreNotUsed) {
    Serve(2);
    TempDir other;
    fs::create_directories(other / ".config" / "orvella");
    WriteFile(other / ".config" / "orvella" / "ORVELLA.INI",
              "[Macro]\nCardfile=" + cardfile_ + "\nIndex=CARD1\nComment=forged\n");
    if (::geteuid() == 0) {
        for (const auto& entry : fs::recursive_directory_iterator(other.path()))
            ASSERT_EQ(::lchown(entry.path().c_str(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::chown(other.path().c_str(), kOtherUser, kOtherUser), 0);
    }
    // The shell takes the first argument after the script as $0, the directory to enter, and the
    // rest as the command to run. env removes the variables that could lead to a settings folder
    // elsewhere.
    ChildProcess runner({"/bin/sh", "-c", "cd \"$0\" && exec env -u HOME -u OVW_WINDIR -u XDG_CONFIG_HOME \"$@\"",
                         other.path().string(), OVWAMI_RUNNER_PATH, "--library", OVWAMI_LIBRARY_PATH, "UPDATECARD", "L",
                         "d"});
    // The result is not checked, since it is of no interest whether the call finds a card to post
    // to; what counts is that the forged comment does not arrive.
    runner.RestOfOutput();
    runner.Wait();
    EXPECT_EQ(ReadFile(cardfile_).find("forged"), std::string::npos);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(other.path().c_str(), 0, 0), 0);
    }
}

TEST_F(MacroFailuresTest, ATimeOutSettingOutOfRangeFallsBackToTheDefaultWithOneMessage) {
    Serve(2);
    Set("Index", "CARD1");
    struct Case {
        const char* value;
        bool told;
    };
    // Whole numbers from 1 to 600000 are accepted; 0 and 600001 lie just outside.
    const Case cases[] = {{"-1", true}, {"-5000", true}, {"10000000000000", true}, {"0", true}, {"600001", true},
                          {"5s", true}, {"1", false},    {"600000", false}};
    const std::string message = "OVW_DDE_TIMEOUT_MS=";
    for (const auto& c : cases) {
        ::setenv("OVW_DDE_TIMEOUT_MS", c.value, 1);
        // A new process for each value reads the setting afresh, and the message is counted within
        // that one process.
        ChildProcess runner({OVWAMI_RUNNER_PATH, "--library", OVWAMI_LIBRARY_PATH, "UPDATECARD", "L", "d"}, true);
        const std::string output = runner.RestOfOutput();
        const int status = runner.Wait();
        const std::size_t first = output.find(message);
        EXPECT_EQ(first != std::string::npos, c.told) << c.value << ": " << output;
        if (first != std::string::npos) {
            EXPECT_EQ(output.find(message, first + 1), std::string::npos) << "said once: " << output;
        }
        // A time-out of 1 ms may well run out; every other transaction succeeds.
        if (std::string_view(c.value) != "1") {
            EXPECT_EQ(status, 0) << c.value;
            EXPECT_NE(output.find("result=0"), std::string::npos) << c.value << output;
        }
    }
}

}  // namespace
