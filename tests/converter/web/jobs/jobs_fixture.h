#pragma once
// An upload for the web jobs' tests: a folder as the service receives a
// dropped one, calendars of each DOS edition written into it from readable
// descriptions (or a whole rescue tree), and the ways to read an answer
// back: its JSON, its zip members, and what `ovconv` writes for the same
// files run inside the upload.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "converter/web/jobs/web_jobs.h"
#include "tests/converter/scan/json_value.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace ovw::test {

// The small calendars, each with the items a job must show.
//   WORK.APP    OV Classic: timed and day entries in January and March 1995,
//               one text with byte 0x9B (cent sign in 437, o-slash in 850)
//   FAMILY.APP  OV+: a weekly rule on Mondays of 1995 with exceptions on
//               17 April and 25 December, a day text and a timed item with
//               a note in April 1995, a yearly rule from March 1990
//   OFFICE.DB   OV 2.0: appointments with notes, a weekly rule of 1996, and
//               to-dos (one done, one with a note, one without a due date)
struct SmallCalendar {
    const char* name;
    // Writes the calendar at `path` (its note files beside it).
    void (*make)(const std::string& path);
};
const std::vector<SmallCalendar>& SmallCalendars();
void MakeClassic(const std::string& path);
void MakePlus(const std::string& path);
void MakeV2(const std::string& path);
// An OV+ calendar of one daily rule without end from 1 January 1990.
void MakeEndlessDaily(const std::string& path);

class Upload {
public:
    Upload();
    // The upload's folder (inside the test's own).
    const std::string& path() const { return path_; }
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }
    // Makes the folders of a relative path inside the upload.
    void makeFolders(const std::string& relative) const;
    // Writes a calendar at a path relative to the upload.
    void add(const std::string& relative, void (*make)(const std::string&)) const;
    // Runs ovconv with the arguments in the upload; quote what needs it.
    RunResult ovconv(const std::string& arguments) const;

private:
    TempDir dir_;
    std::string path_;
};

// The answer's JSON; a fault of it fails the test (and gives null).
JsonValue JsonOf(const web::JobAnswer& answer);
// The members of a zip answer by name; a fault fails the test.
std::map<std::string, std::string> ZipMembers(const std::string& zip);

// The options of one job, for the tables of cases.
web::JobOptions Options(const std::string& path, const std::string& from = "", const std::string& to = "");

}  // namespace ovw::test
