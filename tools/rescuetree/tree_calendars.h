#pragma once
// The calendars of a rescue tree, one maker per edition. Each writes its
// file (and its note or to-do files) from a seeded random source and keeps,
// as it goes, what an export of it with no range writes: the content is
// kept to what the export takes without doubt (valid dates, one item per
// slot, rules whose first occurrence is their first date, open to-dos).

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "converter/support/dates.h"

namespace ovw::rescue {

using Random = std::mt19937;

// What an export of one calendar writes, counted as the export counts it.
struct Tally {
    long appointments = 0;
    long repeating = 0;
    long toDos = 0;
    long notes = 0;
    long missingNotes = 0;
    RangeDay first = kNoRangeDay;
    RangeDay last = kNoRangeDay;

    // A day of something written; kNoRangeDay (a rule without an end) counts not.
    void day(RangeDay d);
    // An item's note: found (counted among the notes), missing, or none.
    enum class Note { None, Found, Missing };
    void note(Note n);
};

// A calendar file written, with the other files it brought (notes).
struct Made {
    Tally tally;
    std::vector<std::string> extraFiles;
};

// An OV Classic calendar of a few records of the 1990s.
Made WriteClassic(const std::string& path, Random& random);

// An OV+ calendar: days with texts and timed items, some with notes, and
// repeating appointments, some bounded, some with notes.
Made WritePlus(const std::string& path, Random& random);

// A note of a 2.0 row: the name the row gives and the name its file has
// beside the table (any case); an empty file name writes no file.
struct V2Note {
    std::string rowName;
    std::string fileName;
    std::string text;
};

// An OV 2.0 table with appointments, repeating appointments and to-dos;
// `notes` go to rows in turn, so that their names, their files' names and
// the ones that are missing are the caller's.
Made WriteV2(const std::string& path, Random& random, const std::vector<V2Note>& notes);

// A 2.0 table of plain appointments on consecutive days, cut short inside
// its data blocks at about two thirds of its size: the rows of the blocks
// before the cut are what remains of it.
Made WriteCutV2(const std::string& path, Random& random);

// A calendar of the Windows edition and its to-do file (at ToDoName of the
// calendar's path), made by converting a 2.0 table in `scratchDir`. The
// calendar's tally holds its to-dos, which its decoder reads beside it.
struct MadeWindows {
    Tally calendar;
    Tally toDos;
    std::string toDoPath;
};
MadeWindows WriteWindowsPair(const std::string& path, const std::string& scratchDir, Random& random);

}  // namespace ovw::rescue
