#pragma once
// Builds OV+ calendar files from a readable description, for the samples,
// the tests, the benchmark and the fuzz seeds. The description format is
// documented in docs/plus.md.
//
// A calendar is a list of days (the day's text, its note, its timed items
// with their notes) and the repeating appointments (their kind, span,
// times, text, exception dates and note). Note numbers and the sizes inside
// every record are worked out by the encoder; the override fields let a test
// write the damaged or unusual files that a reader must survive.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace ovw::samples {

struct PlusDate {
    int year = 1995;  // full year; the file keeps year - 1900
    int month = 1;
    int day = 1;
};

// A note block: 8 bytes of header, then the text. `blockLength` >= 0 writes
// that length word instead of the block's real length (the text is still
// written whole).
struct PlusNote {
    std::string text;
    int blockLength = -1;
};

struct PlusTimedItem {
    int hour = 9, minute = 0;
    int endHour = -1, endMinute = 0;  // endHour < 0: no end time
    std::string text;
    std::optional<std::string> note;  // numbered by the encoder
    int noteNumber = -1;              // >= 0: written as is (note is then ignored)
    int secondNumber = -1;            // >= 0: flag 0x01 and this number
};

struct PlusDay {
    PlusDate date;
    std::string text;
    bool mark = false;                // the 0x40 mark byte
    std::optional<std::string> note;  // the day text's note (number 2)
    int noteWord = -1;                // >= 0: the day note word as is
    std::vector<PlusTimedItem> items;
    // When not empty, these blocks are written as the notes part instead of
    // the ones the encoder would make.
    std::vector<PlusNote> blocks;
    std::optional<std::uint32_t> recordLength;  // the record's length field as is
};

enum class PlusRepeatKind { Daily, Weekly, MonthlyDay, MonthlyWeekday, YearlyDay, YearlyWeekday };

struct PlusRepeat {
    PlusRepeatKind kind = PlusRepeatKind::Daily;
    int month = 0;    // yearly kinds
    int day = -1;     // MonthlyDay, YearlyDay (-1: the first date's day)
    int week = 1;     // weekday kinds: 1..5
    int weekday = 0;  // Weekly and weekday kinds: 0 = Sunday .. 6 = Saturday
    PlusDate first;
    std::optional<PlusDate> last;  // none: never ends
    int startHour = 9, startMinute = 0, endHour = 9, endMinute = 0;
    std::string text;
    bool extra = false;
    std::vector<PlusDate> exceptions;
    std::optional<std::string> note;  // numbered by the encoder
    int noteNumber = -1;              // >= 0: written as is
    // Raw bytes 8, 9 and 10 when >= 0, in place of the kind's own.
    int rawMonth = -1, rawDayOrWeek = -1, rawWeekday = -1;
};

struct PlusCalendar {
    std::vector<PlusDay> days;
    bool repeatsRecord = true;  // false: the file ends after the day records
    std::vector<PlusRepeat> repeats;
    std::vector<PlusNote> extraRepeatNotes;  // written after the numbered ones
    int definitionsSize = -1;                // >= 0: the W word as is
};

// The 4-byte length (the data's size + 4 unless given) and the data.
std::vector<std::uint8_t> EncodePlusRecord(const std::vector<std::uint8_t>& data,
                                           std::optional<std::uint32_t> lengthField = std::nullopt);
std::vector<std::uint8_t> EncodePlusDayRecord(const PlusDay& day);
std::vector<std::uint8_t> EncodePlusRepeatsRecord(const PlusCalendar& calendar);
std::vector<std::uint8_t> EncodePlusFile(const PlusCalendar& calendar);

// Parses a description; throws std::runtime_error naming the line at fault.
PlusCalendar ParsePlusDescription(std::istream& in);

}  // namespace ovw::samples
