// The service's rules one by one, where a table shows them better than a
// request does: the names an upload may use, the folder that never follows
// a link, the zip limits, the frames to and from a job's child, the headers
// made from a job's file name, and who a request counts for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "converter/web/server/answer_text.h"
#include "converter/web/server/client_address.h"
#include "converter/web/server/job_frames.h"
#include "converter/web/server/request_refusal.h"
#include "converter/web/server/server_options.h"
#include "converter/web/server/upload_folder.h"
#include "converter/web/server/upload_names.h"
#include "converter/web/server/zip_upload.h"
#include "tests/converter/web/server/service_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

using ovw::web::UploadPath;
namespace fs = std::filesystem;

// Both slashes part folders, so "OLD\\CAL\\WORK.APP" reads as three names. Dots are refused only
// as a whole "." or "..", so "..dots.." and "a..b" pass unchanged, and a name of exactly 255 bytes
// is still taken.
TEST(UploadNames, AcceptedNamesSplitIntoTheirFolders) {
    const struct {
        std::string sent;
        UploadPath path;
    } cases[] = {
        {"WORK.APP", {"WORK.APP"}},
        {"old/WORK.APP", {"old", "WORK.APP"}},
        {"OLD\\CAL\\WORK.APP", {"OLD", "CAL", "WORK.APP"}},
        {".hidden/..dots../a..b", {".hidden", "..dots..", "a..b"}},
        {"Kalender/Ärger \xF0\x9F\x93\x85.APP", {"Kalender", "Ärger \xF0\x9F\x93\x85.APP"}},
        {std::string(255, 'n'), {std::string(255, 'n')}},
    };
    for (const auto& c : cases) {
        auto read = ovw::web::ReadUploadName(c.sent);
        // The ASSERT has to come first: std::get on the other alternative would throw instead of
        // naming the case that failed.
        ASSERT_TRUE(std::holds_alternative<UploadPath>(read)) << c.sent;
        EXPECT_EQ(std::get<UploadPath>(read), c.path) << c.sent;
    }
}

TEST(UploadNames, RefusedNamesSayWhy) {
    std::string deep, deepest, longest;
    // Thirty-two times "d/" gives 32 folders, so one more name after them makes 33. The last check
    // drops one pair with substr(2) and adds "x": 31 folders and a file, exactly 32 names.
    for (int i = 0; i < 32; ++i) deep += "d/";
    deepest = deep + "x";  // 33 names
    // Four names of 255 bytes, each with its slash, come to 4 * 256 = 1,024 bytes. The "x" added
    // in the table makes 1,025, while each single name stays within 255 bytes and the depth is
    // only five, so the total length alone is at fault.
    for (int i = 0; i < 4; ++i) longest += std::string(255, 'a') + "/";
    // The name with a NUL is built with its length, 9: four letters, the NUL and ".APP". Made from
    // the bare literal it would end at the NUL and arrive as the plain name "WORK".
    const struct {
        std::string sent;
        const char* reason;  // a word the reason holds
    } cases[] = {
        {"", "no name"},
        {"/etc/passwd", "absolute"},
        {"\\WORK.APP", "absolute"},
        {"old//WORK.APP", "empty folder"},
        {"old/", "empty folder"},
        {"..", "\"..\""},
        {"old/../WORK.APP", "\"..\""},
        {"old\\..\\WORK.APP", "\"..\""},
        {"./WORK.APP", "\".\""},
        {std::string("WORK\0.APP", 9), "control"},
        {"WORK\n.APP", "control"},
        {"WORK\x7F.APP", "control"},
        {"WORK\xFF.APP", "UTF-8"},
        {"WORK\xC3.APP", "UTF-8"},      // a lead byte without its continuation
        {"\xC0\xAF", "UTF-8"},          // an overlong '/'
        {"\xE0\x80\xAF", "UTF-8"},      // the same in three bytes
        {"\xED\xA0\x80", "UTF-8"},      // a surrogate
        {"\xF4\x90\x80\x80", "UTF-8"},  // past U+10FFFF
        {std::string(256, 'n'), "255"},
        {longest + "x", "1024"},  // 1,025 bytes
        {deepest, "32"},
    };
    for (const auto& c : cases) {
        auto read = ovw::web::ReadUploadName(c.sent);
        ASSERT_TRUE(std::holds_alternative<ovw::web::NameRefusal>(read)) << c.sent;
        // Only a word of the reason is compared, so its wording may change as long as that word
        // stays. It also shows that the name was refused by the expected rule and not by some
        // other one.
        EXPECT_NE(std::get<ovw::web::NameRefusal>(read).reason.find(c.reason), std::string::npos)
            << c.sent << ": " << std::get<ovw::web::NameRefusal>(read).reason;
    }
    // 32 names are still taken.
    EXPECT_TRUE(std::holds_alternative<UploadPath>(ovw::web::ReadUploadName(deep.substr(2) + "x")));
}

class UploadFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // "tmp" takes the folders the tests make, and "outside" stands for whatever lies beyond
        // the upload. Both sit in the same temporary folder, so a test can check each of them for
        // leftovers.
        fs::create_directory(dir_ / "tmp");
        fs::create_directory(dir_ / "outside");
        // This must be set before a test makes its PrivateFolder; the 1 replaces a value the
        // environment already has.
        setenv("TMPDIR", dir_.file("tmp").c_str(), 1);
    }
    void TearDown() override { unsetenv("TMPDIR"); }
    ovw::test::TempDir dir_;
};

TEST_F(UploadFolderTest, NoNameFollowsALinkOutOfTheFolder) {
    ovw::web::PrivateFolder folder;
    // The comparison is exact: owner_all is 0700, so one bit for group or others would fail it.
    EXPECT_EQ(fs::status(folder.path()).permissions(), fs::perms::owner_all);
    ovw::web::UploadTree tree(folder.filesFd());
    // Links put in the upload's place by anyone who could: to a folder and
    // to a file outside.
    fs::create_directory_symlink(dir_ / "outside", fs::path(folder.filesPath()) / "old");
    // The link's target does not exist. An ordinary creating open would follow the link and make
    // "target" outside, which is what the last check of this test looks for.
    fs::create_symlink(dir_ / "outside" / "target", fs::path(folder.filesPath()) / "WORK.APP");
    // The four calls meet a link in different places: as a folder on the way to a file, as the
    // file itself, as the folder asked for, and as the parent of a folder asked for.
    EXPECT_THROW(tree.createFile({"old", "WORK.APP"}), ovw::web::RequestRefused);
    EXPECT_THROW(tree.createFile({"WORK.APP"}), ovw::web::RequestRefused);
    EXPECT_THROW(tree.makeFolder({"old"}), ovw::web::RequestRefused);
    EXPECT_THROW(tree.makeFolder({"old", "deeper"}), ovw::web::RequestRefused);
    // A refusal alone would not do: a file or folder could have been made outside before the
    // exception was thrown.
    EXPECT_TRUE(fs::is_empty(dir_ / "outside"));
    EXPECT_FALSE(fs::exists(dir_ / "outside" / "target"));
}

TEST_F(UploadFolderTest, RemovingTheFolderRemovesLinksNotWhatTheyLeadTo) {
    std::string path;
    {
        ovw::web::PrivateFolder folder;
        // The path is copied out because the folder object is gone when the checks after the block
        // run.
        path = folder.path();
        ovw::web::UploadTree tree(folder.filesFd());
        // Nothing else makes "a", "b" and "c", so createFile has to make the folders on the way.
        // The link placed in "a" below relies on that.
        ovw::web::UniqueFd file = tree.createFile({"a", "b", "c", "WORK.APP"});
        ovw::web::WriteAll(file.get(), "xyz", 3);
        // The unnamed stream is closed at the end of this statement, so "mine" is on disk before
        // the removal.
        std::ofstream(dir_ / "outside" / "keep") << "mine";
        // One link leads to a folder and sits a level down, the other leads to a file and sits at
        // the top, so the removal meets both kinds, at different depths.
        fs::create_directory_symlink(dir_ / "outside", fs::path(folder.filesPath()) / "a" / "link");
        fs::create_symlink(dir_ / "outside" / "keep", fs::path(folder.filesPath()) / "file-link");
        EXPECT_TRUE(fs::exists(fs::path(folder.filesPath()) / "a" / "b" / "c" / "WORK.APP"));
    }
    // The folder's destructor has run at the end of the block above. Nothing may remain in "tmp"
    // either, and "keep" must still hold its text: a removal that went through either link would
    // have deleted it.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    EXPECT_EQ(ovw::test::ReadWhole((dir_ / "outside" / "keep").string()), "mine");
}

TEST_F(UploadFolderTest, TheZipLimitsHoldWhileUnpacking) {
    const std::string calendar = ovw::test::ClassicCalendar();
    // Round brackets matter here: they ask for 10,240 times 'z', where braces would make a string
    // of two characters.
    const std::string tenKiB(10 << 10, 'z');
    // The four limits are, in order, the number of files, the bytes unpacked, the ratio to the
    // zip's own size and the floor of that ratio. Two files of 10,240 bytes make 20,480, past the
    // 15,360 allowed. The 1 MiB of zeros is far below its 64 MiB, so only the ratio, with its
    // floor lowered to 64 KiB, can refuse it.
    const struct {
        const char* what;
        std::string zip;
        ovw::web::ZipLimits limits;
        int status;  // 0: unpacked
    } cases[] = {
        {"within every limit",
         ovw::test::StoredZip({{"a/WORK.APP", calendar}, {"b.TXT", tenKiB}}),
         {10, 1 << 20, 100, 1 << 20},
         0},
        {"more bytes than allowed",
         ovw::test::StoredZip({{"a.TXT", tenKiB}, {"b.TXT", tenKiB}}),
         {10, 15 << 10, 100, 1 << 20},
         ovw::web::kHttpPayloadTooLarge},
        {"more files than allowed",
         ovw::test::StoredZip({{"a", "1"}, {"b", "2"}, {"c", "3"}}),
         {2, 1 << 20, 100, 1 << 20},
         ovw::web::kHttpPayloadTooLarge},
        {"too far past its own size",
         ovw::test::ZeroFileZip("zeros", 1 << 20),
         {10, 64 << 20, 100, 64 << 10},
         ovw::web::kHttpPayloadTooLarge},
        {"a link",
         ovw::test::StoredZip({{"a/WORK.APP", calendar}, {"b", "a/WORK.APP", S_IFLNK | 0777}}),
         {10, 1 << 20, 100, 1 << 20},
         ovw::web::kHttpBadRequest},
        {"no zip", "this is no zip file at all", {10, 1 << 20, 100, 1 << 20}, ovw::web::kHttpBadRequest},
    };
    for (const auto& c : cases) {
        // Each case gets a new folder, so files left by a refused zip do not count in the next
        // one.
        ovw::web::PrivateFolder folder;
        // The zip lies beside the folder of unpacked files, not in it. Otherwise the sum below
        // would count the zip's own bytes and, in the case of 15 KiB, go past the limit by itself.
        const std::string zipPath = folder.path() + "/upload.zip";
        ovw::test::WriteWhole(zipPath, std::span(reinterpret_cast<const std::uint8_t*>(c.zip.data()), c.zip.size()));
        ovw::web::UniqueFd zip(open(zipPath.c_str(), O_RDONLY | O_CLOEXEC));
        ovw::web::UploadTree tree(folder.filesFd());
        // Zero stays when nothing is thrown, which is how the table writes "unpacked". An
        // exception of another type is not caught here and fails the test.
        int status = 0;
        try {
            ovw::web::UnpackZip(zip.get(), c.zip.size(), tree, c.limits);
        } catch (const ovw::web::RequestRefused& refused) {
            status = refused.status();
        }
        EXPECT_EQ(status, c.status) << c.what;
        // Whatever was refused, no file grew past the limit.
        std::uintmax_t unpacked = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder.filesPath()))
            if (entry.is_regular_file()) unpacked += entry.file_size();
        // Files written before the refusal may still be there, so the bytes are added up in the
        // refused cases too. With 15 KiB allowed, the first file of 10 KiB may remain, but not
        // both in full.
        EXPECT_LE(unpacked, c.limits.mostBytes) << c.what;
    }
}

TEST_F(UploadFolderTest, AFifoOfAZipComesOutAnEmptyFile) {
    // libarchive reads a FIFO's entry as an empty file; nothing here makes
    // any file but a regular one.
    const std::string zip = ovw::test::StoredZip({{"old/pipe", "", S_IFIFO | 0644}});
    ovw::web::PrivateFolder folder;
    const std::string zipPath = folder.path() + "/upload.zip";
    ovw::test::WriteWhole(zipPath, std::span(reinterpret_cast<const std::uint8_t*>(zip.data()), zip.size()));
    ovw::web::UniqueFd fd(open(zipPath.c_str(), O_RDONLY | O_CLOEXEC));
    ovw::web::UploadTree tree(folder.filesFd());
    // No exception may come from this call: the entry is taken, not refused as a link is.
    ovw::web::UnpackZip(fd.get(), zip.size(), tree, {10, 1 << 20, 100, 1 << 20});
    const fs::path pipe = fs::path(folder.filesPath()) / "old" / "pipe";
    // symlink_status looks at the entry itself, so a link to a regular file would not pass for
    // one.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(pipe)));
    EXPECT_EQ(fs::file_size(pipe), 0u);
}

TEST(JobFrames, RequestsAndAnswersComeBackAsTheyWent) {
    ovw::web::JobRequest request;
    request.options = {"old/WORK.APP", "1995-01-01", "12/31/1995", "850", "Europe/Berlin", ""};
    // The 19 counts the NUL, the comma and the colon. These are the marks a frame is written with,
    // so the value only survives if the reader goes by the length and does not search for the next
    // mark.
    request.options.today = std::string("with\0NUL,and:colons", 19);
    request.zip = true;
    request.zipLimits = {2000, 256u << 20, 100, 16u << 20};
    auto back = ovw::web::DecodeJobRequest(ovw::web::EncodeJobRequest(request));
    // The optional is empty for a frame that cannot be read, so this must hold before the fields
    // are looked at.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->options.path, request.options.path);
    EXPECT_EQ(back->options.from, request.options.from);
    EXPECT_EQ(back->options.to, request.options.to);
    EXPECT_EQ(back->options.codepage, request.options.codepage);
    EXPECT_EQ(back->options.timezone, request.options.timezone);
    EXPECT_EQ(back->options.today, request.options.today);
    EXPECT_TRUE(back->zip);
    EXPECT_EQ(back->zipLimits.mostBytes, request.zipLimits.mostBytes);
    EXPECT_EQ(back->zipLimits.ratioFloor, request.zipLimits.ratioFloor);

    // The body, 10 bytes with its NUL, ends like the start of another item, ":,9:". A reader that
    // looked inside the value would split it there.
    const ovw::web::JobAnswer answer {201, "text/calendar", std::string("BEGIN\0:,9:", 10), "Dépôt.ics", ""};
    auto decoded = ovw::web::DecodeJobAnswer(ovw::web::EncodeJobAnswer(answer));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->status, 201);
    EXPECT_EQ(decoded->contentType, answer.contentType);
    EXPECT_EQ(decoded->body, answer.body);
    EXPECT_EQ(decoded->fileName, answer.fileName);
    EXPECT_EQ(decoded->bodyFile, "");

    // A body in a file comes back as the one file the service opens, never
    // as the path the job named.
    const ovw::web::JobAnswer inFile {200, "text/calendar", "", "A.ics", "../../etc/passwd"};
    // The frame's last item only says 0 or 1, whether there is a body file. The path given here
    // has no place in it, and the decoder puts in the fixed name.
    decoded = ovw::web::DecodeJobAnswer(ovw::web::EncodeJobAnswer(inFile));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->body, "");
    EXPECT_EQ(decoded->bodyFile, ovw::web::kAnswerFileName);
}

TEST(JobFrames, AnythingButAWholeAnswerIsNone) {
    const std::string whole = ovw::web::EncodeJobAnswer({200, "application/json", "{}", "", ""});
    // An answer is five items in a fixed order: status, content type, file name, body and the body
    // file's 0 or 1. In the frame with "3:{}," the three bytes are "{},", and the next one is "1"
    // where the closing comma must be. The 23 digits of the last length do not fit 64 bits and
    // must not wrap to a small number.
    const std::string cases[] = {
        "",
        whole.substr(0, whole.size() - 1),         // cut short
        whole + "0:,",                             // a sixth item
        "3:200,16:application/json,0:,3:{},1:0,",  // a length one too long
        "3:099,16:application/json,0:,2:{},1:0,",  // no status of HTTP
        "3:abc,16:application/json,0:,2:{},1:0,",
        "3:200,16:application/json,0:,2:{},",  // no word on a body file
        "3:200,16:application/json,0:,2:{},1:2,",
        "3:200,13:text/calendar,0:,2:{},1:1,",  // a body and a body file

        "-1:x,",
        "99999999999999999999999:x,",
    };
    for (const std::string& frame : cases) EXPECT_FALSE(ovw::web::DecodeJobAnswer(frame)) << frame;
    // The undamaged frame is read, so the refusals above come from the damage done to it.
    EXPECT_TRUE(ovw::web::DecodeJobAnswer(whole));
    // A request is made of pairs, a name and then its value: here the value is missing, then the
    // name is unknown, then "zip" has a value it does not take.
    EXPECT_FALSE(ovw::web::DecodeJobRequest("4:path,"));
    EXPECT_FALSE(ovw::web::DecodeJobRequest("7:unknown,0:,"));
    EXPECT_FALSE(ovw::web::DecodeJobRequest("3:zip,3:yes,"));
}

TEST(AnswerText, DownloadNamesAreSafeInBothForms) {
    // The quoted form puts one "_" for each character it cannot carry, so the two bytes of "é"
    // become one. The second form keeps them as UTF-8, "%C3%A9". Only the part after the last
    // slash is used, and line breaks are replaced in both forms, as they would otherwise end the
    // header. An empty name becomes "download".
    const struct {
        std::string name;
        std::string header;
    } cases[] = {
        {"WORK.ics", "attachment; filename=\"WORK.ics\"; filename*=UTF-8''WORK.ics"},
        {"old/cal/WORK.ics", "attachment; filename=\"WORK.ics\"; filename*=UTF-8''WORK.ics"},
        {"Dépôt 1995.ics", "attachment; filename=\"D_p_t 1995.ics\"; filename*=UTF-8''D%C3%A9p%C3%B4t%201995.ics"},
        {"a\"b\\c%d;e.ics", "attachment; filename=\"a_b_c_d;e.ics\"; filename*=UTF-8''a%22b%5Cc%25d%3Be.ics"},
        {"new\r\nline.ics", "attachment; filename=\"new__line.ics\"; filename*=UTF-8''new%0D%0Aline.ics"},
        {"", "attachment; filename=\"download\"; filename*=UTF-8''download"},
    };
    for (const auto& c : cases) EXPECT_EQ(ovw::web::ContentDisposition(c.name), c.header) << c.name;
    EXPECT_EQ(ovw::web::SentContentType("application/json"), "application/json; charset=utf-8");
    EXPECT_EQ(ovw::web::SentContentType("text/calendar"), "text/calendar; charset=utf-8");
    // The text types get a charset; a zip is bytes and gets none.
    EXPECT_EQ(ovw::web::SentContentType("application/zip"), "application/zip");
}

TEST(AnswerText, ALogLineCannotBeForged) {
    using std::chrono::milliseconds;
    EXPECT_EQ(ovw::web::RequestLogLine("POST", "/api/scan", 200, 1234, milliseconds(56)),
              "POST /api/scan 200 1234 56ms");
    // Spaces and control characters are escaped, so a path can neither add a field nor start a new
    // line. The percent sign is escaped too, or a path with a literal "%0A" would look the same as
    // one with a line break.
    EXPECT_EQ(ovw::web::RequestLogLine("GET", "/a b\n\x1B%", 404, 35, milliseconds(0)),
              "GET /a%20b%0A%1B%25 404 35 0ms");
    // Missing values become "-", which keeps five fields on the line.
    EXPECT_EQ(ovw::web::RequestLogLine("", "", 0, 0, milliseconds(3)), "- - - 0 3ms");
    // The path is cut after 200 characters, the slash and 199 times "x", and the dots show that it
    // was cut.
    EXPECT_EQ(ovw::web::RequestLogLine("GET", "/" + std::string(300, 'x'), 404, 1, milliseconds(1)),
              "GET /" + std::string(199, 'x') + "... 404 1 1ms");
}

TEST(ClientAddresses, ATrustedProxyNamesItsClient) {
    const auto proxy = *ovw::web::ParseClientAddress("127.0.0.1");
    const auto peer = *ovw::web::ParseClientAddress("203.0.113.9");
    const struct {
        ovw::web::ClientAddress from;
        // No header at all is nullopt, which is not the same as a header with empty text.
        std::optional<std::string_view> forwarded;
        const char* counted;
    } cases[] = {
        {proxy, "192.0.2.1", "192.0.2.1"},
        {proxy, "198.51.100.7, 192.0.2.1", "192.0.2.1"},
        {proxy, " 2001:db8::5 ", "2001:db8::5"},
        {proxy, "[2001:db8::5]", "2001:db8::5"},
        {proxy, "192.0.2.1, not-an-address", "127.0.0.1"},
        {proxy, std::nullopt, "127.0.0.1"},
        {peer, "192.0.2.1", "203.0.113.9"},  // no proxy: the header is anyone's
    };
    for (const auto& c : cases)
        EXPECT_EQ(ovw::web::CountedClient(c.from, {proxy}, c.forwarded), *ovw::web::ParseClientAddress(c.counted))
            << (c.forwarded ? std::string(*c.forwarded) : "none");
    // An IPv4 client is one client whichever way it came.
    EXPECT_EQ(ovw::web::ParseClientAddress("192.0.2.1"), ovw::web::ParseClientAddress("::ffff:192.0.2.1"));
}

TEST(ServerOptions, ListenAddresses) {
    // Without brackets the port of "::1:8080" could not be told from the address, so it is
    // refused. Port 0 is accepted and 65536 is one past the highest. A host name is refused
    // because only numeric addresses are read.
    const struct {
        const char* text;
        bool ok;
        bool v6;
        const char* host;
    } cases[] = {
        {"127.0.0.1:8080", true, false, "127.0.0.1"},
        {"0.0.0.0:0", true, false, "0.0.0.0"},
        {"[::1]:8080", true, true, "[::1]"},
        {"[::]:80", true, true, "[::]"},
        {"::1:8080", false, false, ""},
        {"localhost:8080", false, false, ""},
        {"127.0.0.1", false, false, ""},
        {"127.0.0.1:", false, false, ""},
        {"127.0.0.1:-1", false, false, ""},
        {"127.0.0.1:65536", false, false, ""},
        {"256.0.0.1:80", false, false, ""},
    };
    for (const auto& c : cases) {
        auto listen = ovw::web::ParseListenAddress(c.text);
        EXPECT_EQ(listen.has_value(), c.ok) << c.text;
        // Refused texts end here, and so does a wrong result already reported above, before an
        // empty optional is read.
        if (!listen || !c.ok) continue;
        EXPECT_EQ(listen->v6, c.v6) << c.text;
        // The host of an IPv6 address keeps its brackets, as in "[::1]".
        EXPECT_EQ(listen->host, c.host) << c.text;
    }
}

// Each --trusted-proxy counts, in the order given, however it is written;
// of any other option the last holds, but every occurrence must be right.
TEST(ServerOptions, EveryTrustedProxyCountsAndTheLastOfAnyOtherHolds) {
    using Args = std::vector<std::string>;
    // Options come in both forms, "--workers 3" and "--workers=3", mixed in one command line. In
    // the last row "--listen" ends as "[::1]:2" and "--workers" as 5, each from its last
    // occurrence.
    const struct {
        Args args;
        std::vector<const char*> proxies;
        const char* listen;
        int workers;  // 0: the default, one per processor
    } accepted[] = {
        {{}, {}, "127.0.0.1:8080", 0},
        {{"--trusted-proxy", "127.0.0.1"}, {"127.0.0.1"}, "127.0.0.1:8080", 0},
        {{"--trusted-proxy", "192.0.2.1", "--workers", "3", "--trusted-proxy=::1", "--trusted-proxy", "[2001:db8::5]"},
         {"192.0.2.1", "::1", "2001:db8::5"},
         "127.0.0.1:8080",
         3},
        {{"--listen", "127.0.0.1:1", "--workers=2", "--listen=[::1]:2", "--workers", "5"}, {}, "[::1]:2", 5},
    };
    for (const auto& c : accepted) {
        auto read = ovw::web::ReadServerCommandLine(c.args);
        // The reader returns either the options or an int, so the pointer is null when the command
        // line was refused.
        const auto* options = std::get_if<ovw::web::ServerOptions>(&read);
        ASSERT_TRUE(options) << ::testing::PrintToString(c.args);
        std::vector<ovw::web::ClientAddress> proxies;
        for (const char* text : c.proxies) proxies.push_back(*ovw::web::ParseClientAddress(text));
        EXPECT_EQ(options->trustedProxies, proxies) << ::testing::PrintToString(c.args);
        EXPECT_EQ(options->listen.text, c.listen) << ::testing::PrintToString(c.args);
        // The default depends on the machine the test runs on, so it is not compared.
        if (c.workers != 0) {
            EXPECT_EQ(options->workers, c.workers) << ::testing::PrintToString(c.args);
        }
    }

    // A later right value does not hide an earlier wrong one.
    const Args refused[] = {
        {"--trusted-proxy", "127.0.0.1", "--trusted-proxy", "proxy.example"},
        {"--trusted-proxy", "proxy.example", "--trusted-proxy", "127.0.0.1"},
        {"--workers", "0", "--workers", "4"},
        {"--listen", "nowhere", "--listen", "127.0.0.1:0"},
    };
    for (const Args& args : refused) {
        auto read = ovw::web::ReadServerCommandLine(args);
        ASSERT_TRUE(std::holds_alternative<int>(read)) << ::testing::PrintToString(args);
        // A refused command line gives the number 2 in place of any options, also when the wrong
        // value comes first and a right one follows.
        EXPECT_EQ(std::get<int>(read), 2) << ::testing::PrintToString(args);
    }
}

}  // namespace
