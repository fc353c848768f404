#pragma once
// Calendar dates as day numbers since 1 January 1900 and clock times as
// seconds since midnight, read from and written to text through pictures
// such as "mm/dd/yyyy" or "hh:mm".

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace ovw {

using DayNumber = std::uint16_t;
constexpr DayNumber NoDay = 0xFFFF;
using ClockTime = std::int32_t;
constexpr ClockTime NoTime = -1;

struct DMY {
    int day = 0;
    int month = 0;
    int year = 0;
};

struct HMS {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
};

constexpr char DateSeparator = '/';

// "January" .. "December" for 1..12; empty for any other month.
std::string_view MonthName(int month);

// Two-digit years mean 19yy.
int WidenYear(int year);

bool LeapYear(int year);
int MonthDays(int month, int year);
bool DateOk(int day, int month, int year);
DayNumber DMYToDay(int day, int month, int year);
DMY DayToDMY(DayNumber n);
DayNumber ShiftDate(DayNumber n, int days, int months, int years);
DayNumber ShiftDateClamped(DayNumber n, int months, int years);
int Weekday(DayNumber n);
// Days, 0 to 6, from weekday `from` forward to weekday `to` (0 = Sunday;
// other numbers count modulo 7).
int DaysToWeekday(int from, int to);

// Day, month and year read from text by a picture; valid is DateOk of them.
struct PictureDate {
    DMY date;
    bool valid = false;
};
PictureDate PictureToDMY(std::string_view picture, std::string_view text);
DayNumber PictureToDay(std::string_view picture, std::string_view text);
std::string DMYToPicture(std::string_view picture, int day, int month, int year);
std::string DayToPicture(std::string_view picture, DayNumber n);

// The picture of the range's dates as the window's fields show them.
constexpr std::string_view kRangePicture = "mm/dd/yyyy";
DayNumber TodayNumber();

// A day of a range, counted as a DayNumber counts (day 0 is 1 January 1900)
// but of any year up to 9999: an export may reach past 2078, the last year a
// DayNumber holds. A conversion's range keeps to its years 1990 to 1999.
using RangeDay = std::int32_t;
// No day: as a range's end no upper bound, as its start nothing is kept.
constexpr RangeDay kNoRangeDay = std::numeric_limits<RangeDay>::max();
constexpr int kLastRangeYear = 9999;
constexpr RangeDay RangeDayOf(DayNumber day) { return day == NoDay ? kNoRangeDay : RangeDay {day}; }
// The DayNumber of a range day; NoDay for one past the DayNumbers (which
// keeps a range's meaning: no upper bound at its end, nothing from its
// start).
constexpr DayNumber DayNumberOf(RangeDay day) { return day >= 0 && day < NoDay ? static_cast<DayNumber>(day) : NoDay; }
// The day of a valid date from 1900 to kLastRangeYear; kNoRangeDay for any
// other.
RangeDay RangeDayOfDate(int day, int month, int year);
// The date of a day that is not kNoRangeDay, and its weekday (0 Sunday).
DMY DateOfRangeDay(RangeDay day);
// "YYYY-MM-DD" of a day, as iCalendar, JSON and the scan's table write it.
std::string IsoDateOfRangeDay(RangeDay day);
int WeekdayOfRangeDay(RangeDay day);

// The days a run converts or exports, both ends included; one range goes
// from the front ends through the run to the decoders.
struct DateRange {
    RangeDay start = kNoRangeDay;
    RangeDay end = kNoRangeDay;
};
// The range of two date texts in kRangePicture; a text that does not parse
// gives kNoRangeDay.
DateRange ParseRange(std::string_view startText, std::string_view endText);
// Whether a date as a file spells it, valid or not (31 February, month 13),
// lies between the range's first and last date, compared field by field
// (a range from day 0 has no first date): an invalid date of a record in
// the range is a loss of the run.
bool SpelledInRange(DateRange range, int day, int month, int year);

ClockTime HMSToClock(int hours, int minutes, int seconds);
HMS ClockToHMS(ClockTime t);
bool TimeOk(int hours, int minutes, int seconds);
struct PictureTime {
    HMS time;
    bool valid = false;
};
PictureTime PictureToHMS(std::string_view picture, std::string_view text);
ClockTime PictureToClock(std::string_view picture, std::string_view text);

// 1 January is day 1 of its year.
int DayOfYear(int year, int month, int day);

}  // namespace ovw
