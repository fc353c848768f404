#pragma once
// Builds OV 2.0 calendar tables and their note files from a readable text
// description, for the samples, the tests and the benchmark.
//
// One statement a line; '#' starts a comment. Values are key=value, texts in
// double quotes (escapes \n \t \" \\). Dates are mm/dd/yyyy, "none" for an
// empty date.
//
//   appointment date=01/05/1995 time=09:30 minutes=95 text="Dentist" note=DENTIST
//   appointment date=01/06/1995 time=untimed text="Holiday" mark=1
//   repeat date=01/02/1995 last=03/01/1995 every=biweekly time=10:00 minutes=60 text="Team"
//   todo date=03/15/1995 due=04/01/1995 priority=2 text="Call" done=0
//   row kind=3 date=01/01/1995 text="Neither appointment nor to-do"
//   note name=DENTIST text="Bring the X-rays."
//   note name=LONG size=5000
//   sortorder code=74
//   column number=4 type=alpha length=5
//   columns count=12
//
// Keys of rows: kind, date, last (due), time ("untimed" is the 2.0 edition's
// "   -1"), minutes, text, note, value7 (mark, priority), value8 (every,
// done), value11 (default 1; 0 marks the row), spare5, spare9, spare10.
// every= takes daily, weekly, monthly, yearly, biweekly, monthly-weekday or
// a number.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tableengine/table_engine.h"

namespace ovw::v2gen {

struct Cell {
    long number = 0;
    std::string text;
    bool empty = true;
};

struct TableRow {
    std::array<Cell, kCalendarColumnCount> cells;
};

struct NoteFile {
    std::string name;  // without extension
    std::string bytes;
};

struct ColumnSpec {
    std::string name;
    EngColumnType type;
    int length;
};

struct TableDescription {
    std::vector<ColumnSpec> columns;
    std::vector<TableRow> rows;
    std::vector<NoteFile> notes;
    std::uint8_t sortOrder = kEngDefaultSortOrder;
};

class DescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::vector<ColumnSpec> CalendarColumns();

// Throws DescriptionError naming the line of the first mistake.
TableDescription ParseTableDescription(std::string_view text);

// Writes the table at dbPath and each note file as NAME.TPN beside it.
// Throws FileError when a file cannot be written.
void WriteTable(const TableDescription& description, const std::string& dbPath);

// Parse and write in one step.
void WriteTableFromText(std::string_view text, const std::string& dbPath);

// The note file's path for a table path and a note name.
std::string NotePathBeside(const std::string& dbPath, std::string_view noteName);

}  // namespace ovw::v2gen
