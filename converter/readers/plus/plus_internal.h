#pragma once
// The OV+ decoder's walk and steps, and the conversion's state over it, for
// the decoder, the table fill, the tests and the fuzz target; the conversion
// run needs only plus_reader.h, the export only plus_decoder.h.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_cursor.h"
#include "converter/appt/appt_table.h"
#include "converter/calendar/calendar_model.h"
#include "converter/formats/plus_format.h"
#include "converter/readers/reader.h"
#include "converter/support/dates.h"

namespace ovw {

class StatusSink;
class InputFile;

// A record lies wholly in the buffer while it is parsed, so this is also the
// longest record the reader accepts.
constexpr std::size_t kPlusBufferSize = kPlusLongestRecord;
// Day notes 2..50 can be attached; blocks of higher numbers are stepped over.
constexpr int kPlusMaxNotes = 50;
constexpr int kPlusMaxExceptions = 29;
// The weekday rules' weeks run 1 to 5; the fifth stands for the month's last
// such weekday when the month has only four.
constexpr int kPlusLastRuledWeek = 5;

// The walk over the records of one OV+ file: the decoder's alone.
struct TPlusRecordWalk {
    std::unique_ptr<InputFile> source;
    std::int64_t fileSize = 0;

    // The read buffer holds a window of the file: `windowLength` bytes from
    // file offset `windowStart`.
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kPlusBufferSize);
    std::int64_t windowStart = 0;
    std::size_t windowLength = 0;

    // The current record: its file offset, its length (these 4 bytes
    // included) and its data in the buffer.
    bool started = false;
    bool recordCurrent = false;
    std::int64_t recordOffset = 0;
    std::int32_t recordLength = 0;
    std::span<const std::uint8_t> recordData;

    // Set when a record longer than the buffer ended the walk.
    bool Stopped = false;
};
// A walk from the first record of a source of `fileSize` bytes (a stream
// over memory cannot tell its size).
TPlusRecordWalk PlusWalkOf(std::unique_ptr<InputFile> source, std::uint64_t fileSize);

// What the conversion copies of an item from the file as stored, beside
// the neutral item: the table's kind bits, quarter hours and seconds, the
// start's hour and minute bytes (a file may hold values past 23 and 59,
// which the entry's packed time takes bit for bit), and the note's whole
// block from its length word on (empty: no note).
struct TPlusStoredItem {
    std::uint8_t kind = 0;
    std::uint8_t quarterHours = 1;
    std::uint8_t seconds = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::span<const std::uint8_t> noteBlock;
};

// How a decode reads where the conversion and the export differ: the export
// reads every item whole (PlusExportReading, the decoder's own); the
// conversion's table fill reads as its table takes the items, and decides
// what depends on the table at the moment the walk needs it.
class PlusDecodePolicy {
public:
    virtual ~PlusDecodePolicy() = default;
    // An item of a day in the range is about to be made, `waiting` items of
    // the same record before it being made and not yet handed on: whether it
    // is made at all.
    virtual bool roomForItem(std::size_t waiting) = 0;
    // Whether the note blocks of a day whose item was not made count
    // towards its record (so whether they run past the record, and the
    // record is reported damaged). The conversion walks them only for a day
    // it made.
    virtual bool notesOfDaysNotMade() const = 0;
    // How many characters of a timed text are read, before its leading time
    // word goes.
    virtual std::size_t timedTextLimit() const = 0;
    // The highest note number a timed item made can carry; a higher one
    // loses its note after noteNumberPastLast (`text` as the conversion
    // shows it).
    virtual int lastNoteNumber() const = 0;
    virtual void noteNumberPastLast(DayNumber day, std::string_view text) = 0;
    // The walk reached the repeats record, before reading it.
    virtual void repeatsReached() = 0;
    // The file ended without a repeats record.
    virtual void noRepeats() = 0;
    // The exception dates of a definition that are handed on.
    virtual void keepExceptions(std::vector<DayNumber>& exceptions, DateRange range) = 0;
    // Whether definitions are ruled out on their stored first and last dates
    // before anything else (then one whose rule gives no first day is still
    // handed on, with rule.first NoDay, as the conversion loads its note
    // before it finds no occurrence), or on their first occurrence.
    virtual bool ruledOutOnStoredDates() const = 0;
    // The stored facts of the item the walk hands to its visitor next.
    virtual void beginItem(const TPlusStoredItem& stored) = 0;
    // Whether a day with a note but no day text gives an all-day item,
    // titled by the note's first line. The conversion files no entry for it.
    virtual bool daysOfNoteAlone() const = 0;
};

// The export's reading: every item of a day in the range, every text and
// note whole, every exception date, definitions ruled out on their first
// occurrence.
class PlusExportReading final : public PlusDecodePolicy {
public:
    explicit PlusExportReading(StatusSink& sink);
    bool roomForItem(std::size_t waiting) override;
    bool notesOfDaysNotMade() const override;
    std::size_t timedTextLimit() const override;
    int lastNoteNumber() const override;
    void noteNumberPastLast(DayNumber day, std::string_view text) override;
    void repeatsReached() override;
    void noRepeats() override;
    void keepExceptions(std::vector<DayNumber>& exceptions, DateRange range) override;
    bool ruledOutOnStoredDates() const override;
    void beginItem(const TPlusStoredItem& stored) override;
    bool daysOfNoteAlone() const override;

private:
    StatusSink& sink_;
};

// The state of one conversion: the table and what the conversion keeps
// between the items the decoder hands on.
struct TPlusReadState {
    explicit TPlusReadState(DateRange range);
    DayNumber startDay = NoDay;
    DayNumber endDay = NoDay;
    TablePtr table;
    std::unique_ptr<TableFiller> filler;
    bool NotesOn = true;
    std::string waitPrompt;
};

// The conversion over an open source: its status line, the decoder's walk
// expanded into a table, and the end of the table. ReadPlusCalendar opens
// the file; the fuzz target hands in a stream over memory. None when the
// walk was stopped by an oversized record.
TablePtr PlusConvert(std::unique_ptr<InputFile> source, std::uint64_t fileSize, DateRange range, StatusSink& sink);

// Makes the next record current; false at the end of the file or when the
// walk was stopped.
bool PlusNextRecord(TPlusRecordWalk& walk, StatusSink& sink);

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

// The warning line for a record whose inner sizes disagree with its length;
// the rest of that record is skipped and the walk goes on.
void PlusRecordDamaged(const TPlusRecordWalk& walk, StatusSink& sink);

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
    // The first date as stored, the rule's month and day put in, for the
    // warning lines: also where it is no date.
    DMY firstDate {};
    DayNumber lastDay = NoDay;
    // The last date as stored where it lies past the DayNumbers (lastDay
    // NoDay), for the export's rule.
    RangeDay lastDate = kNoRangeDay;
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
// The definition's rule in the calendar model, for a known first occurrence
// (the decoder's), and the steps that rule takes (the conversion's); the two
// give back the definition's own steps.
cal::Rule PlusRuleOf(const TPlusRepeat& def, const TPlusSteps& steps, DayNumber first);
TPlusSteps PlusStepsOfRule(const cal::Rule& rule);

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
std::optional<TPlusRepeatsHead> PlusReadRepeatsHead(const TPlusRecordWalk& walk, ByteCursor& in);

// Adds the entries of the occurrences of a decoded repeating appointment in
// the state's range, filed as stored and each pointing to `note`; once the
// table is full the rest are counted as skipped.
void PlusExpandRepeat(TPlusReadState& state, const cal::RepeatingAppointment& item, const TPlusStoredItem& stored,
                      NoteRef note);
// The occurrence after `current`; NoDay when there is none.
DayNumber PlusNextOccurrence(const TPlusSteps& steps, DayNumber current);
DayNumber PlusSkipExceptions(const TPlusSteps& steps, std::span<const DayNumber> exceptions, DayNumber current);
// The first occurrence not before `from` that stepping from the occurrence
// `current` reaches (exception dates aside), found without stepping over
// the ones before it; `current` when it is not before `from`.
DayNumber PlusFirstOccurrenceFrom(const TPlusSteps& steps, DayNumber current, DayNumber from);
// The occurrences from the occurrence `current` to `limit`, both included,
// that are no exception dates: what a walk over them would count.
int PlusCountOccurrences(const TPlusSteps& steps, std::span<const DayNumber> exceptions, DayNumber current,
                         DayNumber limit);

}  // namespace ovw
