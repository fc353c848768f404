#pragma once
// Calendar arithmetic shared by the repeat walks of the readers: months and
// years as running numbers, the day a repeat falls on in a given month or
// year, and counts of such days over a span. With these a walk reaches the
// first occurrence in the range, and counts what a full table leaves out,
// without stepping from occurrence to occurrence.

#include "converter/support/dates.h"

namespace ovw::repeats {

// The last day a DayNumber names as a date (31 December 2078); a step past
// it gives NoDay, which ends every walk.
DayNumber LastDate();

// Months counted as year * 12 + month - 1.
int MonthIndex(DayNumber n);
int YearOf(DayNumber n);
int DayOfMonth(DayNumber n);

// Day `day` of the month with that index; NoDay when the month has no such
// day or lies outside the years a DayNumber covers.
DayNumber DayInMonth(int monthIndex, int day);

// The months from index `first` to `last`, both included, that have a day
// `day` (1 to 31).
int MonthsHavingDay(int first, int last, int day);

// Where stepping one year at a time from `current` lands in `year`: the
// same month and day, except that a step from 29 February runs into
// 1 March, where the later steps stay. `current` itself for its own year.
DayNumber YearlyDayIn(DayNumber current, int year);

// The last day of the lattice first + k * step (k >= 0) before `from`;
// `first` when none lies between them.
DayNumber LatticeDayBefore(DayNumber first, int step, DayNumber from);

}  // namespace ovw::repeats
