#pragma once
// The Classic reader's state and steps, for its decoder, the tests and the
// fuzz target; the conversion run needs only classic_reader.h.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "converter/appt/appt_table.h"
#include "converter/formats/classic_format.h"
#include "converter/support/dates.h"

namespace ovw {

class StatusSink;
class InputFile;
class MappedInput;

struct TClassicReadState {
    std::string fileName;
    DateRange range;
    TablePtr table;
    std::unique_ptr<TableFiller> filler;
    std::string waitPrompt;
};

// Why a record gives no appointment: its date is no valid date, or its slot
// names a time past 23:30, which the packed time cannot hold.
enum class ClassicFault : std::uint8_t { None, Date, Slot };

// One record as an appointment, before any range is applied.
struct TClassicAppt {
    int year = 0;  // full year
    int month = 0;
    int day = 0;
    // Any year a record spells, to 2155; kNoRangeDay for an invalid date.
    RangeDay date = kNoRangeDay;
    int slot = 0;
    ClassicFault fault = ClassicFault::None;
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::uint8_t kind = kfUntimed;
    std::uint8_t duration = kClassicDayQuarters;  // quarter hours
    std::string_view text;                        // at most 26 characters, inside the record
};

// Fresh state for a run over the given range: the wait prompt, an empty
// table and its counters.
void ClassicPrepare(TClassicReadState& state, DateRange range);
// The run over an open source: its records decoded over the range and
// expanded into the table. ReadClassicCalendar maps the file, the fuzz target
// hands in a stream over memory.
void ClassicReadRecords(TClassicReadState& state, InputFile& source, StatusSink& sink);
void ClassicReadRecords(TClassicReadState& state, MappedInput& source, StatusSink& sink);
// The appointment of one record, or its fault; none when the record is cut
// short. Its text points into the record.
std::optional<TClassicAppt> ClassicDecodeRecord(std::span<const std::uint8_t> record);

// A record's year byte, month and day as one number that orders valid dates
// as the calendar does; an invalid date gets a number too, so a number inside
// the range only says the record may be in it. Most records of a long
// calendar are ruled out on their three date bytes, without any day
// arithmetic.
constexpr std::uint32_t ClassicDateKey(std::uint8_t yearByte, std::uint8_t month, std::uint8_t day) {
    return std::uint32_t {yearByte} << 16 | std::uint32_t {month} << 8 | day;
}

}  // namespace ovw
