// The substitute cardfile server with the files and the bus it meets in use:
// cardfiles that cannot be read whole, FIFOs and directories, links, hand-kept
// lines, copies left by a killed server, oversized texts and a bus that goes
// away. Each runs the real server process on a private bus.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dde/dde_client.h"
#include "platform/dde/dde_contract.h"
#include "tests/addin/support.h"

namespace {

using ovw::test::CardfileServerProcess;
using ovw::test::ChildProcess;
using ovw::test::PrivateBus;
using ovw::test::ReadFile;
using ovw::test::TempDir;
using ovw::test::WriteFile;
namespace fs = std::filesystem;

// Runs the real server program and judges it by its answers on the bus, its messages and exit
// status, and the files it leaves. The fixture writes a small cardfile but starts nothing: a test
// prepares its files and then calls Start, or uses Serve where the start should fail. Request,
// Execute and Poke open a new conversation for each call, so they follow the server from one
// cardfile to the next by topic. Messages are read from the server line by line, so a test has to
// take them in the order they were written.
constexpr const char* kCards =
    "# kept by hand\n"
    "fields: Title\tLast\n"
    "\n"
    "card: SMITH\n"
    "values: Dr\tSmith\n"
    "phones: 555-1234\n"
    "phones: 555-1234\n"
    "# a remark about Smith\n"
    "\n"
    "card: LAST\n"
    "values: Mr\tLast\n";

constexpr std::uint32_t kRefused = ovw::dde::kAckNegative;
constexpr std::uint32_t kAcknowledged = ovw::dde::kAckPositive;

// An empty optional covers a topic that nobody took up as well as a request that brought no data.
std::optional<std::string> Request(const std::string& topic, const std::string& item) {
    auto conversation = ovw::dde::Conversation::Connect("Orvella", topic);
    return conversation ? conversation->Request(item) : std::nullopt;
}

std::optional<std::uint32_t> Execute(const std::string& topic, const std::string& command) {
    auto conversation = ovw::dde::Conversation::Connect("Orvella", topic);
    return conversation ? conversation->Execute(command) : std::nullopt;
}

// Adds the braces, so tests pass the bare index. The two failures differ: kRefused is the server's
// own answer, while an empty optional comes back when no conversation could be had.
std::optional<std::uint32_t> Poke(const std::string& topic, const std::string& index, const std::string& text) {
    auto conversation = ovw::dde::Conversation::Connect("Orvella", topic);
    return conversation ? conversation->Poke("send index {" + index + "}", text) : std::nullopt;
}

// ovw-cardfile serve path, for a start that is expected to fail; standard
// error comes through the output.
struct FailedStart {
    int status;
    std::string output;
};
// The prefix goes in front of the program, which lets a shell set limits and then start it.
FailedStart Serve(const std::vector<std::string>& prefix, const std::string& path) {
    std::vector<std::string> argv = prefix;
    for (const std::string& a : {ovw::test::CardfileServerProgram().string(), std::string("serve"), path})
        argv.push_back(a);
    ChildProcess server(argv, true);
    // The output is read to its end before Wait; the other way round, a child blocked on a full
    // pipe would never exit.
    std::string output = server.RestOfOutput();
    return {server.Wait(), output};
}

std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // A directory iterator promises no order, so the names are sorted to be comparable with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

class ServerFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("OVW_DDE_TIMEOUT_MS", "10000", 1);
        // The text has remarks, blank lines and a repeated phones line, which a save that rebuilt
        // the file from its parsed cards could easily lose.
        WriteFile(path_, kCards);
    }
    void Start(const std::string& path) { server_.emplace(path); }
    // The next line of the server's standard error.
    std::string NextMessage() { return server_->process().FirstLine(); }

    PrivateBus bus_;
    TempDir dir_;
    std::string path_ = dir_.file("names.ovc");
    // Empty until Start, so files can be laid out first. As the last member it is destroyed first,
    // which ends the process before its directory and bus go.
    std::optional<CardfileServerProcess> server_;
};

TEST_F(ServerFilesTest, SavesKeepEveryLineThatWasNotChanged) {
    const std::string crlf = "fields: A\r\n# note\r\ncard: X\r\nvalues: 1\r\n\r\n";
    const std::string other = dir_.file("crlf.ovc");
    WriteFile(other, crlf);
    Start(path_);
    ASSERT_EQ(Poke(path_, "SMITH", "first"), kAcknowledged);
    ASSERT_EQ(Poke(path_, "LAST", "second"), kAcknowledged);
    // The second note for SMITH comes after a save for another card, so the server must still find
    // the right place in a file it has already changed. The note belongs after "note: first" and
    // before the remark, not at the end of the card's block.
    ASSERT_EQ(Poke(path_, "SMITH", "third"), kAcknowledged);
    EXPECT_EQ(ReadFile(path_),
              "# kept by hand\nfields: Title\tLast\n\ncard: SMITH\nvalues: Dr\tSmith\nphones: 555-1234\n"
              "phones: 555-1234\nnote: first\nnote: third\n# a remark about Smith\n\ncard: LAST\nvalues: Mr\tLast\n"
              "note: second\n");
    ASSERT_EQ(Execute(other, "[open] " + other), kAcknowledged);
    ASSERT_EQ(Poke(other, "X", "n"), kAcknowledged);
    // The added line takes the file's own CR LF ending and goes before the closing blank line.
    EXPECT_EQ(ReadFile(other), "fields: A\r\n# note\r\ncard: X\r\nvalues: 1\r\nnote: n\r\n\r\n");
}

TEST_F(ServerFilesTest, ACardfileCutOffInItsLastCardIsRefusedWithTheLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"fields: A\ncard: X\nvalues: 1\ncard: Y\n", ":4: the last card is cut off"},
        {"fields: A\ncard: X\nvalues: 1\ncard: Y\nvalu", ":5: the last card is cut off"},
        {"fields: A\ncard: X\nvalues: 1\nnote: half a no", ":4: the last card is cut off"},
    };
    for (const auto& c : cases) {
        WriteFile(path_, c.text);
        const FailedStart start = Serve({}, path_);
        EXPECT_EQ(start.status, 1) << c.text;
        EXPECT_NE(start.output.find(path_ + c.message), std::string::npos) << start.output;
    }
}

TEST_F(ServerFilesTest, OnlyRegularFilesAreServedAndNothingBlocks) {
    const std::string fifo = dir_.file("fifo.ovc");
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the
    // server.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = dir_.file("cards.ovc");
    fs::create_directory(directory);
    for (const std::string& path : {fifo, directory}) {
        const FailedStart start = Serve({}, path);
        EXPECT_EQ(start.status, 1) << path;
        EXPECT_NE(start.output.find(path + ": is not a regular file"), std::string::npos) << start.output;
    }
    Start(path_);
    for (const std::string& path : {fifo, directory}) {
        EXPECT_EQ(Execute(path, "[open] " + path), kRefused) << path;
        // Reading the message in each round also keeps the output in step, so the next round does
        // not see the previous path.
        EXPECT_EQ(NextMessage(), "ovw-cardfile: " + path + ": is not a regular file");
    }
    EXPECT_EQ(Request("CurrentInfo", "filename"), path_) << "the open cardfile stays open";
    EXPECT_EQ(Request(path_, "get total"), "2");
}

TEST_F(ServerFilesTest, ACardfileThatCannotBeReadWholeIsNeverSavedOver) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtime cannot run under an address-space limit";
#endif
    // Three cards around a hole of 512 MiB, which a server limited to 256 MiB
    // of address space cannot hold.
    const std::string big = dir_.file("big.ovc");
    {
        WriteFile(big, "fields: A\ncard: FIRST\nvalues: 1\n");
        const int fd = ::open(big.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string tail = "\ncard: LAST\nvalues: 3\n";
        // The write starts at 512 * 2^20 = 536870912 bytes. The gap reads as zeros and takes
        // hardly any disk space where the file system supports holes.
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), off_t {512} << 20), static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    const auto size = fs::file_size(big);
    // The limit is in KiB: 262144 KiB are 256 MiB, half the size of the hole. After the script, sh
    // -c takes the next argument as $0, here the program, and the rest as "$@". With exec the
    // server replaces the shell, so the exit status is its own.
    const std::vector<std::string> limited = {"/bin/sh", "-c", "ulimit -v 262144 && exec \"$0\" \"$@\""};
    const FailedStart start = Serve(limited, big);
    EXPECT_EQ(start.status, 1);
    EXPECT_NE(start.output.find(big + ": there is not enough memory"), std::string::npos) << start.output;

    // The same through "[open]" to a server that already serves another file.
    std::vector<std::string> argv = limited;
    for (const std::string& a : {ovw::test::CardfileServerProgram().string(), std::string("serve"), path_})
        argv.push_back(a);
    ChildProcess server(argv, true);
    // Takes the starting line off the output, so the next FirstLine gives the message about the
    // refused open.
    ASSERT_EQ(server.FirstLine().rfind("ovw-cardfile: serving", 0), 0u);
    EXPECT_EQ(Execute(big, "[open] " + big), kRefused);
    EXPECT_NE(server.FirstLine().find(big + ": there is not enough memory"), std::string::npos);
    EXPECT_EQ(Poke(big, "FIRST", "lost"), std::nullopt) << "the big file is not the open one";
    // The refused open must leave the earlier cardfile both served and writable.
    EXPECT_EQ(Poke(path_, "SMITH", "kept"), kAcknowledged);
    EXPECT_EQ(fs::file_size(big), size);
}

TEST_F(ServerFilesTest, ALinkedCardfileIsSavedThroughTheLink) {
    const std::string real = dir_.file("real.ovc");
    const std::string link = dir_.file("link.ovc");
    WriteFile(real, kCards);
    // A mode set on purpose, so that the check after the save shows it was carried over. Only root
    // may give a file away, so the owner is changed and compared only then.
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
    }
    fs::create_symlink("real.ovc", link);
    Start(link);
    ASSERT_EQ(Poke(link, "SMITH", "through the link"), kAcknowledged);
    // A save that renamed a new file over the link's own name would turn the link into a regular
    // file and leave real.ovc without the note.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(ReadFile(real).find("note: through the link\n"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(info.st_uid, 65534u);
    }
}

TEST_F(ServerFilesTest, CopiesLeftByAKilledServerAreRemovedAtStartAndNoneAreLeft) {
    // Only the first two are leftovers of this cardfile: a dot, its name, a dot and six
    // characters. The .bak file has another ending, and the last belongs to other.ovc, so both
    // must survive.
    for (const char* name : {".names.ovc.Ab12Cd", ".names.ovc.zzzzzz", ".names.ovc.bak", ".other.ovc.Ab12Cd"})
        WriteFile(dir_ / name, "stale");
    Start(path_);
    EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string> {".names.ovc.bak", ".other.ovc.Ab12Cd", "names.ovc"}));
    ASSERT_EQ(Poke(path_, "SMITH", "one"), kAcknowledged);
    // A refused text must not leave a copy behind either, which the second listing checks.
    EXPECT_EQ(Poke(path_, "NOBODY", "two"), kRefused);
    EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string> {".names.ovc.bak", ".other.ovc.Ab12Cd", "names.ovc"}));
}

TEST_F(ServerFilesTest, TextsAboveTheLimitAreRefused) {
    Start(path_);
    const std::size_t limit = ovw::dde::kMaxTextBytes;
    EXPECT_EQ(Poke(path_, "SMITH", std::string(limit, 'a')), kAcknowledged);
    // One byte above the limit is refused whole, not shortened. The letter q occurs nowhere in
    // kCards, so a single q in the saved file would give a partial write away.
    EXPECT_EQ(Poke(path_, "SMITH", std::string(limit + 1, 'q')), kRefused);
    EXPECT_EQ(Execute(path_, "[open] " + path_ + std::string(limit, '/')), kRefused);
    // A request has no acknowledgement word, so its refusal shows as a missing reply. The item is
    // nine bytes over the limit, for "search {" and "}".
    EXPECT_EQ(Request(path_, "search {" + std::string(limit, 'S') + "}"), std::nullopt);
    const std::string saved = ReadFile(path_);
    EXPECT_NE(saved.find("note: " + std::string(limit, 'a') + "\n"), std::string::npos);
    EXPECT_EQ(saved.find('q'), std::string::npos);
}

// What follows "serve" on the command line: --help anywhere before "--",
// unknown options refused, and "--" letting a cardfile named like an option
// through (here a missing one, so the run ends at reading it).
TEST_F(ServerFilesTest, ServeReadsItsOptionsBeforeTheCardfile) {
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string begins;
    };
    // Status 0 is for help, 2 for a wrong command line and 1 for a run that failed. In the last
    // case the message names --help as the file, which shows that it was no longer read as an
    // option.
    const Case cases[] = {
        {{"--help"}, 0, "Usage: ovw-cardfile serve [--] CARDFILE\n"},
        {{path_, "-h"}, 0, "Usage: ovw-cardfile serve [--] CARDFILE\n"},
        {{}, 2, "ovw-cardfile: serve needs exactly one CARDFILE\n"},
        {{path_, path_}, 2, "ovw-cardfile: serve needs exactly one CARDFILE\n"},
        {{"--bogus", path_}, 2, "ovw-cardfile: unknown option '--bogus'\nTry 'ovw-cardfile --help'.\n"},
        {{"--", "--help"}, 1, "ovw-cardfile: --help"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {ovw::test::CardfileServerProgram().string(), "serve"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ChildProcess program(argv, true);
        const std::string output = program.RestOfOutput();
        EXPECT_EQ(program.Wait(), c.exit) << output;
        EXPECT_EQ(output.substr(0, c.begins.size()), c.begins);
    }
}

TEST_F(ServerFilesTest, TheServerEndsWhenItsBusGoesAway) {
    Start(path_);
    // An answered request proves that the server was connected, so the message below is about
    // losing the bus and not about failing to reach it.
    ASSERT_EQ(Request(path_, "get total"), "2");
    ASSERT_EQ(::kill(bus_.pid(), SIGKILL), 0);
    EXPECT_EQ(NextMessage(), "ovw-cardfile: the connection to the session bus was lost");
    EXPECT_EQ(server_->process().Wait(), 1);
}

}  // namespace
