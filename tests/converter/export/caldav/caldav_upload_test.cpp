// The upload against a real CalDAV server (a private Radicale), read back
// with a calendar-query REPORT, and against servers that fail or lie on
// purpose (HostileServer).

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

#include "converter/export/caldav/caldav_upload.h"
#include "converter/export/caldav/upload_progress.h"
#include "tests/converter/export/caldav/hostile_server.h"
#include "tests/converter/export/caldav/radicale_server.h"
#include "tests/converter/export/caldav/upload_samples.h"

namespace ovw::test {
namespace {

using caldav::CalDavUploader;
using caldav::Outcome;
using caldav::UploadSummary;

// Drives CalDavUploader directly and checks its counts and messages against what the server holds
// or which requests it saw. Upload is the common path: it feeds the components between begin and
// end, while RecordingObserver gathers the problem lines and counts the end notices, and it
// returns both as an UploadRun. Tests on Radicale read the calendar back; those on HostileServer
// count the logged requests and measure the time taken. The observer's afterEach hook lets a test
// act in the middle of an upload.
class RecordingObserver : public caldav::UploadObserver {
public:
    void started(std::size_t total) override { total_ = total; }
    void finished(std::size_t done, const std::string& uid, Outcome outcome) override {
        // An empty std::function throws when called, and most uploads here set no hook.
        if (afterEach) afterEach(done);
    }
    // Lines are joined into one text, so a test can search for a message without knowing which
    // line holds it.
    void problem(const std::string& line) override { problems += line + "\n"; }
    void ended(const UploadSummary& s) override { ++ends; }

    std::function<void(std::size_t)> afterEach;
    std::string problems;
    int ends = 0;

private:
    std::size_t total_ = 0;
};

// Copies of the results, which stay valid after the uploader and observer of the run are gone.
struct UploadRun {
    UploadSummary summary;
    bool allOnServer;
    std::string problems;
};

// The backoff of 10 ms keeps tests with retries short. Tests that measure waiting set a longer one
// afterwards, to tell it from the wait the server asks for.
caldav::UploadOptions Options(const std::string& url, caldav::HttpSettings http, bool overwrite = false) {
    caldav::UploadOptions o;
    o.url = url;
    o.http = std::move(http);
    o.overwrite = overwrite;
    o.backoff = std::chrono::milliseconds(10);
    return o;
}

// Makes a new uploader for each call, so what a second upload knows about the first can come only
// from the server.
UploadRun Upload(const caldav::UploadOptions& options, const std::vector<Sent>& sent,
                 std::function<void(std::size_t)> afterEach = {}) {
    // Declared before the uploader and therefore destroyed after it, so the observer is alive as
    // long as the uploader may report to it.
    RecordingObserver observer;
    observer.afterEach = std::move(afterEach);
    CalDavUploader uploader(options, observer);
    uploader.begin(kZone);
    for (const auto& s : sent) uploader.component(s.uid, s.kind, s.text);
    uploader.end();
    // The end must be announced exactly once, also when the upload was refused or broken off.
    EXPECT_EQ(observer.ends, 1);
    return {uploader.summary(), uploader.allOnServer(), observer.problems};
}

// Filled by position, so the order of the fields matters: {2, 0, 0, 5} means 2 created and 5
// failed.
struct Counts {
    std::size_t created, alreadyThere, replaced, failed;
};

// Components that were not sent are part of failed; tests that tell them apart look at notSent as
// well.
void ExpectCounts(const UploadSummary& s, Counts c) {
    EXPECT_EQ(s.created, c.created);
    EXPECT_EQ(s.alreadyThere, c.alreadyThere);
    EXPECT_EQ(s.replaced, c.replaced);
    EXPECT_EQ(s.failed, c.failed);
}

std::vector<std::string> Collections(const std::string& userStorage) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(userStorage))
        if (e.is_directory()) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to be comparable with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

class CalDavUpload : public RadicaleSuite {
protected:
    // A fresh calendar for each test.
    std::string freshCalendar(const std::set<std::string>& kinds = {"VEVENT", "VTODO"}) {
        // Taken from the running test, so calendars of different tests cannot clash. A second
        // calendar within one test needs another name, as the test with four connections shows by
        // adding a suffix.
        std::string name = std::string("cal-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        server_->makeCalendar(name, kinds);
        return name;
    }
};

TEST_F(CalDavUpload, HoldsExactlyWhatWasSentAndASecondUploadChangesNothing) {
    const std::string cal = freshCalendar();
    const auto sent = Sample();
    const auto options = Options(server_->calendarUrl(cal), server_->goodLogin());

    UploadRun first = Upload(options, sent);
    EXPECT_TRUE(first.allOnServer) << first.problems;
    ExpectCounts(first.summary, {sent.size(), 0, 0, 0});
    auto held = server_->report(cal);
    ExpectHoldsExactly(held, sent);
    // Every resource is a calendar object of its own, so each has to name the time zone its times
    // refer to.
    for (const auto& r : held) EXPECT_NE(r.calendarData.find("TZID:Europe/Berlin"), std::string::npos) << r.href;
    // The UIDs made no collection of their own and reached no other place.
    EXPECT_EQ(Collections(server_->userStorage()), std::vector<std::string> {cal});

    UploadRun second = Upload(options, sent);
    EXPECT_TRUE(second.allOnServer) << second.problems;
    ExpectCounts(second.summary, {0, sent.size(), 0, 0});
    auto again = server_->report(cal);
    ExpectHoldsExactly(again, sent);
    // Remembers each resource's ETag from the first upload. An unchanged one after the second
    // shows that the resource was not written again; an address missing from the first report
    // yields an empty ETag and fails too.
    std::map<std::string, std::string> etags;
    for (const auto& r : held) etags[r.href] = r.etag;
    for (const auto& r : again) EXPECT_EQ(etags[r.href], r.etag) << "changed: " << r.href;
}

TEST_F(CalDavUpload, OverwriteReplacesWhatIsThere) {
    const std::string cal = freshCalendar();
    auto sent = Sample();
    Upload(Options(server_->calendarUrl(cal), server_->goodLogin()), sent);

    for (auto& s : sent) {
        // The 8 is the length of "SUMMARY:", so the new text goes in front of the title. It relies
        // on each sample having a SUMMARY. The UIDs stay as they are, so the second upload meets
        // the same resources.
        std::size_t at = s.text.find("SUMMARY:");
        s.text.insert(at + 8, "Moved: ");
    }
    UploadRun replaced = Upload(Options(server_->calendarUrl(cal), server_->goodLogin(), true), sent);
    EXPECT_TRUE(replaced.allOnServer) << replaced.problems;
    ExpectCounts(replaced.summary, {0, 0, sent.size(), 0});
    ExpectHoldsExactly(server_->report(cal), sent);
}

// Each refusal happens before the first component is sent, and the components then all count as
// failed. The calendar for to-dos alone is refused as a whole, because the samples also contain
// events.
TEST_F(CalDavUpload, RefusedCollectionsGetNothing) {
    const std::string events = freshCalendar();
    server_->makeCalendar("todo-only", {"VTODO"});
    caldav::HttpSettings wrong = server_->goodLogin();
    wrong.password = "not-the-password";
    struct Case {
        const char* what;
        std::string url;
        caldav::HttpSettings login;
        const char* message;
    } cases[] = {
        {"wrong password", server_->calendarUrl(events), wrong, "401"},
        {"no calendar", server_->principalUrl(), server_->goodLogin(), "is not a calendar collection"},
        {"no such collection", server_->calendarUrl("nowhere"), server_->goodLogin(), "404"},
        {"events refused", server_->calendarUrl("todo-only"), server_->goodLogin(), "accepts no VEVENT"},
    };
    const auto sent = Sample();
    for (const auto& c : cases) {
        UploadRun run = Upload(Options(c.url, c.login), sent);
        EXPECT_FALSE(run.allOnServer) << c.what;
        ExpectCounts(run.summary, {0, 0, 0, sent.size()});
        EXPECT_NE(run.problems.find(c.message), std::string::npos) << c.what << ": " << run.problems;
        EXPECT_NE(run.problems.find("nothing sent"), std::string::npos) << c.what << ": " << run.problems;
    }
    EXPECT_TRUE(server_->report(events).empty());
    EXPECT_TRUE(server_->report("todo-only").empty());
    // Searches the user's storage on disk, since the two reports above would miss a resource that
    // landed elsewhere, for instance directly under the principal.
    for (const auto& e : std::filesystem::recursive_directory_iterator(server_->userStorage()))
        EXPECT_NE(e.path().extension(), ".ics") << e.path();
}

// The password of the ~/.netrc entry for the server and the login: the
// login given, or the entry's own when none is.
TEST_F(CalDavUpload, PasswordFromNetrc) {
    const std::string right = std::string("login ") + RadicaleServer::kUser + " password " + RadicaleServer::kPassword;
    struct Case {
        const char* what;
        std::string netrc;
        const char* user;
        bool accepted;
        const char* problem;
    } cases[] = {
        {"no login given", "machine 127.0.0.1 " + right + "\n", "", true, ""},
        {"the login given", "machine 127.0.0.1 " + right + "\n", RadicaleServer::kUser, true, ""},
        {"the login's among others", "machine 127.0.0.1 login bob password wrong\nmachine 127.0.0.1 " + right + "\n",
         RadicaleServer::kUser, true, ""},
        {"another login's only", "machine 127.0.0.1 login bob password wrong\n", RadicaleServer::kUser, false,
         "401 Unauthorized; nothing sent; no password was sent: set OVCONV_CALDAV_PASSWORD"},
    };
    TempDir home;
    const char* oldHome = std::getenv("HOME");
    // Copied before setenv, which may invalidate the pointer from getenv. From then on oldHome
    // only tells whether HOME was set at all.
    std::string saved = oldHome ? oldHome : "";
    setenv("HOME", home.path().c_str(), 1);
    for (const auto& c : cases) {
        // The distance from the start of the array is the case's index, giving netrc-0 to netrc-3.
        // With a calendar per case, the count read back belongs to that case alone.
        const std::string cal = "netrc-" + std::to_string(&c - cases);
        server_->makeCalendar(cal, {"VEVENT", "VTODO"});
        // Truncates what the previous case wrote; entries left over could supply the right
        // password where none should be found.
        std::ofstream(home.file(".netrc"), std::ios::trunc) << c.netrc;
        caldav::HttpSettings fromNetrc;  // no password given
        fromNetrc.user = c.user;
        fromNetrc.timeout = std::chrono::seconds(10);
        UploadRun run = Upload(Options(server_->calendarUrl(cal), fromNetrc), Sample());
        EXPECT_EQ(run.allOnServer, c.accepted) << c.what << ": " << run.problems;
        EXPECT_EQ(server_->report(cal).size(), c.accepted ? Sample().size() : 0u) << c.what;
        EXPECT_NE(run.problems.find(c.problem), std::string::npos) << c.what << ": " << run.problems;
    }
    // HOME belongs to the whole process, so later tests would otherwise look into a folder that is
    // gone.
    if (oldHome) setenv("HOME", saved.c_str(), 1);
    else unsetenv("HOME");
}

// Uses a server of its own, since it gets stopped halfway. What was stored before the stop must
// count as already there on the next run, so an interrupted upload can simply be repeated.
TEST(CalDavInterrupted, ServerStoppedMidUploadCompletesOnTheNextRun) {
    RadicaleServer server;
    server.makeCalendar("cal", {"VEVENT", "VTODO"});
    const auto sent = Sample();
    const auto options = Options(server.calendarUrl("cal"), server.goodLogin());

    // The hook runs when the second component is finished, so two are stored and the remaining
    // size - 2 fail.
    UploadRun cut = Upload(options, sent, [&](std::size_t done) {
        if (done == 2) server.stop();
    });
    EXPECT_FALSE(cut.allOnServer);
    ExpectCounts(cut.summary, {2, 0, 0, sent.size() - 2});
    EXPECT_NE(cut.problems.find("no longer answers"), std::string::npos) << cut.problems;

    server.start();
    // The same options are used again, so the restarted server has to answer at the same address
    // with its storage intact.
    UploadRun rest = Upload(options, sent);
    EXPECT_TRUE(rest.allOnServer) << rest.problems;
    ExpectCounts(rest.summary, {sent.size() - 2, 2, 0, 0});
    ExpectHoldsExactly(server.report("cal"), sent);
}

TEST(CalDavTls, TrustsOnlyAServerItCanVerify) {
    RadicaleServer server(true);
    server.makeCalendar("cal", {"VEVENT", "VTODO"});
    const auto sent = Sample();

    // goodLogin names the CA file that vouches for the test server. Without it only the system's
    // authorities count, and they do not know this certificate, so the upload must stop before
    // sending anything.
    caldav::HttpSettings systemCas = server.goodLogin();
    systemCas.caFile.clear();
    UploadRun refused = Upload(Options(server.calendarUrl("cal"), systemCas), sent);
    EXPECT_FALSE(refused.allOnServer);
    EXPECT_NE(refused.problems.find("certificate"), std::string::npos) << refused.problems;
    EXPECT_TRUE(server.report("cal").empty());

    UploadRun trusted = Upload(Options(server.calendarUrl("cal"), server.goodLogin()), sent);
    EXPECT_TRUE(trusted.allOnServer) << trusted.problems;
    ExpectHoldsExactly(server.report("cal"), sent);
}

// A server that takes the connection and never answers.
class SilentServer {
public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and bind lets the kernel pick a free one; getsockname below
        // reads back which it was.
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The kernel completes the handshakes of a listening socket; nothing
        // ever accepts or reads.
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(fd_, 8), 0);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~SilentServer() { close(fd_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/alice/cal/"; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(CalDavStalled, TimesOutAndSendsNothing) {
    SilentServer silent;
    caldav::HttpSettings login;
    login.user = "alice";
    login.password = "pw";
    login.timeout = std::chrono::seconds(1);
    auto options = Options(silent.url(), login);
    // One retry after the first attempt, with a limit of one second each: about two seconds until
    // the run gives up.
    options.retries = 1;

    auto begun = std::chrono::steady_clock::now();
    UploadRun run = Upload(options, Sample());
    auto took = std::chrono::steady_clock::now() - begun;

    EXPECT_FALSE(run.allOnServer);
    ExpectCounts(run.summary, {0, 0, 0, Sample().size()});
    // The first letter is left out so that "Timed out" and "timed out" both match.
    EXPECT_NE(run.problems.find("imed out"), std::string::npos) << run.problems;
    // Two attempts of one second each; the bound only shows the run ends.
    EXPECT_LT(took, std::chrono::seconds(15));
}

// A UID becomes a single path segment. Letters, digits and - . _ ~ @ stay, other bytes are
// percent-encoded one by one, and a dot is encoded only in first place: ".." gives "%2E." plus
// ".ics", which no longer means the parent folder, while "a.b" keeps its dot. A slash becomes %2F
// and so cannot open a new path level.
TEST(CalDavNames, NoUidLeavesItsCollection) {
    struct Case {
        const char* uid;
        const char* name;
    } cases[] = {
        {"3f1c-0001@ovconv", "3f1c-0001@ovconv.ics"},
        {"a.b~c_d", "a.b~c_d.ics"},
        {"a/b", "a%2Fb.ics"},
        {"..", "%2E..ics"},
        {"../x", "%2E.%2Fx.ics"},
        {".hidden", "%2Ehidden.ics"},
        {"a b%", "a%20b%25.ics"},
        {"?#\\", "%3F%23%5C.ics"},
        {"\xC3\xBC", "%C3%BC.ics"},
        {"", ".ics"},
    };
    for (const auto& c : cases) EXPECT_EQ(caldav::ResourceName(c.uid), c.name) << c.uid;
}

// The end of the UIDs of the hostile servers' calendar.
constexpr const char* kSuffix = "@0123456789abcdef.classic.ovconv";

// n events of one calendar, each of a UID of its own.
std::vector<Sent> Events(std::size_t n) {
    std::vector<Sent> events;
    for (std::size_t i = 0; i < n; ++i) {
        // Numbering starts at 0, so the last of 22 events is ev-21. The shared suffix marks them
        // as belonging to one calendar, which pruning relies on.
        const std::string uid = "ev-" + std::to_string(i) + kSuffix;
        events.push_back({uid, "VEVENT",
                          "BEGIN:VEVENT\r\nUID:" + uid +
                              "\r\nDTSTAMP:19950101T000000Z\r\nDTSTART;VALUE=DATE:19950301\r\nSUMMARY:e\r\n"
                              "END:VEVENT\r\n"});
    }
    return events;
}

// Four connections leave the calendar as one does: each component sent
// once, the same resources and the same summary, again and overwriting.
TEST_F(CalDavUpload, FourConnectionsUploadWhatOneDoes) {
    std::vector<Sent> sent = Sample();
    // More components than connections, so that each connection sends several.
    for (Sent& e : Events(40)) sent.push_back(std::move(e));
    // Two calendars on one server, so that both ways of uploading start from nothing and can be
    // compared afterwards.
    const std::string one = freshCalendar(), four = one + "-four";
    server_->makeCalendar(four, {"VEVENT", "VTODO"});
    auto options = Options(server_->calendarUrl(one), server_->goodLogin());
    auto parallel = Options(server_->calendarUrl(four), server_->goodLogin());
    parallel.jobs = 4;

    struct Step {
        const char* what;
        bool overwrite;
        Counts counts;
    } steps[] = {
        {"first", false, {sent.size(), 0, 0, 0}},
        {"again", false, {0, sent.size(), 0, 0}},
        {"overwriting", true, {0, 0, sent.size(), 0}},
    };
    // The steps build on one another: the second finds what the first created, and the third
    // replaces it. Changing their order would make the expected counts wrong.
    for (const Step& step : steps) {
        options.overwrite = parallel.overwrite = step.overwrite;
        UploadRun a = Upload(options, sent), b = Upload(parallel, sent);
        EXPECT_TRUE(b.allOnServer) << step.what << ": " << b.problems;
        ExpectCounts(a.summary, step.counts);
        ExpectCounts(b.summary, step.counts);
        EXPECT_EQ(caldav::SummaryLines(a.summary), caldav::SummaryLines(b.summary)) << step.what;
        auto heldByOne = server_->report(one), heldByFour = server_->report(four);
        ExpectHoldsExactly(heldByFour, sent);
        std::set<std::string> names, namesByFour;
        // Keeps the part from the last slash on, because the paths differ in the calendar's name
        // while the resource names must be equal.
        for (const auto& r : heldByOne) names.insert(r.href.substr(r.href.rfind('/')));
        for (const auto& r : heldByFour) namesByFour.insert(r.href.substr(r.href.rfind('/')));
        EXPECT_EQ(names, namesByFour) << step.what;
    }
}

caldav::HttpSettings SomeLogin() {
    caldav::HttpSettings login;
    login.user = "alice";
    login.password = "pw";
    login.timeout = std::chrono::seconds(10);
    return login;
}

// Each component tried four times and failed by the server: a run of five
// such stops the upload, a success between them does not.
TEST(CalDavHostile, ServerFailuresInARowEndTheUpload) {
    // A 503 is tried four times, so five components make 20 PUTs and 22 - 5 = 17 are left unsent.
    // A 507 is not repeated, hence 5 PUTs. In the last case 4 components succeed and 18 fail: 18 *
    // 4 + 4 = 76 PUTs. The successes break up the failures, so the limit of five in a row is not
    // reached and the upload gets as far as ev-21.
    struct Case {
        std::vector<std::string> behaviour;
        std::size_t puts, created, notSent;
        const char* problem;
    } cases[] = {
        {{"put", "503"}, 5 * 4, 0, 17, "the server failed 5 components in a row; 17 more components were not sent"},
        {{"put", "507"}, 5, 0, 17, "the server failed 5 components in a row"},
        {{"put-but-every", "503", "5"}, 18 * 4 + 4, 4, 0, "UID ev-21"},
    };
    for (const auto& c : cases) {
        const std::string what = c.behaviour[0] + " " + c.behaviour[1];
        HostileServer server(c.behaviour);
        UploadRun run = Upload(Options(server.calendarUrl(), SomeLogin()), Events(22));
        EXPECT_FALSE(run.allOnServer) << what;
        EXPECT_EQ(server.requests("PUT").size(), c.puts) << what;
        ExpectCounts(run.summary, {c.created, 0, 0, 22 - c.created});
        EXPECT_EQ(run.summary.notSent, c.notSent) << what;
        // Lists unsent components as well as tried ones, so it has as many entries as failed
        // counts.
        EXPECT_EQ(run.summary.failedUids.size(), 22 - c.created) << what;
        EXPECT_NE(run.problems.find(c.problem), std::string::npos) << what << ": " << run.problems;
        if (c.notSent) {
            EXPECT_NE(caldav::SummaryLines(run.summary)[0].find("22 failed (17 not sent)"), std::string::npos) << what;
        }
    }
}

// Four connections stop as one does after five server faults in a row:
// each connection finishes the component it holds and takes no other, and
// each component is counted once, failed or not sent.
TEST(CalDavHostile, ServerFailuresInARowEndTheUploadOnEveryConnection) {
    constexpr std::size_t kJobs = 4, kTries = 4, kLimit = 5, kEvents = 22;
    HostileServer server({"put", "503"});
    auto options = Options(server.calendarUrl(), SomeLogin());
    options.jobs = kJobs;
    const auto events = Events(kEvents);
    UploadRun run = Upload(options, events);
    EXPECT_FALSE(run.allOnServer);
    const std::size_t puts = server.requests("PUT").size();
    // Five components with four tries each, 20 PUTs, are the least that can end the upload.
    EXPECT_GE(puts, kLimit * kTries);
    // When the fifth failure is counted, the other three connections may each still hold a
    // component and finish its tries: (5 + 4 - 1) * 4 = 32 PUTs at most.
    EXPECT_LE(puts, (kLimit + kJobs - 1) * kTries);
    // Each component taken up gets its full four tries, so the division is exact. It gives 5 to 8
    // components sent, and thus 17 to 14 not sent.
    const std::size_t sent = puts / kTries;
    ExpectCounts(run.summary, {0, 0, 0, kEvents});
    EXPECT_EQ(run.summary.notSent, kEvents - sent);
    std::vector<std::string> uids;
    for (const auto& e : events) uids.push_back(e.uid);
    EXPECT_EQ(run.summary.failedUids, uids) << "each once, in the components' order";
    EXPECT_NE(run.problems.find("the server failed 5 components in a row; " + std::to_string(kEvents - sent) +
                                " more components were not sent"),
              std::string::npos)
        << run.problems;
}

// Every connection waits as the server asks before trying again, not for
// the backoff, and the upload completes.
TEST(CalDavHostile, RetryAfterIsHonouredOnEveryConnection) {
    using std::chrono::milliseconds;
    // Each component's first PUT gets a 503 with Retry-After 1 and its second succeeds, so 8
    // events make 16 PUTs. Shared among four connections that is about two waits of one second
    // each, well below the backoff of five.
    HostileServer server({"put-once", "503", "1"});
    auto options = Options(server.calendarUrl(), SomeLogin());
    options.jobs = 4;
    options.backoff = std::chrono::seconds(5);
    const auto begun = std::chrono::steady_clock::now();
    UploadRun run = Upload(options, Events(8));
    const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - begun);
    EXPECT_TRUE(run.allOnServer) << run.problems;
    ExpectCounts(run.summary, {8, 0, 0, 0});
    EXPECT_EQ(server.requests("PUT").size(), 16u);
    EXPECT_GE(took, milliseconds(1000));
    // Not the backoff of five seconds: the server's word was taken.
    EXPECT_LT(took, milliseconds(5000));
}

// An HTTP date a few seconds ahead, as Retry-After may give it.
std::string HttpDateIn(std::time_t seconds) {
    std::time_t at = std::time(nullptr) + seconds;
    std::tm utc {};
    // Converted to UTC, since the text below ends in GMT whatever the machine's own time zone is.
    gmtime_r(&at, &utc);
    char text[64];
    // The names of days and months follow the locale. The C locale, in force unless a program
    // changes it, gives the English ones HTTP requires.
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

// The retry waits as long as the server asks instead of the backoff (five
// seconds here, longer than any wait asked for), and no longer than the cap.
TEST(CalDavHostile, RetryWaitsAsTheServerAsksUpToTheCap) {
    using std::chrono::milliseconds;
    // The upper bounds all lie below the backoff of five seconds, so a run that fell back on it
    // would fail. A day (86400) under a cap of one second must wait one second. The date allows
    // 900 ms at the least, because HTTP dates carry whole seconds and up to one of the two is
    // lost.
    struct Case {
        std::string retryAfter;
        std::chrono::seconds cap;
        milliseconds least, most;
    } cases[] = {
        {"1", std::chrono::seconds(30), milliseconds(1000), milliseconds(4000)},
        {"0", std::chrono::seconds(30), milliseconds(0), milliseconds(3000)},
        {"86400", std::chrono::seconds(1), milliseconds(1000), milliseconds(4000)},
        {"date 2 s ahead", std::chrono::seconds(30), milliseconds(900), milliseconds(4000)},
    };
    for (const auto& c : cases) {
        // The date is made here and not in the table, so that it is still ahead when the server
        // sends it.
        HostileServer server({"put-once", "503", c.retryAfter.starts_with("date") ? HttpDateIn(2) : c.retryAfter});
        auto options = Options(server.calendarUrl(), SomeLogin());
        options.backoff = std::chrono::seconds(5);
        options.retryAfterCap = c.cap;
        const auto begun = std::chrono::steady_clock::now();
        UploadRun run = Upload(options, Events(1));
        const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - begun);
        EXPECT_TRUE(run.allOnServer) << c.retryAfter << ": " << run.problems;
        EXPECT_EQ(server.requests("PUT").size(), 2u) << c.retryAfter;
        EXPECT_GE(took, c.least) << c.retryAfter;
        EXPECT_LT(took, c.most) << c.retryAfter;
    }
}

TEST(CalDavHostile, AnEndlessAnswerIsCutAtTheCapAndNotTriedAgain) {
    HostileServer server({"endless-propfind"});
    const auto begun = std::chrono::steady_clock::now();
    UploadRun run = Upload(Options(server.calendarUrl(), SomeLogin()), Sample());
    const auto took = std::chrono::steady_clock::now() - begun;
    ExpectCounts(run.summary, {0, 0, 0, Sample().size()});
    EXPECT_NE(run.problems.find("the answer is longer than 1 MiB; it was not read further; nothing sent"),
              std::string::npos)
        << run.problems;
    // A single PROPFIND: another try would bring the same endless answer, so this failure is not
    // repeated.
    EXPECT_EQ(server.requests("PROPFIND").size(), 1u);
    EXPECT_TRUE(server.requests("PUT").empty());
    // What the server got out before the client stopped: the cap and what
    // the sockets' buffers hold, not the 256 MiB the server would send.
    const std::string sent = server.awaitLine("sent ");
    ASSERT_FALSE(sent.empty());
    // Skips the five characters of "sent " and compares with 64 MiB, far above the 1 MiB cap to
    // leave room for socket buffers, yet far below the whole answer.
    EXPECT_LT(std::stoll(sent.substr(5)), 64LL << 20) << sent;
    // The request's own bound is ten seconds.
    EXPECT_LT(took, std::chrono::seconds(8));
}

// If-Match compares strongly, so only a strong ETag makes a replacement or
// removal safe; with any other the resource stays and is named.
TEST(CalDavHostile, ReplacesAndRemovesOnlyOnAStrongEtag) {
    struct Case {
        std::string etag;
        bool strong;
    } cases[] = {{"\"v1\"", true}, {"W/\"v1\"", false}, {"w/\"v1\"", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("ETag " + c.etag);
        const auto events = Events(3);
        {
            // The resources already exist here. With a strong ETag each of the 3 events takes a
            // PUT that creates nothing and a second one made conditional on the ETag, 6 in all.
            // Otherwise it ends after the first 3, and the events count as failed.
            HostileServer server({"etag", c.etag});
            UploadRun run = Upload(Options(server.calendarUrl(), SomeLogin(), true), events);
            ExpectCounts(run.summary, {0, 0, c.strong ? 3u : 0u, c.strong ? 0u : 3u});
            std::size_t conditional = 0;
            // Counts the logged PUTs that end in the ETag, which are the conditional replacements.
            for (const auto& put : server.requests("PUT")) conditional += put.ends_with(" " + c.etag) ? 1 : 0;
            EXPECT_EQ(conditional, c.strong ? 3u : 0u);
            EXPECT_EQ(server.requests("PUT").size(), c.strong ? 6u : 3u);
            if (!c.strong) {
                EXPECT_NE(run.problems.find("cannot be replaced safely"), std::string::npos) << run.problems;
            }
        }
        {
            // A resource with this calendar's suffix that is not among the events sent, so pruning
            // has to consider it for removal.
            const std::string gone = std::string("old") + kSuffix + ".ics";
            HostileServer server({"listed-etag", c.etag, gone});
            auto options = Options(server.calendarUrl(), SomeLogin());
            options.pruneSuffix = kSuffix;
            UploadRun run = Upload(options, events);
            // A removal that was not possible counts as one failure, although the three events
            // themselves were created.
            ExpectCounts(run.summary, {3, 0, 0, c.strong ? 0u : 1u});
            // Checked before the value is read below, as an empty optional must not be
            // dereferenced. It has to be set even if nothing could be removed; the count is then
            // 0.
            ASSERT_TRUE(run.summary.removed);
            EXPECT_EQ(*run.summary.removed, c.strong ? 1u : 0u);
            const auto deletes = server.requests("DELETE");
            // Compares the whole list, so a DELETE of anything else or one without the ETag would
            // fail too.
            if (c.strong) EXPECT_EQ(deletes, std::vector<std::string> {"DELETE /alice/cal/" + gone + " " + c.etag});
            else EXPECT_TRUE(deletes.empty()) << deletes.front();
            if (!c.strong) {
                EXPECT_NE(run.problems.find("cannot be removed safely"), std::string::npos) << run.problems;
            }
        }
    }
}

}  // namespace
}  // namespace ovw::test
