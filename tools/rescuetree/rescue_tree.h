#pragma once
// Writes a rescue tree: a folder tree as an old disk's copy looks, with
// calendars of every edition among many unrelated files, for the tests and
// the benchmark of the scan. It returns its own record of what a scan of
// the whole tree must list: each calendar with the counts, days and notes
// an export of it writes, and the files that are no calendar.
//
// What every tree holds, whatever its seed and size:
//   cal.app               an OV Classic calendar, its name in lower case
//   home/CAL.APP          OV Classic and OV+ calendars of one name in two
//   office/CAL.APP        folders
//   Plus.App              an OV+ calendar with notes and rules
//   projects/Work.Db      a 2.0 table whose notes' files are named in other
//                         cases than its rows name them (notiz.tpn, Plan.Tpn)
//   old/MISSING.DB        a 2.0 table with a row naming a note file that is
//                         not there
//   broken/CUT.DB         a 2.0 table cut short at two thirds (damaged)
//   windows/HOMEEVEN.OVW  a calendar of the Windows edition and its to-do
//   windows/HOMETASK.OVW  file, listed on its own too
// The other calendars are of any edition, in folders of any depth under
// names of any case. The files that are no calendar are random bytes (some
// named .APP, .DB or .OVW), text files named .APP, empty files and the
// first bytes (fewer than four) of a calendar.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/formats/edition.h"
#include "converter/support/dates.h"

namespace ovw::rescue {

struct TreeShape {
    std::uint32_t seed = 1;
    // Every file of the tree: calendars, their note and to-do files, and
    // the files that are no calendar.
    int files = 30;
    // The calendars a scan lists; a to-do file of the Windows edition is
    // one of them.
    int calendars = 12;
};

// The fewest calendars and files a tree can have: the ones every tree holds.
int FewestCalendars();
int FewestFiles();

// One calendar as the scan must list it.
struct ExpectedCalendar {
    // The root as given, joined by "/" with the names below it.
    std::string path;
    Edition edition = Edition::Classic;
    long appointments = 0;
    long repeating = 0;
    long toDos = 0;
    // kNoRangeDay when nothing dated is written.
    RangeDay first = kNoRangeDay;
    RangeDay last = kNoRangeDay;
    long notes = 0;
    long missingNotes = 0;
    bool damaged = false;

    bool operator==(const ExpectedCalendar&) const = default;
};

struct RescueTree {
    // Sorted by path, in byte order.
    std::vector<ExpectedCalendar> calendars;
    // The files that are no calendar and belong to none (not the note
    // files), sorted by path.
    std::vector<std::string> decoys;
    int files = 0;
};

// Writes the tree under `root`, which must be missing or an empty folder.
// Throws std::invalid_argument for a shape below the fewest calendars or
// files, FileError when a file cannot be written.
RescueTree WriteRescueTree(const std::string& root, const TreeShape& shape);

// "yyyy-mm-dd"; empty for kNoRangeDay.
std::string IsoDay(RangeDay day);

// The record as JSON, in the scan's form without the warnings:
// {"files": N, "calendars": [{"path", "edition", "appointments",
//  "repeating", "todos", "first", "last", "notes", "missing_notes",
//  "damaged"}], "decoys": [PATH, ...]}
std::string RecordJson(const RescueTree& tree);

}  // namespace ovw::rescue
