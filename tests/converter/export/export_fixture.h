#pragma once
// One source calendar of each DOS edition with every kind of item the
// export handles, and the ways to list what the conversion's table, libical
// and other programs make of it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/appt/appt_table.h"
#include "converter/calendar/calendar_model.h"
#include "converter/export/export_run.h"
#include "converter/readers/reader.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace ovw::test {

struct FormatCase {
    const char* name;
    Edition type;
    ReaderFunction reader;
    // Writes the source into the directory and returns its path.
    std::string (*make)(const TempDir& dir);
};

const std::vector<FormatCase>& FormatCases();

// "mm/dd/yyyy" to a day number and to "yyyy-mm-dd".
DayNumber DayOf(const std::string& mmddyyyy);
std::string IsoOf(const std::string& mmddyyyy);

// The appointments of a conversion table as "yyyy-mm-dd hh:mm|text|note"
// lines ("all-day" for an untimed entry), texts in UTF-8, sorted.
std::vector<std::string> TableLines(const TApptTable& table);
// The texts of the table's to-do entries, sorted.
std::vector<std::string> TableToDos(const TApptTable& table);

// The same lines for the occurrences in the range, expanded by libical.
std::vector<std::string> LibicalLines(const std::string& icsPath, const std::string& from, const std::string& to);
// ... and by python3-icalendar with python3-recurring-ical-events.
std::vector<std::string> PythonLines(const std::string& icsPath, const std::string& from, const std::string& to);
// "summary|priority|status|due" of every VTODO, by the same parser.
std::vector<std::string> PythonToDos(const std::string& icsPath);

// Runs a shell command; its standard output split into lines. Fails the
// test when the command fails.
std::vector<std::string> CommandLines(const std::string& command);

}  // namespace ovw::test
