/*
 * Turns short text descriptions into calendar files through the sample encoders, and takes job
 * answers apart into values a test can compare. Upload keeps its files in the subfolder "upload"
 * of a temporary folder: add makes the folders a path needs and passes the full path to a Make
 * function, and ovconv later runs in that same subfolder. JsonOf and ZipMembers record the faults
 * they find as test failures and still return a value, so their callers go on.
 */
#include "tests/converter/web/jobs/jobs_fixture.h"

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "tools/plusgen/plus_file.h"
#include "tools/samplegen/classic_file.h"
#include "tools/v2gen/v2_table_file.h"

namespace ovw::test {
namespace {

// The literal is split after \x9B because a hex escape takes in every hex digit that follows:
// joined, \x9B5 would be one value too large for a char.
const std::string kClassicDescription =
    "1995-01-02 10:00 Meeting with Jones\n"
    "1995-01-02 -     New Year holiday\n"
    "1995-01-20 14:30 Price of \x9B"
    "5 stamps\n"
    "1995-03-15 08:00 First slot of the day\n";

const std::string kPlusDescription =
    "day 1995-04-10 Easter Monday\n"
    "  at 10:00 Return the library books\n"
    "    note Two of them are overdue.\n"
    "day 1995-04-20 -\n"
    "  at 08:15-09:00 8:15a Dentist\n"
    "repeat weekly mon 1995-01-04 1995-12-31 19:00-21:00 7:00p Choir practice\n"
    "  except 1995-04-17\n"
    "  except 1995-12-25\n"
    "repeat yearly 3 15 1990-03-15 never 08:00 Anna's birthday\n"
    "  note She collects blue glass.\n";

// The weekly rule's second date is 2 + 7 = 9 January, so its 10:00 meeting falls inside the Budget
// review, which runs 90 minutes from 09:30 to 11:00; the convert test needs this overlap. The \\n
// in the BUDGET note is a backslash and an n here, which keeps each record on one line.
const std::string kV2Description =
    "appointment date=01/09/1996 time=09:30 minutes=90 text=\"Budget review\" note=BUDGET\n"
    "appointment date=02/14/1996 time=untimed text=\"Lunch with Lucia\"\n"
    "repeat date=01/02/1996 last=03/26/1996 every=weekly time=10:00 minutes=60 text=\"Team meeting\"\n"
    "todo date=01/15/1996 due=02/01/1996 priority=2 text=\"Call the printer\"\n"
    "todo date=03/01/1996 due=03/15/1996 priority=0 text=\"Renew the lease\" note=LEASE\n"
    "todo date=05/20/1995 due=none priority=1 text=\"Sort the archive\"\n"
    "todo date=04/01/1996 due=04/02/1996 priority=1 text=\"Already done\" done=1\n"
    "note name=BUDGET text=\"Bring the 1995 figures.\\nAsk about travel.\"\n"
    "note name=LEASE text=\"The lease runs out in March.\"\n";

const std::string kEndlessDescription = "repeat daily 1990-01-01 never 12:00 Lunch walk\n";

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) { WriteWhole(path, bytes); }

void WritePlus(const std::string& path, const std::string& description) {
    std::istringstream in(description);
    WriteBytes(path, samples::EncodePlusFile(samples::ParsePlusDescription(in)));
}

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

}  // namespace

void MakeClassic(const std::string& path) {
    std::istringstream in(kClassicDescription);
    WriteBytes(path, samples::EncodeClassicFile(samples::ParseClassicDescription(in)));
}

void MakePlus(const std::string& path) { WritePlus(path, kPlusDescription); }

void MakeV2(const std::string& path) { v2gen::WriteTableFromText(kV2Description, path); }

void MakeEndlessDaily(const std::string& path) { WritePlus(path, kEndlessDescription); }

const std::vector<SmallCalendar>& SmallCalendars() {
    static const std::vector<SmallCalendar> calendars = {{"WORK.APP", &MakeClassic},
                                                         {"FAMILY.APP", &MakePlus},
                                                         {"OFFICE.DB", &MakeV2}};
    return calendars;
}

// path_ is built from dir_, so dir_ must stay declared before it: members are constructed in the
// order of their declaration.
Upload::Upload() : path_(dir_.file("upload")) { std::filesystem::create_directory(path_); }

void Upload::makeFolders(const std::string& relative) const { std::filesystem::create_directories(file(relative)); }

void Upload::add(const std::string& relative, void (*make)(const std::string&)) const {
    // For "old/disk/FAMILY.APP" the last slash is at 8, so "old/disk" is made first; a bare name
    // goes straight into the upload's folder.
    const std::size_t slash = relative.rfind('/');
    if (slash != std::string::npos) makeFolders(relative.substr(0, slash));
    make(file(relative));
}

RunResult Upload::ovconv(const std::string& arguments) const {
    // The shell starts in the parent folder; && keeps the program from running there if cd fails,
    // and the quotes allow spaces in its path.
    return RunInFolder(dir_, "cd upload && '" + std::string(OVCONV_PATH) + "' " + arguments);
}

JsonValue JsonOf(const web::JobAnswer& answer) {
    EXPECT_EQ(answer.contentType, "application/json");
    try {
        return ParseJson(answer.body);
    } catch (const JsonError& e) {
        ADD_FAILURE() << "the answer's JSON: " << e.what() << "\n" << answer.body;
        return {};
    }
}

std::map<std::string, std::string> ZipMembers(const std::string& zip) {
    std::map<std::string, std::string> members;
    std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
    archive* a = reader.get();
    archive_read_support_format_zip(a);
    if (archive_read_open_memory(a, zip.data(), zip.size()) != ARCHIVE_OK) {
        ADD_FAILURE() << "no zip: " << archive_error_string(a);
        return members;
    }
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        std::string bytes;
        char buffer[8192];
        // Declared outside the loop so that the check after it can tell the end of a member (0)
        // from a read fault (negative).
        la_ssize_t n = 0;
        while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
        EXPECT_GE(n, 0) << archive_error_string(a);
        // A repeated name makes emplace return false, which fails the test; the map keeps the
        // bytes of the first one.
        EXPECT_TRUE(members.emplace(archive_entry_pathname(entry), std::move(bytes)).second)
            << "twice in the zip: " << archive_entry_pathname(entry);
    }
    return members;
}

web::JobOptions Options(const std::string& path, const std::string& from, const std::string& to) {
    web::JobOptions options;
    options.path = path;
    options.from = from;
    options.to = to;
    return options;
}

}  // namespace ovw::test
