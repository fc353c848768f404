#pragma once
// The table engine the 2.0 reader works through: the thirteen operations the
// conversion calls and the salvaging open the export calls in place of
// EngOpenTable, each returning a 16-bit result code (0 for success), over
// tables of the 2.0 calendar's layout. The columns are addressed by position
// only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace ovw {

using EngResult = std::uint16_t;
using EngHandle = std::uint16_t;
// A date as the table stores it: days counted from 1 January of year 1
// (1 is that day); 0 is an empty date.
using EngDate = std::int32_t;

// Result codes. Only 0 means success; docs/v2-table.md lists them all.
constexpr EngResult kEngOk = 0;
constexpr EngResult kEngNotStarted = 1;    // EngStart was not called
constexpr EngResult kEngCannotOpen = 2;    // the file is missing or cannot be read
constexpr EngResult kEngNotATable = 3;     // not a table of this format, or cut short
constexpr EngResult kEngWrongColumns = 4;  // not the thirteen columns with their types
constexpr EngResult kEngSortOrder = 13;    // the table's sort order is not the accepted one
// The DOS engine's other result for a sort order that does not suit. No
// engine here returns it, but a module in its place may, and the reader
// reports it as it reports 13.
constexpr EngResult kEngSortOrderOther = 8;
constexpr EngResult kEngBadHandle = 20;    // no open table or record of that handle
constexpr EngResult kEngNoColumn = 21;     // no column of that number
constexpr EngResult kEngWrongType = 22;    // the column holds another type
constexpr EngResult kEngNoRow = 23;        // no current row, or it cannot be read
constexpr EngResult kEngEndOfTable = 24;   // there is no further row
constexpr EngResult kEngBadArgument = 25;  // a buffer of no size, a date that is no date
constexpr EngResult kEngTooManyHandles = 26;
constexpr EngResult kEngNoEngineModule = 27;  // EngStart could not load the engine's module

// Column types of the table format that the calendar uses.
enum class EngColumnType : std::uint8_t { Alpha = 0x01, Date = 0x02, Short = 0x03 };

struct EngColumn {
    std::string_view name;
    EngColumnType type;
    int length;  // bytes in the record
};

constexpr int kCalendarColumnCount = 13;
// Column numbers (from 1) of the columns the 2.0 reader reads.
constexpr std::int16_t kColRowKind = 1;
constexpr std::int16_t kColRowDate = 2;
constexpr std::int16_t kColStartTime = 3;
constexpr std::int16_t kColMinutes = 4;
constexpr std::int16_t kColLastDate = 6;
constexpr std::int16_t kColValue7 = 7;
constexpr std::int16_t kColValue8 = 8;
constexpr std::int16_t kColValue11 = 11;
constexpr std::int16_t kColText = 12;
constexpr std::int16_t kColNoteFile = 13;
// The 2.0 calendar table, column 1 first.
constexpr EngColumn kCalendarColumns[kCalendarColumnCount] = {
    {"RowKind", EngColumnType::Short, 2},  {"RowDate", EngColumnType::Date, 4},  {"StartTime", EngColumnType::Alpha, 5},
    {"Minutes", EngColumnType::Short, 2},  {"Spare5", EngColumnType::Alpha, 5},  {"LastDate", EngColumnType::Date, 4},
    {"Value7", EngColumnType::Short, 2},   {"Value8", EngColumnType::Short, 2},  {"Spare9", EngColumnType::Short, 2},
    {"Spare10", EngColumnType::Short, 2},  {"Value11", EngColumnType::Short, 2}, {"Text", EngColumnType::Alpha, 60},
    {"NoteFile", EngColumnType::Alpha, 8},
};
// The buffer EngGetText needs for the whole text of an Alpha column: its
// length and the terminating NUL.
constexpr std::size_t TextBufferSize(std::int16_t column) {
    return static_cast<std::size_t>(kCalendarColumns[column - 1].length) + 1;
}

// The sort order code that a new table gets when it is created, and the one
// the calendar reader accepts.
constexpr std::uint8_t kEngDefaultSortOrder = 0x62;

class TableEngine {
public:
    virtual ~TableEngine() = default;

    // The first five values size the engine's working areas and are not
    // used here; the last is the sort order that EngOpenTable accepts.
    virtual EngResult EngSetDefaults(std::int16_t swapSize, std::int16_t tables, std::int16_t recordBuffers,
                                     std::int16_t locks, std::int16_t files, std::uint8_t sortOrder) = 0;
    virtual EngResult EngStart(std::string_view clientName, std::int16_t mode) = 0;
    virtual EngResult EngOpenTable(const std::string& fileName, EngHandle& table, std::int16_t index,
                                   std::int16_t saveEvery) = 0;
    // Opens as EngOpenTable does, and also a table whose data blocks are cut
    // off or damaged, which EngOpenTable refuses (3): its rows are those of
    // the blocks that can be read, in chain order, and `lostBlocks` counts
    // the blocks in use that cannot (0 for a table EngOpenTable opens). A
    // header that cannot be read is still refused.
    virtual EngResult EngOpenTableSalvaging(const std::string& fileName, EngHandle& table,
                                            std::uint16_t& lostBlocks) = 0;
    virtual EngResult EngOpenRecord(EngHandle table, EngHandle& record) = 0;
    virtual EngResult EngFirst(EngHandle table) = 0;
    virtual EngResult EngFetch(EngHandle table, EngHandle record) = 0;
    virtual EngResult EngGetShort(EngHandle record, std::int16_t column, std::int16_t& value) = 0;
    virtual EngResult EngGetDate(EngHandle record, std::int16_t column, EngDate& value) = 0;
    // Copies the column's text, NUL-terminated, at most buffer.size() - 1 characters.
    virtual EngResult EngGetText(EngHandle record, std::int16_t column, std::span<char> buffer) = 0;
    virtual EngResult EngSplitDate(EngDate date, std::int16_t& month, std::int16_t& day, std::int16_t& year) = 0;
    virtual EngResult EngNext(EngHandle table) = 0;
    virtual EngResult EngCloseTable(EngHandle table) = 0;
    virtual EngResult EngStop() = 0;
};

// The engine over the table library; every call of this makes a fresh engine.
// The library is loaded by the engine's EngStart (docs/v2-table.md says from
// where); when it cannot be loaded, EngStart fails and no table opens.
std::unique_ptr<TableEngine> MakeTableEngine();

// Loads the table library now and keeps it loaded: a process that forks
// its readers loads it once for all of them. False when it cannot be loaded.
bool LoadTableEngineModule();

// Engine dates to and from calendar dates (years 1 to 9999); 0 for a date
// that does not exist.
EngDate EngDateOf(int year, int month, int day);

// Words for a result code, shown beside its number.
std::string_view EngResultMeaning(EngResult result);
// Why the last start found no engine module ("the table engine module could
// not be loaded: PATH (reason)"); empty once a module loaded.
const std::string& EngineModuleProblem();

}  // namespace ovw
