// The convert job against `ovconv convert` of the same file: the same
// calendar and to-do files, the same status lines, and the upload left as
// it came.
#include <filesystem>

#include "tests/converter/web/jobs/jobs_fixture.h"

namespace ovw::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kToday = "07/04/1996";

// Every path below a folder, links and folders too.
std::vector<std::string> ListingOf(const std::string& folder) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

struct ConvertCase {
    const char* path;
    const char* from;
    const char* to;
    const char* codepage;
    // The files `ovconv convert` writes beside the source, and its exit
    // status.
    std::vector<std::string> written;
    int exit;
};

// The zip holds the calendar file and the to-do file `ovconv convert`
// writes for the same source and options, byte for byte, and its status
// lines as status.txt.
TEST(ConvertJobTest, TheZipHoldsWhatTheCommandLineConversionWrites) {
    const ConvertCase cases[] = {
        {"WORK.APP", "", "", "", {"WORKEVEN.OVW"}, 0},
        {"WORK.APP", "", "", "850", {"WORKEVEN.OVW"}, 0},
        {"FAMILY.APP", "04/01/1995", "1995-04-30", "", {"FAMIEVEN.OVW"}, 0},
        // The budget review takes the slot of one team meeting: 4, written
        // without it.
        {"OFFICE.DB", "", "", "", {"OFFIEVEN.OVW", "OFFITASK.OVW"}, 4},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.from + " " + c.to + " " + c.codepage);
        const Upload upload;
        for (const SmallCalendar& calendar : SmallCalendars()) upload.add(calendar.name, calendar.make);
        const std::vector<std::string> before = ListingOf(upload.path());
        web::JobOptions options = Options(c.path, c.from, c.to);
        options.codepage = c.codepage;
        options.today = kToday;
        const web::JobAnswer answer = web::ConvertJob(upload.path(), options);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.contentType, "application/zip");
        EXPECT_EQ(answer.fileName, c.written.front().substr(0, 8) + ".zip");
        EXPECT_EQ(ListingOf(upload.path()), before);

        std::string arguments = std::string("convert --today ") + kToday;
        if (*c.from) arguments += std::string(" --from ") + c.from;
        if (*c.to) arguments += std::string(" --to ") + c.to;
        if (*c.codepage) arguments += std::string(" --codepage ") + c.codepage;
        const RunResult r = upload.ovconv(arguments + " " + c.path);
        ASSERT_EQ(r.exit, c.exit) << r.err;
        std::map<std::string, std::string> expected {{"status.txt", r.out}};
        for (const std::string& name : c.written) expected[name] = ReadWhole(upload.file(name));
        EXPECT_EQ(ZipMembers(answer.body), expected);
    }
}

// The one calendar of an upload needs no path; the answer names files by
// their own names, whatever folder the calendar is in.
TEST(ConvertJobTest, TheOnlyCalendarOfTheUploadNeedsNoPath) {
    const Upload upload;
    upload.add("old/disk/FAMILY.APP", &MakePlus);
    web::JobOptions options = Options("");
    options.today = kToday;
    const web::JobAnswer answer = web::ConvertJob(upload.path(), options);
    ASSERT_EQ(answer.status, 200) << answer.body;
    const std::map<std::string, std::string> members = ZipMembers(answer.body);
    ASSERT_EQ(members.size(), 2u);
    ASSERT_TRUE(members.count("FAMIEVEN.OVW"));
    const std::string& status = members.at("status.txt");
    EXPECT_NE(status.find("OVW Calendar File Created: FAMIEVEN.OVW\n"), std::string::npos) << status;
    EXPECT_EQ(status.find(upload.path()), std::string::npos) << status;
    EXPECT_EQ(status.find(".ovconv-web"), std::string::npos) << status;
}

}  // namespace
}  // namespace ovw::test
