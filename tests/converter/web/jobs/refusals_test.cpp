// What the jobs refuse, and how: a path that leads out of the upload or to
// no calendar, fields that cannot be read, choices that do not fit the
// calendar. Each refusal is {"error": TEXT} with its status, in plain
// words, and no path of the server.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "common/file_error.h"
#include "converter/export/export_loader.h"
#include "converter/web/jobs/job_upload.h"
#include "tests/converter/web/jobs/jobs_fixture.h"
#include "tools/rescuetree/tree_calendars.h"

namespace ovw::test {
namespace {

namespace fs = std::filesystem;

using Job = web::JobAnswer (*)(const std::string&, const web::JobOptions&);

// One refused call. The job is a plain function pointer, so the three jobs that take options share
// the tables; ScanJob has another signature and is called directly.
struct RefusalCase {
    const char* what;
    Job job;
    web::JobOptions options;
    int status;
    // Words the error text holds.
    const char* words;
};

// Changes its own copy of the options, so calls can stand inside a table of cases. A field name
// other than these three leaves the options as they were: a new field needs a branch here.
web::JobOptions With(web::JobOptions options, const char* field, const char* value) {
    const std::string text = value;
    if (std::string_view(field) == "codepage") options.codepage = text;
    else if (std::string_view(field) == "timezone") options.timezone = text;
    else if (std::string_view(field) == "today") options.today = text;
    return options;
}

class RefusalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Three calendars at the top make an empty path ambiguous, which the "choose one" cases
        // rely on.
        for (const SmallCalendar& c : SmallCalendars()) upload_.add(c.name, c.make);
        upload_.makeFolders("old");
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before a job reads it. The .APP name makes the content alone the ground for the 422.
        std::ofstream(upload_.file("README.APP")) << "Not a calendar, only named like one.\n";
        upload_.makeFolders("windows");
        rescue::Random random(5);
        rescue::WriteWindowsPair(upload_.file("windows/HOMEEVEN.OVW"), outside_.path().string(), random);
        // A calendar outside the upload, and a link to it inside.
        MakePlus(outside_.file("SECRET.APP"));
        // The target exists and is a real calendar, so the 404 for LINKED.APP comes from where the
        // link leads and not from a broken link.
        fs::create_symlink(outside_.file("SECRET.APP"), upload_.file("LINKED.APP"));
    }

    // Runs one case and checks status, shape and words. The ASSERT leaves only this helper, so the
    // caller's loop still runs the remaining cases.
    void Expect(const RefusalCase& c) {
        SCOPED_TRACE(c.what);
        const web::JobAnswer answer = c.job(upload_.path(), c.options);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        const JsonValue json = JsonOf(answer);
        // JsonOf has already failed the test when it gives null, and there is no member to look
        // at.
        if (json.isNull()) return;
        ASSERT_EQ(json.members.size(), 1u) << answer.body;
        const std::string& text = json["error"].asString();
        EXPECT_NE(text.find(c.words), std::string::npos) << text;
        // The upload's parent is the temporary folder around it, so searching for that one path
        // also finds any full path inside the upload. The whole body is searched, not only the
        // error text.
        for (const std::string& server : {fs::path(upload_.path()).parent_path().string(), outside_.path().string()})
            EXPECT_EQ(answer.body.find(server), std::string::npos) << answer.body;
    }

    Upload upload_;
    TempDir outside_;
};

TEST_F(RefusalTest, APathMustNameAFileOfTheUpload) {
    // 400 is for a path that is wrong as written, even where it would lead back to an existing
    // file, as "../upload/WORK.APP" does; 404 is for no such file, and 422 for a file that is no
    // calendar or a choice left open. The NUL case passes its length, 8 + 1 + 4 = 13, since
    // without it the string would end at the NUL and name the real WORK.APP.
    const RefusalCase cases[] = {
        {"a step up", &web::ExportJob, Options("../upload/WORK.APP"), 400, "'..'"},
        {"a step up inside", &web::PreviewJob, Options("old/../WORK.APP"), 400, "'..'"},
        {"absolute", &web::ConvertJob, Options(upload_.file("WORK.APP")), 400, "relative"},
        {"NUL", &web::ExportJob, Options(std::string("WORK.APP\0.txt", 13)), 400, "NUL"},
        {"unknown", &web::ExportJob, Options("NOPE.APP"), 404, "NOPE.APP: no such file"},
        {"unknown to convert", &web::ConvertJob, Options("old/NOPE.APP"), 404, "old/NOPE.APP: no such file"},
        {"a folder", &web::PreviewJob, Options("old"), 404, "old: is not a file"},
        {"a link out", &web::ExportJob, Options("LINKED.APP"), 404, "LINKED.APP: no such file"},
        {"no calendar", &web::ExportJob, Options("README.APP"), 422, "README.APP: is no calendar"},
        {"no calendar to preview", &web::PreviewJob, Options("README.APP"), 422, "is no calendar"},
        {"no calendar to convert", &web::ConvertJob, Options("README.APP"), 422, "is no calendar"},
        {"no path among several", &web::PreviewJob, Options(""), 422, "choose one"},
        {"no path among several to convert", &web::ConvertJob, Options(""), 422, "choose one"},
    };
    for (const RefusalCase& c : cases) Expect(c);
}

TEST_F(RefusalTest, FieldsMustBeReadable) {
    // "31/12/1995" fails because the month comes first in the slashed form. The convert job has
    // narrower limits than the export and its own messages: 1880 is refused there as a start
    // before 1990, not as a year outside 1900 to 9999.
    const RefusalCase cases[] = {
        {"month 13", &web::ExportJob, Options("WORK.APP", "1995-13-01"), 400, "from needs a date"},
        {"day first", &web::ExportJob, Options("WORK.APP", "", "31/12/1995"), 400, "to needs a date"},
        {"a word", &web::PreviewJob, Options("WORK.APP", "yesterday"), 400, "'yesterday'"},
        {"before 1900", &web::ExportJob, Options("WORK.APP", "1850-01-01"), 400, "from 1900 to 9999"},
        {"backwards", &web::ExportJob, Options("WORK.APP", "1995-05-01", "1995-04-01"), 400, "to must not come before"},
        {"code page", &web::ExportJob, With(Options("WORK.APP"), "codepage", "1252"), 400, "codepage needs 437"},
        {"code page to convert", &web::ConvertJob, With(Options("WORK.APP"), "codepage", "cp850"), 400,
         "codepage needs"},
        {"today", &web::ExportJob, With(Options("WORK.APP"), "today", "1850-01-01"), 400, "today must lie"},
        {"convert from", &web::ConvertJob, Options("WORK.APP", "a"), 400, "from needs a date"},
        {"convert before 1990", &web::ConvertJob, Options("WORK.APP", "01/01/1980"), 400,
         "Start Date Must be Greater than 1989"},
        {"convert before 1900", &web::ConvertJob, Options("WORK.APP", "01/01/1880"), 400,
         "Start Date Must be Greater than 1989"},
        {"convert backwards before 1900", &web::ConvertJob, Options("WORK.APP", "01/01/1995", "01/01/1880"), 400,
         "End Date Must be Greater Than Start Date"},
        {"convert past 1999", &web::ConvertJob, Options("WORK.APP", "", "12/31/2005"), 400,
         "End Date Must be Less than 1999"},
    };
    for (const RefusalCase& c : cases) Expect(c);
}

TEST_F(RefusalTest, ChoicesMustFitTheCalendar) {
    // An empty path means every calendar to the export, so the bad zone is reported there and not
    // "choose one". The empty ranges must pass the date checks first: 1990 is late enough for the
    // convert job, while WORK.APP has entries in 1995 only, so the answer is 422 and not 400.
    const RefusalCase cases[] = {
        {"unknown zone", &web::ExportJob, With(Options("FAMILY.APP"), "timezone", "Mars/Olympus"), 400,
         "unknown time zone 'Mars/Olympus'"},
        {"unknown zone, every calendar", &web::ExportJob, With(Options(""), "timezone", "Mars/Olympus"), 400,
         "unknown time zone"},
        {"a code page for the Windows edition", &web::ExportJob,
         With(Options("windows/HOMEEVEN.OVW"), "codepage", "850"), 400, "Windows-1252"},
        {"nothing in the range", &web::ExportJob, Options("FAMILY.APP", "1980-01-01", "1980-12-31"), 422,
         "FAMILY.APP: nothing to export in the range"},
        {"the Windows edition to convert", &web::ConvertJob, Options("windows/HOMEEVEN.OVW"), 422,
         "windows/HOMEEVEN.OVW: is already a calendar of the Windows edition"},
        {"its to-do file to convert", &web::ConvertJob, Options("windows/HOMETASK.OVW"), 422,
         "already a calendar of the Windows edition"},
        {"nothing in the range to convert", &web::ConvertJob, Options("WORK.APP", "01/01/1990", "12/31/1990"), 422,
         "WORK.APP: nothing to convert"},
    };
    for (const RefusalCase& c : cases) Expect(c);
}

// The frame of every job: a file failure is 422 with its message, the
// upload's own place left out of it; a choice the export module refuses is
// 400, a missing module 500; the working folder is the upload meanwhile,
// and the one before it again afterwards.
TEST(RunInUploadTest, FailuresBecomeAnswersWithoutTheServersPaths) {
    const Upload upload;
    // The working folder is reported with links resolved, so the comparison inside the job needs
    // the resolved path too.
    const std::string root = fs::canonical(upload.path()).string();
    const std::string before = fs::current_path().string();
    struct FrameCase {
        std::function<void()> fail;
        int status;
        std::string error;
    };
    // The root followed by a slash is cut from a message, and the root alone becomes "."; this
    // holds for text inside a runtime_error as well. The two ExportChoiceError cases differ only
    // in their text, yet one gives 400 and the other 500.
    const FrameCase cases[] = {
        {[&] { throw FileError(root + "/old/CAL.APP", "cannot read", "unexpected end of file"); }, 422,
         "cannot read old/CAL.APP: unexpected end of file"},
        {[&] { throw FileError(root, "cannot open", "Permission denied"); }, 422, "cannot open .: Permission denied"},
        {[] { throw ExportChoiceError("unknown time zone 'X'"); }, 400, "unknown time zone 'X'"},
        {[] { throw ExportChoiceError("the export module ovw_export_ical.so cannot be loaded"); }, 500,
         "the export module ovw_export_ical.so cannot be loaded"},
        {[&] { throw std::runtime_error("lost in " + root + "/x"); }, 500, "the job failed: lost in x"},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.error);
        const web::JobAnswer answer = web::RunInUpload(upload.path(), [&](const web::UploadFolder&) -> web::JobAnswer {
            EXPECT_EQ(fs::current_path().string(), root);
            c.fail();
            return {};
        });
        // Each case throws, so this shows the folder is put back on failure too. It belongs to the
        // whole process: left changed, it would shift the relative paths of later tests.
        EXPECT_EQ(fs::current_path().string(), before);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(JsonOf(answer)["error"].asString(), c.error);
    }
    // An upload folder that does not exist is a failure of the server, hence 500 and not 404.
    const web::JobAnswer missing = web::ScanJob(upload.path() + "/gone");
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(missing.body.find(upload.path()), std::string::npos) << missing.body;
}

// An upload without any calendar: 422 for the scan, the export of all and
// the jobs that look for its one calendar.
TEST(EmptyUploadTest, NoCalendarIsFound) {
    Upload upload;
    upload.makeFolders("docs");
    // A file in a subfolder makes sure the search has something to pass over, not just an empty
    // folder.
    std::ofstream(upload.file("docs/letter.txt")) << "Dear Sir,\n";
    const web::JobAnswer scan = web::ScanJob(upload.path());
    EXPECT_EQ(scan.status, 422);
    EXPECT_EQ(JsonOf(scan)["error"].asString(), "no calendar found in the upload");
    // With no calendar at all, even the jobs that need exactly one give the scan's message instead
    // of "choose one".
    for (Job job : {&web::ExportJob, &web::PreviewJob, &web::ConvertJob}) {
        const web::JobAnswer answer = job(upload.path(), Options(""));
        EXPECT_EQ(answer.status, 422) << answer.body;
        EXPECT_EQ(JsonOf(answer)["error"].asString(), "no calendar found in the upload");
    }
}

}  // namespace
}  // namespace ovw::test
