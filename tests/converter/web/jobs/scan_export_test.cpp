// The scan and the export jobs against the command line run inside the
// upload: the same JSON, the same .ics bytes, the same batch of files.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "tests/converter/web/jobs/jobs_fixture.h"
#include "tools/rescuetree/rescue_tree.h"
#include "tools/rescuetree/tree_calendars.h"

namespace ovw::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kToday = "07/04/1996";

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string WorkingFolder() { return fs::current_path().string(); }

// The names in a folder, in byte order: what a shell's `*` gives, dot
// files too.
std::string EntriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string arguments;
    for (const std::string& name : names) arguments += " " + Quoted(name);
    return arguments;
}

// Every file below a folder by its path relative to it, with its bytes.
std::map<std::string, std::string> FilesBelow(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = ReadWhole(entry.path().string());
    return files;
}

void WriteRescueTree(const Upload& upload, std::uint32_t seed) {
    fs::remove(upload.path());
    rescue::TreeShape shape;
    shape.seed = seed;
    rescue::WriteRescueTree(upload.path(), shape);
}

// The small calendars at the top and in a sub-folder, a calendar of the
// Windows edition with its to-do file, and a 2.0 table whose .ics takes
// the name of FAMILY.APP's but for case.
void WriteSmallUpload(const Upload& upload) {
    for (const SmallCalendar& c : SmallCalendars()) upload.add(c.name, c.make);
    upload.add("old/disk/FAMILY.APP", &MakePlus);
    upload.add("Family.DB", &MakeV2);
    upload.makeFolders("windows");
    TempDir scratch;
    rescue::Random random(3);
    rescue::WriteWindowsPair(upload.file("windows/HOMEEVEN.OVW"), scratch.path().string(), random);
}

// The scan lists what `ovconv scan --json --recursive` lists for the
// upload's entries, under the same paths: relative to the upload. The job
// leaves the working folder as it found it.
TEST(ScanJobTest, AnswersTheJsonOfTheCommandLineScanInsideTheUpload) {
    for (std::uint32_t seed : {1u, 7u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Upload upload;
        WriteRescueTree(upload, seed);
        const std::string before = WorkingFolder();
        const web::JobAnswer answer = web::ScanJob(upload.path());
        EXPECT_EQ(WorkingFolder(), before);
        const RunResult r = upload.ovconv("scan --json --recursive" + EntriesOf(upload.path()));
        ASSERT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.contentType, "application/json");
        EXPECT_EQ(answer.body, r.out);
        EXPECT_EQ(answer.body.find(upload.path()), std::string::npos);
    }
}

struct SingleCase {
    const char* path;
    const char* from;
    const char* to;
    const char* codepage;
    const char* timezone;
    const char* fileName;
};
const SingleCase kSingles[] = {
    {"WORK.APP", "", "", "", "", "WORK.ics"},
    {"WORK.APP", "", "", "850", "", "WORK.ics"},
    {"FAMILY.APP", "", "", "", "Europe/Berlin", "FAMILY.ics"},
    {"FAMILY.APP", "04/01/1995", "1995-04-30", "", "", "FAMILY.ics"},
    {"old/disk/FAMILY.APP", "", "", "", "America/New_York", "FAMILY.ics"},
    {"OFFICE.DB", "1996-01-01", "1996-02-29", "", "UTC", "OFFICE.ics"},
    {"windows/HOMEEVEN.OVW", "", "", "", "", "HOMEEVEN.ics"},
};

// One calendar's export is byte for byte what `ovconv export` writes for it
// with the same options, saved under its own name with .ics.
TEST(ExportJobTest, OneCalendarIsTheCommandLineExportByteForByte) {
    const Upload upload;
    WriteSmallUpload(upload);
    for (const SingleCase& c : kSingles) {
        SCOPED_TRACE(std::string(c.path) + " " + c.from + " " + c.to + " " + c.codepage + " " + c.timezone);
        web::JobOptions options = Options(c.path, c.from, c.to);
        options.codepage = c.codepage;
        options.timezone = c.timezone;
        options.today = kToday;
        const web::JobAnswer answer = web::ExportJob(upload.path(), options);
        std::string arguments = std::string("export --today ") + kToday;
        if (*c.from) arguments += std::string(" --from ") + c.from;
        if (*c.to) arguments += std::string(" --to ") + c.to;
        if (*c.codepage) arguments += std::string(" --codepage ") + c.codepage;
        if (*c.timezone) arguments += std::string(" --timezone ") + c.timezone;
        const RunResult r = upload.ovconv(arguments + " " + Quoted(c.path) + " -");
        ASSERT_EQ(r.exit, 0) << r.err;
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.contentType, "text/calendar");
        EXPECT_EQ(answer.fileName, c.fileName);
        EXPECT_EQ(answer.body, "") << "an export is left in a file, not copied";
        EXPECT_EQ(web::AnswerBody(upload.path(), answer), r.out);
    }
}

// Without a path every calendar of the upload comes as its own .ics in a
// zip, named and placed as `ovconv export --output-dir` names and places
// them (sub-folders kept, a name taken in another case numbered, a to-do
// file left to its calendar), each the export of that calendar alone.
TEST(ExportJobTest, EveryCalendarIsAZipOfTheSingleExportsAsTheBatchNamesThem) {
    const Upload small;
    WriteSmallUpload(small);
    const Upload tree;
    WriteRescueTree(tree, 1995);
    for (const Upload* upload : {&small, &tree}) {
        SCOPED_TRACE(upload == &small ? "small upload" : "rescue tree");
        web::JobOptions options = Options("");
        options.today = kToday;
        options.timezone = "Europe/Berlin";
        const web::JobAnswer answer = web::ExportJob(upload->path(), options);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.contentType, "application/zip");
        EXPECT_EQ(answer.fileName, "calendars.zip");
        const std::map<std::string, std::string> members = ZipMembers(answer.body);

        // The batch of the command line into a folder beside the upload.
        const std::string out = upload->path() + "-out";
        fs::create_directory(out);
        const RunResult r = upload->ovconv(std::string("export --today ") + kToday +
                                           " --timezone Europe/Berlin --recursive --output-dir " + Quoted(out) + " .");
        EXPECT_LE(r.exit, 4) << r.err;
        const std::map<std::string, std::string> batch = FilesBelow(out);
        ASSERT_FALSE(batch.empty());
        EXPECT_EQ(members, batch);
        if (upload == &small) {
            EXPECT_TRUE(members.count("Family-2.ics"));
            EXPECT_TRUE(members.count("old/disk/FAMILY.ics"));
            EXPECT_TRUE(members.count("windows/HOMEEVEN.ics"));
            EXPECT_FALSE(members.count("windows/HOMETASK.ics"));
        }
    }
    // Each member is the calendar's own export.
    for (const auto& [member, source] :
         std::map<std::string, std::string> {{"FAMILY.ics", "FAMILY.APP"},
                                             {"old/disk/FAMILY.ics", "old/disk/FAMILY.APP"},
                                             {"Family-2.ics", "Family.DB"}}) {
        web::JobOptions options = Options(source);
        options.today = kToday;
        options.timezone = "Europe/Berlin";
        web::JobOptions all = options;
        all.path.clear();
        EXPECT_EQ(ZipMembers(web::ExportJob(small.path(), all).body)[member],
                  web::AnswerBody(small.path(), web::ExportJob(small.path(), options)))
            << member;
    }
}

}  // namespace
}  // namespace ovw::test
