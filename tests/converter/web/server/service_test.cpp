// Drives the real ovconv-web over HTTP as a browser, a script or an
// attacker would. After every test the service must still answer a plain
// scan and have left nothing in its $TMPDIR.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "converter/web/page/web_assets.h"
#include "tests/converter/web/server/service_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using ovw::test::ErrorText;
using ovw::test::Part;
using ovw::test::PostForm;
using ovw::test::Reply;
using ovw::test::Service;
using ovw::test::ZipMember;
using Clock = std::chrono::steady_clock;

// The text a client sees when a job's process crashes. It tells nothing of the signal, which goes
// to the log instead.
const char* const kReaderFailed = "the file could not be read (the reader failed)";

// A form of one file part holding the two-appointment calendar. The default name lies in a
// sub-folder, so a plain scan also exercises making folders.
std::vector<Part> CalendarUpload(const std::string& name = "old/WORK.APP") {
    return {{"file", name, ovw::test::ClassicCalendar()}};
}

// Searches the JSON as text, so it relies on one space after each colon and on the path standing
// there unescaped. The 2 is the number of appointments in ClassicCalendar.
void ExpectScanOfOneCalendar(const Reply& reply, const std::string& path) {
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_NE(reply.body.find("\"path\": \"" + path + "\""), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find("\"edition\": \"classic\""), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find("\"appointments\": 2"), std::string::npos) << reply.body;
}

// What the service and its folder hold once every answer is in: a request
// cut off is cleaned up just after its connection ends, so a moment is
// allowed for that.
std::vector<std::string> LeftAfterAMoment(const Service& service) {
    // Returns as soon as the folder is empty, and after five seconds returns whatever is still
    // there, so that a failed comparison shows the names.
    const Clock::time_point deadline = Clock::now() + 5s;
    std::vector<std::string> left = service.leftInTemp();
    while (!left.empty() && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        left = service.leftInTemp();
    }
    return left;
}

// Waits until the service holds that many requests' folders: their
// uploads are in and they wait for their jobs.
void AwaitFolders(const Service& service, std::size_t count) {
    const Clock::time_point deadline = Clock::now() + 10s;
    while (service.leftInTemp().size() < count && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    // The count must match exactly, so a folder too many fails as well. A failed ASSERT leaves
    // only this helper; the calling test goes on.
    ASSERT_EQ(service.leftInTemp().size(), count);
}

// What lies beside $TMPDIR, where a name that climbed out of the private
// folder by two ".." would land, and one more ".." higher.
std::set<std::string> BesideTemp(const Service& service) {
    // Only names are collected, without descending. TearDown expects exactly the log and the
    // $TMPDIR folder here.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(service.folder()))
        names.insert(entry.path().filename().string());
    return names;
}

// Gives a test its own service through start() and checks it afterwards in TearDown. A test that
// builds a local Service instead leaves service_ empty and gets none of those checks, so it has to
// make them itself.
class ServiceTest : public ::testing::Test {
protected:
    // The reference stays good until service_ is reset or start() is called again, which ends the
    // earlier service.
    Service& start(const std::vector<std::string>& options = {}, const std::vector<std::string>& environment = {}) {
        service_ = std::make_unique<Service>(options, environment);
        return *service_;
    }
    // The crash and hang hooks make every job fail: those services are
    // not asked for a scan at the end.
    void noScanAtTheEnd() { scanAtTheEnd_ = false; }

    // The order matters. The scan comes first, so that its own folder falls under the check for
    // leftovers; the stop comes last, so that the folders are looked at while the service runs and
    // must clean up by itself rather than at its exit.
    void TearDown() override {
        // Nothing to check when the test started no service here or has already reset it.
        if (!service_) return;
        if (scanAtTheEnd_)
            ExpectScanOfOneCalendar(PostForm(service_->port(), "/api/scan", CalendarUpload()), "old/WORK.APP");
        EXPECT_EQ(LeftAfterAMoment(*service_), std::vector<std::string>());
        EXPECT_EQ(BesideTemp(*service_), (std::set<std::string> {"log", "tmp"}));
        EXPECT_EQ(service_->stop(), 0) << service_->log();
    }

    // Empty until start() is called.
    std::unique_ptr<Service> service_;
    bool scanAtTheEnd_ = true;
};

// ---- the API's main paths ----

TEST_F(ServiceTest, ScanAnswersTheCalendarsOfADroppedFolderAndKeepsNothing) {
    Service& service = start();
    std::vector<Part> parts = CalendarUpload();
    // A file that is no calendar must not spoil the scan of the one beside it.
    parts.push_back({"file", "old/README.TXT", "not a calendar\n"});
    const Reply reply = PostForm(service.port(), "/api/scan", parts);
    ExpectScanOfOneCalendar(reply, "old/WORK.APP");
    EXPECT_EQ(reply.header("Cache-Control"), "no-store");
    // Compared with the constant that the service itself is built with, so a change of policy
    // needs no change here.
    EXPECT_EQ(reply.header("Content-Security-Policy"), std::string(ovw::web::kContentSecurityPolicy));
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(reply.header("Referrer-Policy"), "no-referrer");
    // The folder is gone before the answer is queued, not some time after.
    EXPECT_EQ(service.leftInTemp(), std::vector<std::string>());
}

// 422 is for a form that is well made but holds nothing to convert; the malformed forms further
// down get 400.
TEST_F(ServiceTest, AnUploadWithNoCalendarIs422) {
    Service& service = start();
    const Reply reply = PostForm(service.port(), "/api/scan", {{"file", "NOTES.TXT", "shopping list\n"}});
    EXPECT_EQ(reply.status, 422) << reply.body;
    EXPECT_FALSE(ErrorText(reply).empty()) << reply.body;
}

// The expected bytes come from running the command line on the same calendar in a folder of its
// own. Both sides are given the same fixed day, so the date on which the test runs cannot make
// them differ.
TEST_F(ServiceTest, ExportIsByteForByteTheCommandLinesFromAFolderOrAZip) {
    Service& service = start();
    ovw::test::TempDir dir;
    const std::string calendar = ovw::test::ClassicCalendar();
    ovw::test::WriteWhole(dir.file("WORK.APP"),
                          std::span(reinterpret_cast<const std::uint8_t*>(calendar.data()), calendar.size()));
    const auto cli =
        ovw::test::RunInFolder(dir, std::string("'") + OVCONV_PATH + "' export --today 07/04/1996 WORK.APP out.ics");
    ASSERT_EQ(cli.exit, 0) << cli.err;
    const std::string expected = ovw::test::ReadWhole(dir.file("out.ics"));
    // Without this, two empty results would compare equal and the test would prove nothing.
    ASSERT_FALSE(expected.empty());

    // The same fields serve both cases. For the zip, the path names a file inside it, so the zip
    // must be unpacked before the path is looked up.
    const std::vector<Part> fields = {{"path", std::nullopt, "WORK.APP"}, {"today", std::nullopt, "07/04/1996"}};
    const struct {
        const char* upload;
        Part file;
    } cases[] = {
        {"a folder", {"file", "WORK.APP", calendar}},
        {"a zip", {"file", "folder.zip", ovw::test::StoredZip({{"WORK.APP", calendar}})}},
    };
    for (const auto& c : cases) {
        std::vector<Part> parts = {c.file};
        parts.insert(parts.end(), fields.begin(), fields.end());
        const Reply reply = PostForm(service.port(), "/api/export", parts);
        EXPECT_EQ(reply.status, 200) << c.upload << ": " << reply.body;
        EXPECT_EQ(reply.header("Content-Type"), "text/calendar; charset=utf-8") << c.upload;
        // The name is sent twice: as a plain filename, and as filename*, the form that can carry
        // names outside ASCII.
        EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"WORK.ics\"; filename*=UTF-8''WORK.ics")
            << c.upload;
        EXPECT_EQ(reply.header("Cache-Control"), "no-store") << c.upload;
        EXPECT_EQ(reply.body, expected) << c.upload;
    }
}

// Checks only the status, the type and a few marks in each answer, to show that the two paths
// reach their jobs. The contents are not compared with anything.
TEST_F(ServiceTest, PreviewAndConvertAnswerFromTheirJobs) {
    Service& service = start();
    // The range covers the whole of 1995, so both of the calendar's appointments, on 2 January and
    // 4 July, lie inside it.
    const std::vector<Part> parts = {CalendarUpload()[0],
                                     {"from", std::nullopt, "1995-01-01"},
                                     {"to", std::nullopt, "1995-12-31"}};
    const Reply preview = PostForm(service.port(), "/api/preview", parts);
    EXPECT_EQ(preview.status, 200) << preview.body;
    EXPECT_EQ(preview.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_NE(preview.body.find("\"events\""), std::string::npos) << preview.body;
    EXPECT_NE(preview.body.find("Meeting with Jones"), std::string::npos) << preview.body;

    const Reply convert = PostForm(service.port(), "/api/convert", CalendarUpload());
    EXPECT_EQ(convert.status, 200) << convert.body;
    EXPECT_EQ(convert.header("Content-Type"), "application/zip");
    EXPECT_EQ(convert.header("Content-Disposition").rfind("attachment; filename=\"", 0), 0u)
        << convert.header("Content-Disposition");
    // These four bytes open a member's local header. A zip without members starts with its end
    // record instead, so this also shows that something is in it.
    EXPECT_EQ(convert.body.rfind("PK\x03\x04", 0), 0u);
}

TEST_F(ServiceTest, ThePageComesWithItsPolicyAndKeepsTheConnection) {
    Service& service = start();
    const Reply page = ovw::test::Get(service.port(), "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type").rfind("text/html", 0), 0u) << page.header("Content-Type");
    EXPECT_EQ(page.header("Content-Security-Policy"), std::string(ovw::web::kContentSecurityPolicy));
    EXPECT_EQ(page.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(page.header("Referrer-Policy"), "no-referrer");
    EXPECT_NE(page.body.find("<html"), std::string::npos);

    // The reply's body is whatever follows the headers, so a single byte sent after them would
    // show here.
    const Reply head = ovw::test::Get(service.port(), "/", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");

    // A browser asks for the page and its assets over one connection.
    ovw::test::Connection connection(service.port());
    const std::string get = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // Both requests go out in one send. Cutting the last two bytes removes the blank line of the
    // second, so that another header can be added to it. Only the second asks for the close; a
    // service that closed after the first answer would leave the second out.
    ASSERT_TRUE(connection.send(get + get.substr(0, get.size() - 2) + "Connection: close\r\n\r\n"));
    const Reply both = connection.readReply(10s);
    EXPECT_EQ(both.status, 200);
    // ParseReply takes everything after the first headers as the body, so the second answer is
    // looked for there.
    EXPECT_NE(both.body.find("HTTP/1.1 200"), std::string::npos) << "the second answer did not come";
}

// An unknown path gives 404 whatever the method; a known path with the wrong method gives 405 and
// names the right ones in Allow. An empty allow in the table means that the header must be missing
// or empty.
TEST_F(ServiceTest, OtherPathsAndMethodsAreRefusedInJson) {
    Service& service = start();
    const struct {
        const char* method;
        const char* path;
        int status;
        const char* allow;
    } cases[] = {
        {"GET", "/nothing-here", 404, ""},
        {"GET", "/api/scan", 405, "POST"},
        {"DELETE", "/api/export", 405, "POST"},
        {"POST", "/api/format-disk", 404, ""},
        {"POST", "/", 405, "GET, HEAD"},
        {"PUT", "/", 405, "GET, HEAD"},
        {"GET", "/api/", 404, ""},
        {"GET", "/../../etc/passwd", 404, ""},
    };
    for (const auto& c : cases) {
        // Get sends no body even for POST and PUT, so the refusal has to rest on the path and the
        // method alone.
        const Reply reply = ovw::test::Get(service.port(), c.path, c.method);
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8") << c.method << " " << c.path;
        EXPECT_FALSE(ErrorText(reply).empty()) << c.method << " " << c.path << ": " << reply.body;
        EXPECT_EQ(reply.header("Allow"), c.allow) << c.method << " " << c.path;
    }
}

// ---- forms that are no forms ----

TEST_F(ServiceTest, MalformedFormsAre400) {
    Service& service = start();
    // A well-made form. Several cases send it with the wrong type or boundary, cut short or with
    // bytes added, so that just one thing is wrong in each.
    const std::string file = ovw::test::MultipartBody(CalendarUpload());
    // A form ends with this, two more dashes and a CRLF. Those are four bytes beyond its length,
    // which is what the case without a closing boundary cuts off.
    const std::string dashes = std::string("--") + ovw::test::kBoundary;
    const struct {
        const char* what;
        std::string contentType;
        std::string body;
    } cases[] = {
        {"not a form", "application/octet-stream", ovw::test::ClassicCalendar()},
        {"a urlencoded form", "application/x-www-form-urlencoded", "file=WORK.APP"},
        {"no boundary", "multipart/form-data", file},
        {"another boundary", "multipart/form-data; boundary=elsewhere", file},
        {"no closing boundary", ovw::test::kMultipartType, file.substr(0, file.size() - dashes.size() - 4)},
        {"bytes after the end", ovw::test::kMultipartType, file + "and more"},
        {"no files", ovw::test::kMultipartType, ovw::test::MultipartBody({{"path", std::nullopt, "WORK.APP"}})},
        {"a part without headers", ovw::test::kMultipartType, dashes + "\r\n\r\n" + dashes + "--\r\n"},
        {"a file in another part", ovw::test::kMultipartType,
         ovw::test::MultipartBody({{"upload", "WORK.APP", ovw::test::ClassicCalendar()}})},
        {"a file part without a name", ovw::test::kMultipartType,
         ovw::test::MultipartBody({{"file", std::nullopt, ovw::test::ClassicCalendar()}})},
        {"a field twice", ovw::test::kMultipartType,
         ovw::test::MultipartBody(
             {CalendarUpload()[0], {"path", std::nullopt, "WORK.APP"}, {"path", std::nullopt, "OTHER.APP"}})},
        {"a field of 2 KiB", ovw::test::kMultipartType,
         ovw::test::MultipartBody({CalendarUpload()[0], {"path", std::nullopt, std::string(2048, 'a')}})},
        {"a field with a control character", ovw::test::kMultipartType,
         ovw::test::MultipartBody({CalendarUpload()[0], {"path", std::nullopt, "WORK\x1B.APP"}})},
    };
    // What each case is called goes into the messages, since the loop reports the same line for
    // any of them.
    for (const auto& c : cases) {
        const Reply reply =
            ovw::test::Exchange(service.port(), ovw::test::PostRequest("/api/scan", c.body, c.contentType));
        EXPECT_EQ(reply.status, 400) << c.what << ": " << reply.body;
        EXPECT_FALSE(ErrorText(reply).empty()) << c.what << ": " << reply.body;
    }
}

// Each bad name travels with a good file, so a 400 shows that the whole upload is refused rather
// than the one part skipped. The good file comes first and may already be written by then, so its
// folder must be gone too.
TEST_F(ServiceTest, FileNamesThatCouldLeadOutOrHideAre400AndWriteNothing) {
    Service& service = start();
    const std::string calendar = ovw::test::ClassicCalendar();
    // The name is a std::string because one case has a NUL in the middle. It is built with its
    // length of 9, as a plain literal would end after WORK.
    const struct {
        const char* what;
        std::string name;
    } cases[] = {
        {"..", "../WORK.APP"},
        {"deeper ..", "old/../../WORK.APP"},
        {"as far as beside $TMPDIR", "../../../WORK.APP"},
        {"backslash ..", "old\\..\\..\\..\\WORK.APP"},
        {"absolute", "/tmp/WORK.APP"},
        {"absolute with a backslash", "\\WORK.APP"},
        {"NUL", std::string("WORK\0.APP", 9)},
        {"invalid UTF-8", "WORK\xFF.APP"},
        {"overlong UTF-8 slash", "old\xC0\xAF..\xC0\xAF..\xC0\xAFWORK.APP"},
        {"UTF-16 surrogate", "WORK\xED\xA0\x80.APP"},
        {"empty folder name", "old//WORK.APP"},
        {"trailing slash", "old/"},
        {".", "./WORK.APP"},
        {"control character", "WORK\r\n.APP"},
        {"a name of 256 bytes", std::string(252, 'W') + ".APP"},
        {"1,025 bytes in all",
         [] {
             // Five folders of 200 letters and a slash make 1,005 bytes, and the last name brings
             // them to 1,025. No single name is longer than 200, so only the total can be what is
             // refused.
             std::string s;
             for (int i = 0; i < 5; ++i) s += std::string(200, 'a') + "/";
             return s + std::string(20, 'b');
         }()},
        {"33 folders deep",
         [] {
             // 33 times "d/" and the file name make 74 bytes, far below the length limits, so only
             // the depth can be what is refused.
             std::string s;
             for (int i = 0; i < 33; ++i) s += "d/";
             return s + "WORK.APP";
         }()},
    };
    for (const auto& c : cases) {
        std::vector<Part> parts = CalendarUpload("fine/WORK.APP");
        parts.push_back({"file", c.name, calendar});
        const Reply reply = PostForm(service.port(), "/api/scan", parts);
        EXPECT_EQ(reply.status, 400) << c.what << ": " << reply.body;
        EXPECT_FALSE(ErrorText(reply).empty()) << c.what << ": " << reply.body;
        // Asked once, without waiting: the folder has to be gone by the time the answer has been
        // read.
        EXPECT_EQ(service.leftInTemp(), std::vector<std::string>()) << c.what;
    }
}

// The other side of the limits in the test above: names that must still pass, so that a stricter
// check cannot creep in unseen.
TEST_F(ServiceTest, TheLongestAndDeepestNamesAreTaken) {
    Service& service = start();
    std::string deep;
    // 31 folders, where 33 are refused above.
    for (int i = 0; i < 31; ++i) deep += "d/";
    // 251 letters and the four of ".APP" make 255 bytes, one less than the refused name. The third
    // name shows that valid UTF-8 is taken and comes back in the JSON as the same bytes, not as an
    // escape.
    const std::string longest = std::string(251, 'W') + ".APP";
    for (const std::string& name : {deep + "WORK.APP", longest, std::string("Kalender/Ärger.APP")})
        ExpectScanOfOneCalendar(PostForm(service.port(), "/api/scan", CalendarUpload(name)), name);
}

// A backslash counts as a slash, so the second pair is one name written in two ways. A file used
// as a folder is tried in both orders, because the part that comes first decides whether a file or
// a folder is already in the way.
TEST_F(ServiceTest, TwoFilesOfOneNameOrAFileUsedAsAFolderAre400) {
    Service& service = start();
    const std::string calendar = ovw::test::ClassicCalendar();
    const std::vector<std::vector<std::string>> cases = {
        {"WORK.APP", "WORK.APP"},
        {"old/WORK.APP", "old\\WORK.APP"},
        {"old", "old/WORK.APP"},
        {"old/WORK.APP", "old"},
    };
    for (const auto& names : cases) {
        std::vector<Part> parts;
        for (const std::string& name : names) parts.push_back({"file", name, calendar});
        const Reply reply = PostForm(service.port(), "/api/scan", parts);
        EXPECT_EQ(reply.status, 400) << names[0] << " and " << names[1] << ": " << reply.body;
    }
}

// ---- sizes ----

TEST_F(ServiceTest, TenThousandPartsAre413) {
    // Started without --max-files, so the service's own default limits must refuse both forms.
    Service& service = start();
    const struct {
        const char* what;
        bool files;
    } cases[] = {{"files", true}, {"fields", false}};
    for (const auto& c : cases) {
        std::vector<Part> parts;
        for (int i = 0; i < 10000; ++i) {
            if (c.files) parts.push_back({"file", "F" + std::to_string(i) + ".APP", "x"});
            else parts.push_back({"note" + std::to_string(i), std::nullopt, "x"});
        }
        // The fields come with one real file, so the refusal cannot be for a form without files.
        if (!c.files) parts.push_back(CalendarUpload()[0]);
        const Reply reply = PostForm(service.port(), "/api/scan", parts);
        EXPECT_EQ(reply.status, 413) << c.what << ": " << reply.body;
        EXPECT_FALSE(ErrorText(reply).empty()) << c.what;
    }
}

TEST_F(ServiceTest, AnUploadPastTheLimitIs413BeforeItIsRead) {
    // Small limits let the test pass them with little data: 1 MiB for the upload and five files.
    Service& service = start({"--max-upload", "1", "--max-files", "5"});
    // 2 MiB, twice the limit. PostRequest declares the length in its headers, so the service can
    // refuse before any of the body is in.
    const std::string big(2 << 20, 'x');
    const Clock::time_point before = Clock::now();
    const Reply told = PostForm(service.port(), "/api/scan", {{"file", "BIG.BIN", big}});
    EXPECT_EQ(told.status, 413) << told.body;
    EXPECT_EQ(ErrorText(told), "the upload is larger than 1 MiB");
    EXPECT_LT(Clock::now() - before, 5s);

    // Sent in chunks, with no length first: the service stops reading at the
    // limit and closes the connection.
    ovw::test::Connection chunked(service.port());
    // The results of these sends are not checked; whether the service has closed the connection
    // shows in the loop below.
    chunked.send("POST /api/scan HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\nContent-Type: " +
                 ovw::test::kMultipartType + "\r\n\r\n");
    const std::string head = std::string("--") + ovw::test::kBoundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"BIG.BIN\"\r\n\r\n";
    // Room for the largest size there is: 16 hexadecimal digits, the CRLF and the ending NUL take
    // 19 bytes.
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", head.size());
    chunked.send(size + head + "\r\n");
    const std::string block(64 << 10, 'x');
    // Chunk sizes are written in hexadecimal, so the 65,536 bytes of a block are announced as
    // "10000".
    std::snprintf(size, sizeof size, "%zx\r\n", block.size());
    // At most 40 blocks of 64 KiB, 2.5 MiB against a limit of 1 MiB, and fewer once a send fails.
    // The closing chunk of size 0 is not sent, so the request never becomes complete and only the
    // limit can end it.
    for (int i = 0; i < 40 && chunked.send(size + block + "\r\n"); ++i) {}
    // A status of 0 passes as well, because a connection closed while data is still coming may be
    // reset before the answer can be read.
    EXPECT_NE(chunked.readReply(10s).status, 200);

    // Six files where five are allowed; five are taken.
    std::vector<Part> parts;
    for (int i = 0; i < 6; ++i) parts.push_back({"file", "F" + std::to_string(i) + ".APP", "x"});
    EXPECT_EQ(PostForm(service.port(), "/api/scan", parts).status, 413);
    parts.pop_back();
    // The last of the five becomes a real calendar, since an upload with no calendar in it is not
    // answered with 200.
    parts.back() = CalendarUpload()[0];
    EXPECT_EQ(PostForm(service.port(), "/api/scan", parts).status, 200);
}

// ---- zip files ----

TEST_F(ServiceTest, AZipIsUnpackedAsTheFolderItHolds) {
    Service& service = start();
    // old/ has an entry of its own but old/notes/ has none, so unpacking must make the missing
    // parent folder itself.
    const std::string zip = ovw::test::StoredZip({{"old/", "", S_IFDIR | 0755},
                                                  {"old/WORK.APP", ovw::test::ClassicCalendar()},
                                                  {"old/notes/README.TXT", "not a calendar"}});
    // The ending is in capitals to show that its case does not matter. The path in the answer
    // starts inside the zip and does not mention its name.
    ExpectScanOfOneCalendar(PostForm(service.port(), "/api/scan", {{"file", "backup.ZIP", zip}}), "old/WORK.APP");
    // Beside another file a zip is just a file.
    const Reply two = PostForm(service.port(), "/api/scan",
                               {{"file", "backup.zip", zip}, {"file", "WORK.APP", ovw::test::ClassicCalendar()}});
    // The zip's calendar has the same contents, so it is the path without old/ that shows which
    // file was scanned.
    ExpectScanOfOneCalendar(two, "WORK.APP");
}

// The good calendar stands first in each zip, so the refusal may come when a file has already been
// unpacked, and that file must be gone as well. The last case repeats the good calendar's own
// name.
TEST_F(ServiceTest, AZipOfLinksDevicesOrEscapingNamesIs400AndWritesNothing) {
    Service& service = start();
    const std::string calendar = ovw::test::ClassicCalendar();
    const struct {
        const char* what;
        // A mode left out is 0, which StoredZip writes as a regular file; for a link the data is
        // its target.
        ZipMember member;
    } cases[] = {
        {"a symbolic link", {"old/passwd", "/etc/passwd", S_IFLNK | 0777}},
        {"a link out of the folder", {"old/up", "../../..", S_IFLNK | 0777}},
        {"a character device", {"old/null", "", S_IFCHR | 0666}},
        {"a block device", {"old/disk", "", S_IFBLK | 0660}},
        {"a socket", {"old/socket", "", S_IFSOCK | 0644}},
        {"..", {"../WORK.APP", calendar}},
        {"..  as far as beside $TMPDIR", {"../../../WORK.APP", calendar}},
        {"an absolute name", {"/tmp/WORK.APP", calendar}},
        {"a backslash ..", {"old\\..\\..\\WORK.APP", calendar}},
        {"invalid UTF-8", {"WORK\xFF.APP", calendar}},
        {"the same name twice", {"old/WORK.APP", calendar}},
    };
    for (const auto& c : cases) {
        const std::string zip = ovw::test::StoredZip({{"old/WORK.APP", calendar}, c.member});
        const Reply reply = PostForm(service.port(), "/api/scan", {{"file", "backup.zip", zip}});
        EXPECT_EQ(reply.status, 400) << c.what << ": " << reply.body;
        EXPECT_FALSE(ErrorText(reply).empty()) << c.what << ": " << reply.body;
        EXPECT_EQ(service.leftInTemp(), std::vector<std::string>()) << c.what;
    }
    // The start of a member's header with no usable header after it: it looks like a zip but
    // cannot be read as one.
    const Reply damaged = PostForm(service.port(), "/api/scan", {{"file", "backup.zip", "PK\x03\x04 not really"}});
    EXPECT_EQ(damaged.status, 400) << damaged.body;
}

TEST_F(ServiceTest, AZipBombOrAZipOfTooManyFilesIs413) {
    Service& service = start({"--max-files", "20"});
    // 512 MiB of zeros in half a MiB: it unpacks past 100 times its size.
    const std::string bomb = ovw::test::ZeroFileZip("zeros.bin", 512ull << 20);
    // The upload itself has to be small, so that the refusal comes from what it unpacks to and not
    // from its own size.
    ASSERT_LT(bomb.size(), 2u << 20);
    const Clock::time_point before = Clock::now();
    const Reply reply = PostForm(service.port(), "/api/scan", {{"file", "small.zip", bomb}});
    EXPECT_EQ(reply.status, 413) << reply.body;
    EXPECT_NE(ErrorText(reply).find("zip bomb"), std::string::npos) << reply.body;
    // Unpacking must stop once the limit is passed; the time allowed is generous so that a slow
    // machine does not fail the test.
    EXPECT_LT(Clock::now() - before, 20s);

    std::vector<ZipMember> many;
    // One more than the 20 files allowed, counted inside the zip although the form has a single
    // part.
    for (int i = 0; i < 21; ++i) many.push_back({"F" + std::to_string(i) + ".TXT", "x"});
    const Reply tooMany = PostForm(service.port(), "/api/scan", {{"file", "many.zip", ovw::test::StoredZip(many)}});
    EXPECT_EQ(tooMany.status, 413) << tooMany.body;
}

TEST_F(ServiceTest, AZipUnpacksToAtMostFourTimesTheUploadLimit) {
    Service& service = start({"--max-upload", "1"});
    // 5 MiB from a zip of 5 KiB: under 100:1 past the 16 MiB floor would
    // pass, but not past four times the 1 MiB limit.
    const Reply reply =
        PostForm(service.port(), "/api/scan", {{"file", "big.zip", ovw::test::ZeroFileZip("zeros.bin", 5 << 20)}});
    EXPECT_EQ(reply.status, 413) << reply.body;
    // The 4 MiB is four times the --max-upload given above, and the 5 MiB of zeros go past it. The
    // exact text tells this limit from the one for zip bombs, which also answers 413.
    EXPECT_EQ(ErrorText(reply), "the zip file unpacks to more than 4 MiB");
}

// ---- slow clients and failing jobs ----

TEST_F(ServiceTest, AClientThatTricklesIsCutOffWhileOthersAreServed) {
    Service& service = start({"--request-timeout", "4"});
    // Built separately from the request because the second case needs the length of the headers,
    // which is the request's length less the body's.
    const std::string body = ovw::test::MultipartBody(CalendarUpload());
    const std::string request = ovw::test::PostRequest("/api/scan", body);
    const struct {
        const char* what;
        // 20 bytes end within the headers. The other case sends the headers whole and 10 bytes of
        // the body, so that the time limit is tried in both stages of reading.
        std::size_t sentAtOnce;  // then a byte at a time
    } cases[] = {{"its headers", 20}, {"its body", request.size() - body.size() + 10}};
    for (const auto& c : cases) {
        ovw::test::Connection slow(service.port());
        ASSERT_TRUE(slow.send(request.substr(0, c.sentAtOnce)));
        const Clock::time_point started = Clock::now();
        // Written by the trickling thread while this one goes on; it is read only after the join.
        std::atomic<bool> cut = false;
        std::thread trickle([&] {
            // A byte every 200 ms keeps any idle timer from firing; 15 s of
            // it is far past the timeout.
            for (std::size_t i = c.sentAtOnce; i < request.size() && Clock::now() - started < 15s; ++i) {
                std::this_thread::sleep_for(200ms);
                // The first send after the service has closed may still succeed, so a failed send
                // ends the loop but is not the proof.
                if (!slow.send(request.substr(i, 1))) break;
            }
            // The proof: reading must give the end or an error, where a connection still open
            // would time out.
            cut = slow.closedWithin(100ms);
        });
        // Meanwhile the others are served at once.
        std::this_thread::sleep_for(500ms);
        // The trickle has run for half a second by now, well inside its four, so this scan is
        // served while the slow client still holds its connection.
        const Clock::time_point asked = Clock::now();
        ExpectScanOfOneCalendar(PostForm(service.port(), "/api/scan", CalendarUpload()), "old/WORK.APP");
        EXPECT_LT(Clock::now() - asked, 3s) << c.what;
        // Must come before cut is read and before slow goes out of scope. No ASSERT stands between
        // the thread's start and this line, because leaving the loop with a thread not yet joined
        // would end the whole test program.
        trickle.join();
        EXPECT_TRUE(cut) << c.what;
        // The trickle alone would go on for up to 15 seconds, so ending within 10 shows that the
        // service ended it.
        EXPECT_LT(Clock::now() - started, 10s) << c.what << ": the slow client was not cut off";
    }
    EXPECT_NE(service.log().find("cut off a client"), std::string::npos) << service.log();
}

TEST_F(ServiceTest, AJobThatCrashesIs500AndTheServiceGoesOn) {
    // The variable reaches the service through its environment and makes its jobs crash, so the
    // end scan is turned off.
    Service& service = start({}, {"OVCONV_WEB_TEST_HOOK=crash"});
    noScanAtTheEnd();
    // The second request shows that the first crash took nothing down with it.
    for (int i = 0; i < 2; ++i) {
        const Reply reply = PostForm(service.port(), "/api/scan", CalendarUpload());
        EXPECT_EQ(reply.status, 500) << reply.body;
        EXPECT_EQ(ErrorText(reply), kReaderFailed);
    }
    EXPECT_EQ(ovw::test::Get(service.port(), "/").status, 200);
    // Signal 6 is SIGABRT. The log names it, while the client is told only that the reader failed.
    EXPECT_NE(service.log().find("a scan job ended by signal 6"), std::string::npos) << service.log();
}

// The job runner: the one process of the service's own whose command line
// names it; -1 when there is none.
pid_t RunnerOf(const Service& service) {
    // Entries of /proc that are no processes, and processes that end during the walk, have no
    // status file to open; their parent stays -1 and they are passed over.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        std::string line;
        pid_t parent = -1;
        while (std::getline(status, line))
            if (line.rfind("PPid:", 0) == 0) parent = std::stoi(line.substr(5));
        if (parent != service.pid()) continue;
        // The kernel separates the arguments with NUL bytes. The file is read whole into a
        // std::string, whose find goes past them.
        std::ifstream cmdline(entry.path() / "cmdline");
        const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        // A zombie's command line is empty.
        if (args.find("--job-runner") != std::string::npos) return std::stoi(entry.path().filename().string());
    }
    return -1;
}

// The jobs' processes come from one runner. Should it die (a job's child
// may kill its parent), the job it held fails at once rather than at its
// time limit, and the next request starts a new runner.
TEST_F(ServiceTest, AJobRunnerThatDiesIsStartedAgain) {
    {
        // A service local to this block, since start() is needed for the second half. Its 30
        // seconds are well above the time allowed for the answer below, so the time limit cannot
        // be what ends the job.
        Service service({"--request-timeout", "30"}, {"OVCONV_WEB_TEST_HOOK=hang"});
        ovw::test::Connection hanging(service.port());
        ASSERT_TRUE(hanging.send(ovw::test::PostRequest("/api/scan", ovw::test::MultipartBody(CalendarUpload()))));
        // The upload is in and the job is due, but the runner may not have it yet; the wait for a
        // child further down covers that.
        AwaitFolders(service, 1);
        const pid_t runner = RunnerOf(service);
        ASSERT_GT(runner, 0);
        // The job is the runner's child once the runner has it.
        const std::string children =
            "/proc/" + std::to_string(runner) + "/task/" + std::to_string(runner) + "/children";
        // The file lists the runner's children by number. When there are none it is empty, and the
        // read fails.
        auto hasChild = [&] {
            std::ifstream list(children);
            pid_t child = 0;
            return static_cast<bool>(list >> child);
        };
        // Up to 1,000 tries of 10 ms, about ten seconds. Killing the runner before it has the job
        // would test something else.
        for (int i = 0; i < 1000 && !hasChild(); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(hasChild());
        const Clock::time_point killed = Clock::now();
        ASSERT_EQ(kill(runner, SIGKILL), 0);
        const Reply reply = hanging.readReply(20s);
        EXPECT_EQ(reply.status, 500) << reply.body;
        // Far below the 30 seconds of the time limit, so the service must have noticed the loss
        // itself.
        EXPECT_LT(Clock::now() - killed, 10s);
        EXPECT_NE(service.log().find("a scan job's process was lost"), std::string::npos) << service.log();
        // Checked here because TearDown sees only the service from start().
        EXPECT_EQ(service.stop(), 0) << service.log();
    }
    Service& service = start();
    // No request has been sent yet, so the runner has to be there from the start.
    const pid_t first = RunnerOf(service);
    ASSERT_GT(first, 0);
    ASSERT_EQ(kill(first, SIGKILL), 0);
    // A job handed over as the runner dies is lost with it: the test waits
    // for the runner to be gone (a zombie, not yet reaped by the service).
    for (int i = 0; i < 500 && RunnerOf(service) == first; ++i) std::this_thread::sleep_for(10ms);
    // Two scans: one needs a new runner, and the other shows that it goes on serving.
    for (int i = 0; i < 2; ++i)
        ExpectScanOfOneCalendar(PostForm(service.port(), "/api/scan", CalendarUpload()), "old/WORK.APP");
    const pid_t second = RunnerOf(service);
    EXPECT_GT(second, 0);
    // A different process number shows that the scans were served by a new runner and that the old
    // one did not survive the kill.
    EXPECT_NE(second, first);
}

TEST_F(ServiceTest, AJobThatTakesTooLongIsKilledAnd504) {
    // The hook makes jobs hang, so only the limit of two seconds can end this one.
    Service& service = start({"--request-timeout", "2"}, {"OVCONV_WEB_TEST_HOOK=hang"});
    noScanAtTheEnd();
    const Clock::time_point before = Clock::now();
    const Reply reply = PostForm(service.port(), "/api/export", CalendarUpload());
    const auto took = Clock::now() - before;
    EXPECT_EQ(reply.status, 504) << reply.body;
    EXPECT_EQ(ErrorText(reply), "the request took too long");
    // The lower bound shows that the job was given its whole time and not refused at the start;
    // the upper one leaves room for a slow machine.
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 10s);
    EXPECT_NE(service.log().find("an export job took too long"), std::string::npos) << service.log();
}

// Requests wait for a worker however many come, but no longer than a job
// may run: with one worker and jobs that hang, the first to get the worker
// runs to its time limit (504), and the last, which has waited longer than
// that, is told at once rather than run (503). The one between waits about
// as long as the limit, and may get either.
TEST_F(ServiceTest, ARequestThatWaitedPastTheTimeoutForAWorkerIs503) {
    // With a single worker the jobs can only run one after the other, so the later requests have
    // to wait.
    Service& service = start({"--workers", "1", "--request-timeout", "2"}, {"OVCONV_WEB_TEST_HOOK=hang"});
    noScanAtTheEnd();
    const std::string request = ovw::test::PostRequest("/api/scan", ovw::test::MultipartBody(CalendarUpload()));
    std::vector<std::unique_ptr<ovw::test::Connection>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<ovw::test::Connection>(service.port()));
        ASSERT_TRUE(clients.back()->send(request));
        // Waiting for the folder before sending the next request settles the order in which the
        // uploads arrive.
        AwaitFolders(service, static_cast<std::size_t>(i + 1));
    }
    // A multiset, because which of the requests gets which status is not settled for the middle
    // one.
    std::multiset<int> statuses;
    std::string busy;
    for (auto& client : clients) {
        // Reading in turn loses nothing: an answer that comes early stays in its own connection
        // until it is read.
        const Reply reply = client->readReply(20s);
        statuses.insert(reply.status);
        if (reply.status == 503) busy = ErrorText(reply);
    }
    EXPECT_EQ(statuses.size(), 3u);
    EXPECT_GE(statuses.count(504), 1u);
    EXPECT_GE(statuses.count(503), 1u);
    // Rules out any status but these two, such as a 500 for a job that was killed.
    EXPECT_EQ(statuses.count(503) + statuses.count(504), 3u);
    EXPECT_EQ(busy, "the service is busy; try again in a moment");
    EXPECT_NE(service.log().find("a job waited too long for a worker"), std::string::npos) << service.log();
}

TEST_F(ServiceTest, StoppingAnswersTheWaitingRequestsAndRemovesTheirFolders) {
    // No time limit is given here, so the answers below have to come from the stop and not from a
    // job running out of time.
    Service& service = start({"--workers", "1"}, {"OVCONV_WEB_TEST_HOOK=hang"});
    noScanAtTheEnd();
    // One job runs, the other waits for the one worker.
    ovw::test::Connection running(service.port()), waiting(service.port());
    const std::string request = ovw::test::PostRequest("/api/scan", ovw::test::MultipartBody(CalendarUpload()));
    ASSERT_TRUE(running.send(request));
    ASSERT_TRUE(waiting.send(request));
    // Both uploads must be in before the stop; a request still arriving would be a different case.
    AwaitFolders(service, 2);

    const Clock::time_point before = Clock::now();
    // stop() returns only when the process has ended, so it runs in a thread of its own while this
    // one reads the answers. The service object is not touched here until get() has returned.
    auto stopped = std::async(std::launch::async, [&] { return service.stop(); });
    for (ovw::test::Connection* c : {&running, &waiting}) {
        const Reply reply = c->readReply(10s);
        EXPECT_EQ(reply.status, 503) << reply.body;
        EXPECT_EQ(ErrorText(reply), "the service is stopping");
    }
    EXPECT_EQ(stopped.get(), 0);
    // Well below the 20 seconds after which stop() would kill the process, so it must have ended
    // by itself and not waited for the hanging jobs.
    EXPECT_LT(Clock::now() - before, 5s);
    // The folder outlives the process, because it belongs to the Service object; it can still be
    // listed here.
    EXPECT_EQ(service.leftInTemp(), std::vector<std::string>());
    // TearDown would call stop() a second time and get -1 instead of 0, so the service is taken
    // away from it.
    service_.reset();
}

TEST_F(ServiceTest, EachClientHasEightRequestsAtOnceCountedThroughATrustedProxy) {
    const struct {
        bool trusted;
        // 504 means that the request was let in and hung until its time limit; 429 means that it
        // was refused for the number already open.
        int otherClientStatus;  // a ninth request from another address behind the proxy
    } cases[] = {{true, 504}, {false, 429}};
    for (const auto& c : cases) {
        // Ten workers for eight requests, so a ninth that is refused cannot have been short of a
        // worker.
        std::vector<std::string> options = {"--workers", "10", "--request-timeout", "3"};
        if (c.trusted) options.insert(options.end(), {"--trusted-proxy", "127.0.0.1"});
        Service service(options, {"OVCONV_WEB_TEST_HOOK=hang"});
        const std::string body = ovw::test::MultipartBody(CalendarUpload());
        // Makes the same scan request with a given X-Forwarded-For header, as if it came through a
        // proxy.
        auto from = [&](const std::string& addresses) {
            return ovw::test::PostRequest("/api/scan", body, ovw::test::kMultipartType,
                                          "X-Forwarded-For: " + addresses + "\r\n");
        };
        std::vector<std::unique_ptr<ovw::test::Connection>> eight;
        // The first address differs each time and the last is the same. Counting by the first
        // would see eight clients with one request each, and the ninth would not be refused.
        for (int i = 0; i < 8; ++i) {
            eight.push_back(std::make_unique<ovw::test::Connection>(service.port()));
            // The address before the proxy's own is anyone's to write.
            eight.back()->send(from("198.51.100." + std::to_string(i) + ", 192.0.2.1"));
        }
        // The eight must be in before the ninth is sent, or it could be let in as one of the first
        // eight.
        AwaitFolders(service, 8);
        const Reply ninth = ovw::test::Exchange(service.port(), from("192.0.2.1"));
        EXPECT_EQ(ninth.status, 429) << "trusted " << c.trusted << ": " << ninth.body;
        const Reply other = ovw::test::Exchange(service.port(), from("192.0.2.2"));
        EXPECT_EQ(other.status, c.otherClientStatus) << "trusted " << c.trusted << ": " << other.body;
        for (auto& connection : eight) EXPECT_EQ(connection->readReply(10s).status, 504);
        // TearDown does not see this local service, so the leftovers and the exit status are
        // checked here.
        EXPECT_EQ(LeftAfterAMoment(service), std::vector<std::string>());
        EXPECT_EQ(service.stop(), 0);
    }
}

// ---- the log and the command line ----

TEST_F(ServiceTest, TheLogHasOneLinePerRequestAndNoNamesOrValues) {
    Service& service = start();
    // These two words stand in the file names, in the path field and in a refused name, so that
    // finding either in the log shows a leak from one of those places.
    PostForm(service.port(), "/api/scan", CalendarUpload("SECRET/PRIVATE.APP"));
    PostForm(service.port(), "/api/export",
             {CalendarUpload("SECRET/PRIVATE.APP")[0], {"path", std::nullopt, "SECRET/PRIVATE.APP"}});
    PostForm(service.port(), "/api/scan", CalendarUpload("../SECRET.APP"));
    // The path holds a raw escape byte, the start of a terminal control sequence, which must not
    // reach the log as it is.
    ovw::test::Get(service.port(), "/nothing\x1B[2J");
    // Read straight after the last answer, so a request's line has to be written by the time its
    // answer has been read.
    const std::string log = service.log();
    EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
    EXPECT_EQ(log.find("PRIVATE"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1B'), std::string::npos) << log;

    // Besides the requests' lines: the first line, and what the HTTP
    // library says of a connection.
    const std::regex line(R"(ovconv-web: (listening on http://\S+|http: .*|[A-Z]+ /\S* (\d{3}|-) \d+ \d+ms))");
    std::istringstream lines(log);
    std::vector<std::string> requests;
    for (std::string text; std::getline(lines, text);) {
        EXPECT_TRUE(std::regex_match(text, line)) << text;
        if (std::regex_match(text, std::regex(R"(ovconv-web: [A-Z]+ /.*)")))
            requests.push_back(text.substr(text.find(' ') + 1));
    }
    // Four requests were sent, so a line missing or written twice fails here and the indexes below
    // stay in range.
    ASSERT_EQ(requests.size(), 4u) << log;
    EXPECT_EQ(requests[0].rfind("POST /api/scan 200 ", 0), 0u) << requests[0];
    EXPECT_EQ(requests[1].rfind("POST /api/export 200 ", 0), 0u) << requests[1];
    EXPECT_EQ(requests[2].rfind("POST /api/scan 400 ", 0), 0u) << requests[2];
    // The escape byte is written as %1B and the printable rest of the sequence stays as it was.
    EXPECT_EQ(requests[3].rfind("GET /nothing%1B[2J 404 ", 0), 0u) << requests[3];
}

// A plain TEST, without the fixture: these runs end by themselves and leave no service to check or
// stop.
TEST(ServiceCommandLine, UsageErrorsExit2AndHelpAndVersionExit0) {
    ovw::test::TempDir dir;
    auto run = [&](const std::string& args) {
        return ovw::test::RunInFolder(dir, std::string("'") + OVCONV_WEB_PATH + "' " + args);
    };
    // Many of these lie just outside a limit: port 65536 is one past the highest, and 1025 and 65
    // are refused as 0 is. Others lack a value, give a host name where an address is needed, or
    // leave a bracket open.
    const char* const wrong[] = {
        "--bogus",
        "--listen",
        "--listen nowhere",
        "--listen localhost:8080",
        "--listen 127.0.0.1:65536",
        "--listen '[::1:8080'",
        "--max-upload 0",
        "--max-upload 1025",
        "--max-files many",
        "--workers 0",
        "--workers 65",
        "--trusted-proxy proxy.example",
        "--request-timeout 0",
        "an-operand",
    };
    for (const char* args : wrong) {
        const auto r = run(args);
        EXPECT_EQ(r.exit, 2) << args;
        // The hint must be on standard error; the help itself is looked for on standard output
        // below.
        EXPECT_NE(r.err.find("Try 'ovconv-web --help'."), std::string::npos) << args << ": " << r.err;
    }
    const auto help = run("--help");
    EXPECT_EQ(help.exit, 0);
    for (const char* option :
         {"--listen", "--max-upload", "--max-files", "--workers", "--trusted-proxy", "--request-timeout", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const auto version = run("--version");
    EXPECT_EQ(version.exit, 0);
    // The whole output is compared, so a word or line more would fail.
    EXPECT_EQ(version.out, "ovconv-web 1.00\n");
}

// Status 1 tells a start that failed from a wrong command line, which gives 2. The scan in
// TearDown then shows that the first service still answers.
TEST_F(ServiceTest, APortInUseEndsASecondServiceWithStatus1) {
    Service& service = start();
    ovw::test::TempDir dir;
    // The second program has to give up by itself, because this call waits for it to end.
    const auto second = ovw::test::RunInFolder(dir, std::string("'") + OVCONV_WEB_PATH +
                                                        "' --listen 127.0.0.1:" + std::to_string(service.port()));
    EXPECT_EQ(second.exit, 1);
    EXPECT_NE(second.err.find("cannot listen at 127.0.0.1:" + std::to_string(service.port())), std::string::npos)
        << second.err;
}

}  // namespace
