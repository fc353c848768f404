#pragma once
// The neutral calendar model: what a DOS calendar (or a Windows edition's
// calendar file) holds, decoded but not yet shaped for any output. Decoders
// hand the items to a CalendarVisitor one by one, in the order of the
// source, so no decoder ever holds the whole calendar; each output (the
// appointment table of the .OVW conversion, the iCalendar export) consumes
// them in its own way.
//
// Texts and notes are the source's bytes as decoded (the source's code page,
// not yet converted); they are views valid only during the visitor call.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converter/support/dates.h"

namespace ovw {

class StatusSink;

namespace cal {

// Where an item stands in its source: enough to tell it from every other
// item of the same source, and the same in every decode of the same bytes.
// `record` is the record number, file offset or table row of the item's
// record; `item` counts the items of that record from 0.
struct ItemPlace {
    std::uint64_t record = 0;
    std::uint32_t item = 0;
};

// The time of day of an appointment, in minutes since midnight.
using Minutes = int;

// The marks an item carries in its source, named by the bit the Windows
// edition files each one under; the outputs keep them as they are.
struct Marks {
    bool mark04 = false;
    bool mark08 = false;
    bool mark80 = false;
};

// One appointment. An appointment without a start time is an all-day one.
// What only the .OVW conversion needs (the table's kind bits, quarter hours
// and packed seconds, the OV+ bytes as stored) is not here: each decoder
// hands that to the conversion's reading policy beside the item.
struct Appointment {
    ItemPlace place;
    // A day of any year to 9999: the decoders give the dates as stored,
    // also past 2078, the last year of the conversion's day numbers.
    RangeDay date = kNoRangeDay;
    std::optional<Minutes> start;
    // The source's own end time, when it has one.
    std::optional<Minutes> end;
    // How long a timed appointment lasts when it has no usable end: the
    // source's own length, or the length its edition files such an item
    // with. None or 0: it ends where it starts.
    std::optional<Minutes> length;
    Marks marks;
    // The text as the source shows it (a leading time word already dropped
    // where the edition drops it); trailing blanks may remain.
    std::string_view text;
    std::string_view note;  // empty: no note
    // The source names a note for the item that could not be found.
    bool noteMissing = false;
};

enum class Frequency : std::uint8_t {
    Daily,             // every day
    Weekly,            // every 7 days from the first date
    EveryTwoWeeks,     // every 14 days from the first date
    MonthlyOnDay,      // the same day of every month that has it
    MonthlyOnWeekday,  // the n-th (or last) weekday of every month
    YearlyOnDate,      // the same month and day every year
    YearlyOnWeekday,   // the n-th (or last) weekday of one month every year
};

constexpr int kLastWeek = -1;

// A repeating appointment kept as its rule.
struct Rule {
    Frequency frequency = Frequency::Daily;
    // The first true occurrence: the first date the rule gives at or after
    // the source's first date, exceptions not yet applied.
    RangeDay first = kNoRangeDay;
    // The last date the rule may give (inclusive); kNoRangeDay: no end.
    RangeDay last = kNoRangeDay;
    // For the weekday rules: week 1 to 5 of the month, or kLastWeek; and
    // the weekday, 0 Sunday to 6 Saturday.
    int week = 1;
    int weekday = 0;
    // For the monthly and yearly date rules: the day of the month; for the
    // yearly rules: the month, 1 to 12.
    int monthDay = 1;
    int month = 1;
    // Dates the rule skips (any order; dates that are no occurrence do no
    // harm).
    std::span<const DayNumber> exceptions;
};

// A repeating appointment: the appointment of its first occurrence
// (`appointment.date` equals `rule.first`) and the rule.
struct RepeatingAppointment {
    Appointment appointment;
    Rule rule;
};

// One to-do item.
struct ToDo {
    ItemPlace place;
    RangeDay date = kNoRangeDay;
    RangeDay due = kNoRangeDay;
    // The source's priority value: 0, 1 or 2 (any other value is kept).
    int priority = 0;
    // Set when the source marks the item done (the conversion leaves such
    // items out).
    bool completed = false;
    Marks marks;
    std::string_view text;
    std::string_view note;
    // The source names a note for the item that could not be found.
    bool noteMissing = false;
};

// Receives the items of one source in the source's order.
class CalendarVisitor {
public:
    virtual ~CalendarVisitor() = default;
    virtual void appointment(const Appointment& item) = 0;
    virtual void repeating(const RepeatingAppointment& item) = 0;
    virtual void toDo(const ToDo& item) = 0;
};

// Every decoder has this shape: it reads the named source, reports
// warnings on the status sink and hands every item it could read to the
// visitor. A source that cannot be opened throws FileError.
using DecoderFunction = void (*)(const std::string& fileName, CalendarVisitor& visitor, StatusSink& sink);

}  // namespace cal
}  // namespace ovw
