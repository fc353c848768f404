#pragma once
// Calendar dates as day numbers since 1 January 1900 and clock times as
// seconds since midnight, read from and written to text through pictures
// such as "mm/dd/yyyy" or "hh:mm".

#include <cstdint>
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

// The picture of the range's dates as the front ends hand them to a run and
// a run to its reader.
constexpr std::string_view kRangePicture = "mm/dd/yyyy";
DayNumber TodayNumber();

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
