#pragma once
// The OV 2.0 reader's state and steps, for its decoder, the tests and the
// fuzz target; the conversion run needs only v2_reader.h.

#include <cstdint>
#include <memory>
#include <string>

#include "converter/appt/appt_table.h"
#include "converter/appt/dates.h"
#include "converter/readers/reader.h"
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

// The walk over the occurrences of the current repeating row.
struct TOv2Repeat {
    TApptEntry Template;
    DayNumber FirstDay = NoDay;
    DayNumber LastDay = NoDay;
    int StartDayOfMonth = 1;
    int TargetWeekday = 0;
    DayNumber CurrentDay = NoDay;
    bool OccurrenceOk = true;
    int Hour = 0, Minute = 0, Second = 0;
};

// The state of one run; made fresh by every ReadV2Calendar.
struct TOv2ReadState {
    std::string FileName;
    DayNumber StartDay = NoDay;
    DayNumber EndDay = NoDay;
    DayNumber Today = NoDay;
    TablePtr Table;
    std::unique_ptr<TableFiller> Filler;  // Count and Skipped
    bool ToDoFound = false;
    bool NotesOn = true;
    std::string NoteDir;
    bool EndOfTable = false;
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
    NoteRef NoteBlock = NoNote;
    TOv2Repeat Repeat;
};

// The same run through the given engine; null takes the one MakeTableEngine
// makes. Tests hand in engines that fail where the real one does not.
TablePtr ReadV2Calendar(const std::string& fileName, DateRange range, StatusSink& sink,
                        std::unique_ptr<TableEngine> engine);

// The steps of a run, in their order.
void Ov2Open(TOv2ReadState& state, DateRange range, StatusSink& sink);
void Ov2ReadRow(TOv2ReadState& state, StatusSink& sink);
void Ov2AddAppointment(TOv2ReadState& state, StatusSink& sink);
void Ov2AddToDo(TOv2ReadState& state, StatusSink& sink);

// Column values as the reader and the decoder both read them: an engine
// date as a day number; RowMinutes in quarter hours, truncated toward zero,
// as an unsigned byte, past 31 (negative lengths included) 31; the Kind bits
// of columns 7 and 11 (kfMark04, kfMark80).
DayNumber Ov2EngineDay(TOv2ReadState& state, EngDate date);
std::uint8_t Ov2QuarterHours(std::int16_t minutes);
std::uint8_t Ov2RowMarks(const TOv2Row& row);

// Notes and repeats.
void Ov2LoadNote(TOv2ReadState& state, const std::string& noteName, StatusSink& sink);
void Ov2AddRepeat(TOv2ReadState& state, StatusSink& sink);
void Ov2ExpandRepeat(TOv2ReadState& state);
void Ov2NextOccurrence(TOv2ReadState& state, int days, int months, int years, bool sameWeekday);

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

// The rule of a frequency code; false for a code without a step.
bool Ov2RuleOf(std::int16_t frequency, DayNumber firstDay, TOv2Rule& rule);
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
