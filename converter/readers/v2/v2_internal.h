#pragma once
// The OV 2.0 reader's state and steps, for its decoder, the tests and the
// fuzz target; the conversion run needs only v2_reader.h.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "converter/appt/appt_table.h"
#include "converter/calendar/calendar_model.h"
#include "converter/readers/reader.h"
#include "converter/support/dates.h"
#include "platform/tableengine/table_engine.h"

namespace ovw {

class StatusSink;

// The row being converted; columns 5, 9 and 10 are never read.
struct TOv2Row {
    std::int16_t RowKind = 0;     // 0 single, 1 repeating, 2 to-do; others passed over
    EngDate RowDate = 0;          // column 2
    std::string RowTime;          // column 3: "HH:mm", or "   -1" for no time
    std::int16_t RowMinutes = 0;  // column 4
    EngDate RowLastDate = 0;      // column 6: last date of a repeat, due date of a to-do
    std::int16_t RowValue7 = 0;   // appointments: mark; to-do items: priority
    std::int16_t RowValue8 = 0;   // repeats: frequency code; to-do items: non-zero leaves it out
    std::int16_t RowValue11 = 0;  // zero marks an appointment
    std::string RowText;          // column 12, up to 60 characters
    std::string RowNoteName;      // column 13, up to 8 characters
};

// One repeating row's entry, copied into the table at each occurrence with
// that date and the row's time of day.
struct TOv2Repeat {
    TApptEntry Template;
    DayNumber LastDay = NoDay;
    int Hour = 0, Minute = 0, Second = 0;
};

// The state of one run; made fresh by every ReadV2Calendar.
struct TOv2ReadState {
    std::string FileName;
    DateRange Range;
    DayNumber Today = NoDay;
    TablePtr Table;
    std::unique_ptr<TableFiller> Filler;  // Count and Skipped
    bool ToDoFound = false;
    bool NotesOn = true;
    std::string NoteDir;
    bool EndOfTable = false;
    // The export's reading: a table whose data blocks are cut off or
    // damaged gives the rows of the others, after a warning. The conversion
    // refuses such a table, as it always did.
    bool SalvageBlocks = false;
    bool FirstRead = true;
    bool FirstRepeat = true;
    std::string WaitPrompt;

    std::unique_ptr<TableEngine> Engine;
    bool EngineStarted = false;
    bool TableOpen = false;
    EngHandle TableHandle = 0;
    EngHandle RecordHandle = 0;

    TOv2Row Row;
    bool RowFetched = false;
};

// What the conversion takes from a row beyond the calendar model; the export
// has no use for it. It is valid from beginRow to endRow.
struct Ov2ConversionRow {
    // A repeating row, also one the model has no item for (no valid first
    // date, a code without a step and a last date before the first).
    bool repeating = false;
    // The row's note file without ".TPN", empty for none.
    std::string_view noteName;
    // To-do items: the date as the engine splits it, which may be no valid
    // date (the table packs these parts as they are).
    std::int16_t month = 0, day = 0, year = 0;
    // The table's kind bits, quarter hours and seconds of the row's item,
    // set before the item is handed on.
    std::uint8_t kind = 0;
    std::uint8_t quarterHours = 1;
    std::uint8_t seconds = 0;
};

// How a decode reads where the conversion and the export differ: the export
// reads every row whole (Ov2ExportReading); the conversion's table fill sees
// every row of an appointment or to-do kind between beginRow and endRow,
// whether it gives an item or not, and loads the notes of what it keeps
// itself, as blocks of its own size.
class Ov2DecodePolicy {
public:
    virtual ~Ov2DecodePolicy() = default;
    virtual void beginRow(const Ov2ConversionRow& row) = 0;
    virtual void endRow() = 0;
    // Asked for a single row in the range before it is decoded: false when
    // the table is full, which counts the row as skipped. Such a row is not
    // handed on; the rows a full table only counts are not decoded.
    virtual bool roomForSingle() = 0;
    // Whether the decoder loads each row's note, whole up to its first zero
    // byte, with a warning for a missing one.
    virtual bool decoderLoadsNotes() const = 0;
};

class Ov2ExportReading final : public Ov2DecodePolicy {
public:
    void beginRow(const Ov2ConversionRow&) override {}
    void endRow() override {}
    bool roomForSingle() override { return true; }
    bool decoderLoadsNotes() const override { return true; }
};

// The one walk over the rows of a table Ov2OpenTable opened, handing their
// items to the visitor; then the engine is closed and stopped. Single rows
// outside the state's range are ruled out on their date.
void Ov2DecodeRows(TOv2ReadState& state, Ov2DecodePolicy& policy, cal::CalendarVisitor& visitor, StatusSink& sink);

// The same run through the given engine; null takes the one MakeTableEngine
// makes. Tests hand in engines that fail where the real one does not.
TablePtr ReadV2Calendar(const std::string& fileName, DateRange range, StatusSink& sink,
                        std::unique_ptr<TableEngine> engine);

// The steps of a walk, in their order: the table found and opened over the
// range (its failures as error lines; salvaged, with a warning for the
// blocks lost, when the state's SalvageBlocks says so), then its rows one by
// one.
void Ov2OpenTable(TOv2ReadState& state, DateRange range, StatusSink& sink);
void Ov2ReadRow(TOv2ReadState& state, StatusSink& sink);

// Column values as the reader and the decoder both read them: an engine
// date as a day number; RowMinutes in quarter hours, truncated toward zero,
// as an unsigned byte, past 31 (negative lengths included) 31; the Kind bits
// of columns 7 and 11 (kfMark04, kfMark80).
RangeDay Ov2EngineDay(TOv2ReadState& state, EngDate date);
std::uint8_t Ov2QuarterHours(std::int16_t minutes);
std::uint8_t Ov2RowMarks(const TOv2Row& row);

// The note block of the named note file, added to the state's table; none
// when notes are off or the file is missing (which turns them off).
NoteRef Ov2LoadNote(TOv2ReadState& state, std::string_view noteName, StatusSink& sink);

// The candidate dates of one repeating row, apart from any reader state:
// its first date, its step and, for the same-weekday rule, the weekday and
// the week of the month it keeps.
struct TOv2Rule {
    DayNumber FirstDay = NoDay;
    int Days = 0, Months = 0, Years = 0;
    bool SameWeekday = false;
    int TargetWeekday = 0;
    int StartDayOfMonth = 1;
};

// A candidate date and whether it is a true occurrence (the same-weekday
// rule has candidates in months without that weekday in that week).
struct TOv2Candidate {
    DayNumber Day = NoDay;
    bool Ok = true;
};

// The decoded rule of a repeating row: its frequency code and dates; none
// for a code without a step.
std::optional<cal::Rule> Ov2ModelRule(std::int16_t frequency, RangeDay first, RangeDay last);
// The candidate walk of a decoded rule.
TOv2Rule Ov2RuleOf(const cal::Rule& rule);
// The occurrences of a repeating row within the range and its last date,
// each a copy of the template at its date, into the table; the candidates a
// full table has no room for count as skipped. Nothing when the rule begins
// after the range or the row's last date lies before it.
void Ov2ExpandRepeat(TableFiller& filler, const TOv2Rule& rule, const TOv2Repeat& repeat, DateRange range);
// The candidate one step after `current`.
TOv2Candidate Ov2StepCandidate(const TOv2Rule& rule, DayNumber current);
// The first candidate not before `from` that stepping from the first date
// reaches, found without stepping over the candidates before it.
TOv2Candidate Ov2FirstCandidateFrom(const TOv2Rule& rule, DayNumber from);
// The candidates from `current` (itself a candidate) to `limit`, both
// included, as a walk would meet them one by one (occurrence or not).
int Ov2CountCandidates(const TOv2Rule& rule, DayNumber current, DayNumber limit);

// Where note files are looked for: the directory part of the calendar's name.
std::string NoteDirectory(const std::string& fileName);

}  // namespace ovw
