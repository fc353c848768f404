#pragma once
// The OV+ reader's state and steps, for its decoder, the tests and the
// fuzz target; the conversion run needs only plus_reader.h.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_cursor.h"
#include "converter/appt/appt_table.h"
#include "converter/appt/dates.h"
#include "converter/formats/plus_format.h"
#include "converter/readers/reader.h"

namespace ovw {

class StatusSink;
class InputFile;

// A record lies wholly in the buffer while it is parsed, so this is also the
// longest record the reader accepts.
constexpr std::size_t kPlusBufferSize = 65518;
// Day notes 2..50 can be attached; blocks of higher numbers are stepped over.
constexpr int kPlusMaxNotes = 50;
constexpr int kPlusMaxExceptions = 29;

// The state of one run.
struct TPlusReadState {
    std::unique_ptr<InputFile> source;
    std::int64_t fileSize = 0;

    // The read buffer holds a window of the file: `windowLength` bytes from
    // file offset `windowStart`.
    std::vector<std::uint8_t> buffer;
    std::int64_t windowStart = 0;
    std::size_t windowLength = 0;

    // The current record: its file offset, its length (these 4 bytes
    // included) and its data in the buffer.
    bool recordCurrent = false;
    std::int64_t recordOffset = 0;
    std::int32_t recordLength = 0;
    std::span<const std::uint8_t> recordData;

    DayNumber startDay = NoDay;
    DayNumber endDay = NoDay;
    TablePtr table;
    std::unique_ptr<TableFiller> filler;

    bool FirstRead = true;
    bool NotesOn = true;
    bool DayInRange = false;
    // Set when a record longer than the buffer ended the run.
    bool Stopped = false;

    int dayYear = 0, dayMonth = 0, dayDay = 0;
    std::array<int, kPlusMaxNotes + 1> NoteOwner {};
    int HighNote = 0;
    std::string waitPrompt;
};

// Fresh state for a run over the given range: the counters, the flags, the
// table and the read buffer. The source is opened by PlusOpen.
void PlusPrepare(TPlusReadState& state, DayNumber startDay, DayNumber endDay);
void PlusOpen(TPlusReadState& state, const std::string& fileName, DateRange range, StatusSink& sink);

// The walk over an open source (state.source, state.fileSize): the file
// header, the day records and the repeats record. ReadPlusCalendar opens the
// file; the fuzz target hands in a stream over memory. Returns false when the
// run was stopped by an oversized record.
bool PlusReadRecords(TPlusReadState& state, StatusSink& sink);

// Makes the next record current; false at the end of the file or when the
// run was stopped.
bool PlusNextRecord(TPlusReadState& state, StatusSink& sink);

// The fixed part of a day record: its header size, date, mark byte, note
// word and the text part (a view into the record).
struct TPlusDayHeader {
    std::uint16_t headerSize = 0;
    int year = 0, month = 0, day = 0;  // the year in full
    std::uint8_t mark = 0;
    std::uint16_t noteWord = 0;
    std::span<const std::uint8_t> textPart;
};
// Reads it at the cursor and leaves the cursor after the header; none when
// the header does not lie inside the record.
std::optional<TPlusDayHeader> PlusReadDayHeader(ByteCursor& in);

// One timed item of a day record as stored: its flags, note numbers (0 when
// its flag is not set), times and text up to its zero byte (a view into the
// record).
struct TPlusTimedItem {
    std::uint8_t flags = 0;
    int noteNumber = 0;
    int secondNumber = 0;
    int startHour = 0, startMinute = 0, endHour = 0, endMinute = 0;
    std::string_view text;
};
// Reads it at the cursor; none when it does not end inside the record.
std::optional<TPlusTimedItem> PlusReadTimedItem(ByteCursor& in);

// The steps over one day record. Each returns false when the record's inner
// sizes disagree with its length (the part does not lie inside the record).
bool PlusAddDay(TPlusReadState& state, ByteCursor& in);
bool PlusAddTimed(TPlusReadState& state, ByteCursor& in, StatusSink& sink);
void PlusAttachNote(TPlusReadState& state, int noteNumber, std::span<const std::uint8_t> block, StatusSink& sink);
// The warning line for a record whose inner sizes disagree with its length;
// the rest of that record is skipped and the walk goes on.
void PlusRecordDamaged(const TPlusReadState& state, StatusSink& sink);

// The Plus reader's text routines, which the repeats share.
namespace plus {
// Removes a leading time of day ("9:30a Dentist" -> "Dentist").
std::string DropLeadingWord(std::string_view text);
// Whole quarter hours from the start to the end time, at most 31.
int QuarterHours(int startHour, int startMinute, int endHour, int endMinute);
}  // namespace plus

// ---- The repeats record -------------------------------------------------

// One repeating-appointment definition, decoded.
struct TPlusRepeat {
    std::uint8_t flags = 0;
    std::uint8_t noteNumber = 0;
    std::uint8_t extra = 0;
    int startHour = 0, startMinute = 0, endHour = 0, endMinute = 0;
    std::uint8_t monthOfYear = 0xFF;
    std::uint8_t dayOrWeek = 0xFF;
    std::uint8_t weekday = 0xFF;
    DayNumber firstDay = NoDay;
    DayNumber lastDay = NoDay;
    std::string text;
    std::uint8_t Duration = 1;
    std::vector<DayNumber> Exceptions;
};

// How the occurrences of one definition step.
struct TPlusSteps {
    int days = 0, months = 0, years = 0;
    bool weekdayRuled = false;
    int week = 1;     // 1..5, for the weekday rule
    int weekday = 0;  // the definition's weekday byte
};

TPlusSteps PlusStepsOf(const TPlusRepeat& def);

// Decodes the definition at the cursor, with every exception date that is a
// valid date; false when the definition does not lie inside the record.
bool PlusDecodeDefinition(ByteCursor& in, TPlusRepeat& def);
// The first day the definition's rule gives (exceptions not applied).
DayNumber PlusFirstOccurrence(const TPlusRepeat& def, const TPlusSteps& steps);
// The block of note number n among the repeat notes; empty when there is none.
std::span<const std::uint8_t> PlusRepeatNoteBlock(int noteNumber, std::span<const std::uint8_t> notes);
// A note block's text: from its eighth byte up to the first zero byte.
std::string_view PlusNoteText(std::span<const std::uint8_t> block);

// The head of the repeats record: how many definitions follow, and the
// repeat notes behind them (none when their place lies outside the record).
// Leaves the cursor on the first definition; none when the head is cut short.
struct TPlusRepeatsHead {
    std::uint16_t count = 0;
    std::span<const std::uint8_t> notes;
};
std::optional<TPlusRepeatsHead> PlusReadRepeatsHead(const TPlusReadState& state, ByteCursor& in);

// Reads the repeats record (the cursor over its data) and adds the entries.
void PlusReadRepeats(TPlusReadState& state, ByteCursor& in, StatusSink& sink);
// The note block of number n among the repeat notes, or none.
NoteRef PlusLoadRepeatNote(TPlusReadState& state, int noteNumber, std::span<const std::uint8_t> notes,
                           StatusSink& sink);
void PlusExpandRepeat(TPlusReadState& state, const TPlusRepeat& def, NoteRef note);
// The occurrence after `current`; NoDay when there is none.
DayNumber PlusNextOccurrence(const TPlusSteps& steps, DayNumber current);
DayNumber PlusSkipExceptions(const TPlusSteps& steps, const std::vector<DayNumber>& exceptions, DayNumber current);
// The first occurrence not before `from` that stepping from the occurrence
// `current` reaches (exception dates aside), found without stepping over
// the ones before it; `current` when it is not before `from`.
DayNumber PlusFirstOccurrenceFrom(const TPlusSteps& steps, DayNumber current, DayNumber from);
// The occurrences from the occurrence `current` to `limit`, both included,
// that are no exception dates: what a walk over them would count.
int PlusCountOccurrences(const TPlusSteps& steps, const std::vector<DayNumber>& exceptions, DayNumber current,
                         DayNumber limit);

}  // namespace ovw
