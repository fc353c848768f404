#include "converter/readers/repeats/repeat_calendar.h"

namespace ovw::repeats {
namespace {

constexpr int kFebruary = 2;

// Indexes k in [first, last] with k % 12 == month - 1 (indexes are positive).
int MonthsOfYearIn(int first, int last, int month) {
    if (first > last) return 0;
    auto upTo = [month](int index) { return (index - (month - 1) + 12) / 12; };
    return upTo(last) - upTo(first - 1);
}

// Leap years from 1 up to `year`, by the rule LeapYear follows in the years
// a DayNumber covers.
int LeapYearsUpTo(int year) { return year / 4 - year / 100 + year / 400; }

// Februaries of leap years among the month indexes [first, last].
int LeapFebruariesIn(int first, int last) {
    if (first > last) return 0;
    // The years whose February lies inside the span.
    int fromYear = first / 12 + (first % 12 > kFebruary - 1 ? 1 : 0);
    int toYear = last / 12 - (last % 12 < kFebruary - 1 ? 1 : 0);
    if (fromYear > toYear) return 0;
    return LeapYearsUpTo(toYear) - LeapYearsUpTo(fromYear - 1);
}

}  // namespace

DayNumber LastDate() {
    static const DayNumber last = DMYToDay(31, 12, 2078);
    return last;
}

int MonthIndex(DayNumber n) {
    DMY d = DayToDMY(n);
    return d.year * 12 + d.month - 1;
}

int YearOf(DayNumber n) { return DayToDMY(n).year; }

int DayOfMonth(DayNumber n) { return DayToDMY(n).day; }

DayNumber DayInMonth(int monthIndex, int day) { return DMYToDay(day, monthIndex % 12 + 1, monthIndex / 12); }

int MonthsHavingDay(int first, int last, int day) {
    if (first > last) return 0;
    int months = last - first + 1;
    if (day <= 28) return months;
    int februaries = MonthsOfYearIn(first, last, kFebruary);
    if (day == 29) return months - (februaries - LeapFebruariesIn(first, last));
    if (day == 30) return months - februaries;
    // The months of 30 days and February lack a 31st.
    int lacking = februaries;
    for (int month : {4, 6, 9, 11}) lacking += MonthsOfYearIn(first, last, month);
    return months - lacking;
}

DayNumber YearlyDayIn(DayNumber current, int year) {
    DMY d = DayToDMY(current);
    if (year == d.year) return current;
    if (d.month == kFebruary && d.day == 29) return DMYToDay(1, 3, year);
    return DMYToDay(d.day, d.month, year);
}

DayNumber LatticeDayBefore(DayNumber first, int step, DayNumber from) {
    if (step <= 0 || from <= first) return first;
    long steps = (static_cast<long>(from) - 1 - first) / step;
    return static_cast<DayNumber>(first + steps * step);
}

}  // namespace ovw::repeats
