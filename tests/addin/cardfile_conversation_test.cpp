// The cardfile conversation of the add-in, over a private session bus: against
// a scripted server written to the bus contract, against no server, against a
// server that never answers, and against the substitute cardfile server.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addin/src/cardfile.h"
#include "addin/src/settings.h"
#include "addin/src/texts.h"
#include "tests/addin/support.h"
#include "tools/cardfile/cardfile_store.h"

namespace ovw::addin {
namespace {

using ovw::test::CardfileServerProcess;
using ovw::test::PrivateBus;
using ovw::test::ReadFile;
using ovw::test::ScriptedServer;
using ovw::test::TempDir;

// Checks the add-in's cardfile calls from the caller's side: a test sets the environment and the
// settings, puts a server (or none) on a private bus, and compares the texts and results that come
// back. ConversationTest scripts the server's replies and reads the recorded calls, while
// SubstituteServerTest adds two saved cardfiles and a real server process serving the first.
// Request is the shared way to read a reply. It fills the buffer with X beforehand, so an empty
// string can only come from a zero that the call itself wrote.
std::string Request(std::uint16_t size, const char* topic, const char* item) {
    std::vector<char> reply(size + 1u, 'X');
    CardfileRequest(reply.data(), size, topic, item);
    return reply.data();
}

TEST(TrimTrailing, RemovesOnlyLineEndsFormFeedsAndBlanksAtTheEnd) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // The strip goes on over any mixture of the four characters: "A B \f\n\r " loses five and
    // stops at B, so the inner blank stays. Tab and vertical tab end the strip, so a general
    // white-space test such as isspace would cut too much.
    const Case cases[] = {{"SMITH\r\n", "SMITH"}, {"A B \f\n\r ", "A B"},   {" \r\n \n", ""}, {"SMITH\t", "SMITH\t"},
                          {"x\v", "x\v"},         {"\nA\r\nB", "\nA\r\nB"}, {"", ""}};
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_STREQ(TrimTrailing(text.data()), c.expected) << c.text;
    }
}

TEST(LoadCardfile, TheBlankAfterTheColonIsOptional) {
    TempDir dir;
    const auto path = dir / "cards.ovc";
    struct Case {
        const char* text;
        std::vector<std::string> fields, values, notes;
    };
    // The third case fixes the edges. An empty "fields:" or "values:" line gives one empty entry,
    // not none, and only one blank is dropped after the colon, so "note:  two: parts" keeps its
    // second blank and its later colon.
    const Case cases[] = {
        {"fields: A\tB\ncard: X\nvalues: 1\t2\nnote: n\n", {"A", "B"}, {"1", "2"}, {"n"}},
        {"fields:A\tB\ncard:X\nvalues:1\t2\nnote:n\n", {"A", "B"}, {"1", "2"}, {"n"}},
        {"fields:\ncard: X\nvalues:\nnote:  two: parts\n", {""}, {""}, {" two: parts"}},
    };
    for (const auto& c : cases) {
        ovw::test::WriteFile(path, c.text);
        const auto loaded = cardfile::LoadCardfile(path);
        // This ASSERT and the one on the card count stop the test before the lines below use an
        // empty result or index a missing card.
        ASSERT_TRUE(loaded.cardfile) << c.text << loaded.error;
        EXPECT_EQ(loaded.cardfile->fields, c.fields) << c.text;
        ASSERT_EQ(loaded.cardfile->cards.size(), 1u) << c.text;
        EXPECT_EQ(loaded.cardfile->cards[0].index, "X") << c.text;
        EXPECT_EQ(loaded.cardfile->cards[0].values, c.values) << c.text;
        EXPECT_EQ(loaded.cardfile->cards[0].notes, c.notes) << c.text;
    }
}

class ConversationTest : public ::testing::Test {
protected:
    // Members are built before SetUp runs, so settings_ already has its path here. The environment
    // belongs to the whole process, so the long timeout is set again for each test; otherwise the
    // 300 ms of the timeout tests would carry over to later ones.
    void SetUp() override {
        ::setenv("OVW_WINDIR", settings_.path().c_str(), 1);
        ::setenv("OVW_DDE_TIMEOUT_MS", "10000", 1);
    }
    TempDir settings_;
    PrivateBus bus_;
};

TEST_F(ConversationTest, ReplyOfReplySizeLessOneIsKeptWholeAndLongerIsCut) {
    ScriptedServer server;
    server.SetRequestReply("exact", std::string(9, 'a'));
    server.SetRequestReply("longer", std::string(10, 'b'));
    server.SetRequestReply("big", std::string(40000, 'c'));
    // The size counts the terminating zero. Size 10 leaves nine characters, so nine a's arrive
    // whole and ten b's lose one; size 32767 keeps 32766 of the 40000 c's.
    EXPECT_EQ(Request(10, "CARDS", "exact"), std::string(9, 'a'));
    EXPECT_EQ(Request(10, "CARDS", "longer"), std::string(9, 'b'));
    EXPECT_EQ(Request(32767, "CARDS", "big"), std::string(32766, 'c'));
    // Size 1 has room for the zero alone, so even a reply that exists comes back empty.
    EXPECT_EQ(Request(1, "CARDS", "exact"), "");
}

TEST_F(ConversationTest, RefusedTopicAndMissingDataGiveAnEmptyReply) {
    ScriptedServer server;
    server.SetRequestReply("get total", "5");
    // The item is first shown to be answered under CARDS, so the empty reply under OTHER can only
    // be due to the topic.
    EXPECT_EQ(Request(10, "CARDS", "get total"), "5");
    EXPECT_EQ(Request(10, "OTHER", "get total"), "");
    EXPECT_EQ(Request(10, "CARDS", "get nothing"), "");
}

TEST_F(ConversationTest, AcknowledgementIsExactly8000InTheLowWord) {
    ScriptedServer server;
    struct Case {
        std::uint32_t word;
        bool success;
    };
    // Only the low 16 bits count, and they must equal 0x8000 exactly: 0x12348000 passes because
    // its low word is 0x8000. Testing the top bit alone would not do, since 0xC000 and 0x8001 have
    // it set and still mean failure.
    const Case cases[] = {{0x8000, true},  {0x12348000, true}, {0xFFFF8000, true}, {0xC000, false},
                          {0x0000, false}, {0x8001, false},    {0x4000, false}};
    for (const auto& c : cases) {
        server.SetResultWord(c.word);
        EXPECT_EQ(CardfileExecute("CARDS", "[open] CARDS"), c.success) << std::hex << c.word;
        EXPECT_EQ(CardfilePoke("CARDS", "send index {SMITH}", "text"), c.success) << std::hex << c.word;
    }
}

TEST_F(ConversationTest, TextsTravelWithoutTheirTerminatingZero) {
    ScriptedServer server;
    ASSERT_TRUE(CardfileExecute("CARDS", "[open] CARDS"));
    ASSERT_TRUE(CardfilePoke("CARDS", "send index {SMITH}", "[Letter]: 12/19/93, A, B"));
    const auto calls = server.Calls();
    // Only the execute and the poke are recorded; starting a conversation adds no call. The count
    // must hold before the list is indexed.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "Execute");
    EXPECT_EQ(calls[0].topic, "CARDS");
    // A zero sent along with the text would make the received item one character longer than this
    // literal.
    EXPECT_EQ(calls[0].item, "[open] CARDS");
    EXPECT_EQ(calls[1].method, "Poke");
    EXPECT_EQ(calls[1].item, "send index {SMITH}");
    EXPECT_EQ(calls[1].data, "[Letter]: 12/19/93, A, B");
}

TEST_F(ConversationTest, NoServerRunning) {
    EXPECT_EQ(Request(144, "CurrentInfo", "filename"), "");
    EXPECT_FALSE(CardfileExecute("CARDS", "[open] CARDS"));
    EXPECT_FALSE(CardfilePoke("CARDS", "send index {SMITH}", "x"));
    ASSERT_TRUE(WriteSetting("Cardfile", "CARDS"));
    // The failed request leaves an empty current name, which differs from CARDS, so the cardfile
    // has to be opened, and that fails without a server.
    EXPECT_FALSE(EnsureCardfileOpen());
    ASSERT_TRUE(WriteSetting("Cardfile", ""));
    EXPECT_TRUE(EnsureCardfileOpen()) << "the empty reply equals the empty name";
}

TEST_F(ConversationTest, NoBusAtAll) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ovw-bus", 1);
    // The address set above replaces that of the fixture's bus and names a socket that does not
    // exist, so the connection itself fails. Callers must see the same results as with a missing
    // server.
    EXPECT_EQ(Request(10, "CARDS", "get total"), "");
    EXPECT_FALSE(CardfileExecute("CARDS", "[open] CARDS"));
}

TEST_F(ConversationTest, ServerThatNeverAnswersTimesOut) {
    ::setenv("OVW_DDE_TIMEOUT_MS", "300", 1);
    ScriptedServer server(/*hang=*/true);
    EXPECT_EQ(Request(10, "CARDS", "get total"), "");
    EXPECT_FALSE(CardfileExecute("CARDS", "[open] CARDS"));
    EXPECT_FALSE(CardfilePoke("CARDS", "send index {A}", "x"));
}

TEST_F(ConversationTest, StoppedBusDaemonTimesOutTheWholeTransaction) {
    ::setenv("OVW_DDE_TIMEOUT_MS", "300", 1);
    // A stopped daemon keeps its socket open, so the client meets silence instead of an error, and
    // only its own time limit can end the wait.
    ASSERT_EQ(::kill(bus_.pid(), SIGSTOP), 0);
    // The daemon runs on whatever happens here, so that it can end with the test.
    struct Resume {
        pid_t pid;
        // The destructor also runs when an assertion leaves the test early, and it runs before the
        // fixture destroys bus_, because locals of the test body go first.
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume {bus_.pid()};
    // A bound on a hang, not a measure of speed: sd-bus alone waits 25 to 90 s.
    constexpr auto kBound = std::chrono::seconds(15);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Request(10, "CARDS", "get total"), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, kBound);
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(CardfilePoke("CARDS", "send index {A}", "x"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kBound);
}

TEST_F(ConversationTest, SameCardfileIgnoringCaseSendsNoOpen) {
    ScriptedServer server;
    // The script key joins topic and item with a slash. The reply differs from the setting in case
    // and has a line end, so both must be evened out before the names match.
    server.SetRequestReply("CurrentInfo/filename", "c:\\cards\\names.ovc\r\n");
    ASSERT_TRUE(WriteSetting("Cardfile", "C:\\CARDS\\NAMES.OVC"));
    EXPECT_TRUE(EnsureCardfileOpen());
    for (const auto& call : server.Calls()) EXPECT_NE(call.method, "Execute");
    // The kept name has lost its line end but has the server's case, not that of the setting.
    EXPECT_STREQ(Texts().currentFile.data(), "c:\\cards\\names.ovc");
}

TEST_F(ConversationTest, OtherCardfileIsOpenedOnItsOwnTopic) {
    ScriptedServer server;
    server.SetRequestReply("CurrentInfo/filename", "C:\\OTHER.OVC");
    ASSERT_TRUE(WriteSetting("Cardfile", "C:\\CARDS\\NAMES.OVC"));
    // Success follows from the acknowledgement of the open alone: the script goes on reporting
    // C:\OTHER.OVC, and the name is not asked for again afterwards.
    EXPECT_TRUE(EnsureCardfileOpen());
    server.SetResultWord(0xC000);
    EXPECT_FALSE(EnsureCardfileOpen());
    const auto calls = server.Calls();
    // Two runs of one request and one execute each make four calls, so index 1 is the first open.
    // The second run sends its open too, because the reported name still differs.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1].method, "Execute");
    EXPECT_EQ(calls[1].topic, "C:\\CARDS\\NAMES.OVC");
    EXPECT_EQ(calls[1].item, "[open] C:\\CARDS\\NAMES.OVC");
}

// The substitute server, as a real process, answering the command language.
class SubstituteServerTest : public ConversationTest {
protected:
    void SetUp() override {
        ConversationTest::SetUp();
        cardfile::Cardfile cards;
        cards.fields = {"Title", "First", "Last"};
        // The order and the marks carry the expected replies below. JONES and SMITH are marked, so
        // the marked total is 2 and "searchmark# 2" gives SMITH, although SMITH is third among all
        // the cards.
        cards.cards = {{"ADAMS", false, {"Ms", "Carol", "Adams"}, {"555-0142"}, {}},
                       {"JONES", true, {"Mrs", "Ann", "Jones"}, {"555-9876"}, {}},
                       {"SMITH", true, {"Dr", "John", "Smith"}, {"555-1234", "555-9876"}, {}},
                       {"SMITHERS", false, {"Mr", "Waylon", "Smithers"}, {}, {}}};
        ASSERT_TRUE(cardfile::SaveCardfile(path_, cards));
        other_ = (dir_ / "other.ovc").string();
        cardfile::Cardfile zed;
        zed.fields = {"Name"};
        zed.cards = {{"ZED", false, {"Zed"}, {}, {}}};
        ASSERT_TRUE(cardfile::SaveCardfile(other_, zed));
        // The server starts last, since its cardfile must be on disk by then.
        server_.emplace(path_);
    }
    TempDir dir_;
    std::string path_ = (dir_ / "names.ovc").string();
    std::string other_;
    // Declared after dir_, so the process is ended before its directory is removed.
    std::optional<CardfileServerProcess> server_;
};

TEST_F(SubstituteServerTest, AnswersTheCommandLanguage) {
    const char* topic = path_.c_str();
    struct Case {
        const char* item;
        const char* reply;
    };
    // Positions count from 1 and names ignore case. The range {JONES} - {SMITHERS} gives 2 and 4,
    // and {smith} - {adams} gives 3 and 1, in the order asked and not sorted. A position past the
    // end, an unknown name and an unknown item all give an empty reply.
    const Case cases[] = {
        {"get fieldformats", "Title\tFirst\tLast"},
        {"search {smi}", "SMITH\tSMITHERS"},
        {"search {}", "ADAMS\tJONES\tSMITH\tSMITHERS"},
        {"search {X}", ""},
        {"get index {SMITH}", "Dr\tJohn\tSmith"},
        {"get index {NOBODY}", ""},
        {"get phone# from index {SMITH}", "555-1234\t555-9876"},
        {"get total", "4"},
        {"get totalmark", "2"},
        {"search# 1", "ADAMS"},
        {"search# 4", "SMITHERS"},
        {"search# 5", ""},
        {"searchmark# 2", "SMITH"},
        {"get Card_Range from index {JONES} - {SMITHERS}", "2\t4"},
        {"get Card_Range from index {smith} - {adams}", "3\t1"},
        {"no such item", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Request(32767, topic, c.item), c.reply) << c.item;
    EXPECT_EQ(Request(144, "CurrentInfo", "filename"), path_);
    EXPECT_EQ(Request(32767, "SOMETHING ELSE", "get total"), "") << "topic not taken";
}

TEST_F(SubstituteServerTest, OpensAnotherCardfileAndRefusesUnknownCommands) {
    EXPECT_FALSE(CardfileExecute(path_.c_str(), "[close]"));
    EXPECT_FALSE(CardfileExecute(path_.c_str(), "[open] /nonexistent/x.ovc"));
    // Neither the unknown command nor the failed open may change which cardfile is being served.
    EXPECT_EQ(Request(144, "CurrentInfo", "filename"), path_);
    ASSERT_TRUE(WriteSetting("Cardfile", other_));
    EXPECT_TRUE(EnsureCardfileOpen());
    EXPECT_EQ(Request(144, "CurrentInfo", "filename"), other_);
    // The topic follows the open cardfile, so the new path is now the one that is answered.
    EXPECT_EQ(Request(54, other_.c_str(), "search# 1"), "ZED");
    EXPECT_TRUE(EnsureCardfileOpen()) << "already open: nothing to do";
}

TEST_F(SubstituteServerTest, PostedTextIsSavedAtOnce) {
    EXPECT_TRUE(CardfilePoke(path_.c_str(), "send index {SMITH}", "[Letter]: 12/19/93, A.DOC, sent"));
    EXPECT_TRUE(CardfilePoke(path_.c_str(), "send index {smith}", "second"));
    EXPECT_FALSE(CardfilePoke(path_.c_str(), "send index {NOBODY}", "lost"));
    EXPECT_FALSE(CardfilePoke(path_.c_str(), "send {SMITH}", "bad item"));
    // The file is read while the server is still running, so an acknowledged text must already be
    // on disk. Both texts belong to the third card, in the order sent, as {smith} and {SMITH} name
    // the same one.
    const auto saved = cardfile::LoadCardfile(path_);
    ASSERT_TRUE(saved.cardfile) << saved.error;
    EXPECT_EQ(saved.cardfile->cards[2].notes, (std::vector<std::string> {"[Letter]: 12/19/93, A.DOC, sent", "second"}));
    EXPECT_EQ(ReadFile(path_).find("lost"), std::string::npos);
}

}  // namespace
}  // namespace ovw::addin
