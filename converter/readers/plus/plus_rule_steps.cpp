// The steps of an OV+ repeating appointment: its rule as steps, its first
// occurrence, the occurrence after another, and the jumps and counts that
// reach a range or count what a full table leaves out without stepping.
#include <algorithm>

#include "common/text.h"
#include "converter/readers/plus/plus_internal.h"
#include "converter/readers/repeats/repeat_calendar.h"

namespace ovw {

namespace {

// ShiftDate for a whole number of days, without the month arithmetic.
DayNumber ShiftDays(DayNumber n, long days) {
    if (n == NoDay) return NoDay;
    long result = static_cast<long>(n) + days;
    return result < 0 || result > repeats::LastDate() ? NoDay : static_cast<DayNumber>(result);
}

using repeats::DayOfMonth;

}  // namespace

TPlusSteps PlusStepsOf(const TPlusRepeat& def) {
    TPlusSteps s;
    if (def.monthOfYear != kPlusNotGiven) s.years = 1;
    else if (def.dayOrWeek != kPlusNotGiven) s.months = 1;
    else if (def.weekday != kPlusNotGiven) s.days = 7;
    else s.days = 1;
    s.weekdayRuled =
        def.weekday != kPlusNotGiven && (def.monthOfYear != kPlusNotGiven || def.dayOrWeek != kPlusNotGiven);
    // A week outside 1..5 (0, or the 255 of a yearly definition without a
    // week) would land the weekday rule outside its month.
    s.week = std::clamp<int>(def.dayOrWeek, 1, kPlusLastRuledWeek);
    s.weekday = def.weekday;
    return s;
}

TPlusSteps PlusStepsOfRule(const cal::Rule& rule) {
    TPlusSteps s;
    switch (rule.frequency) {
    case cal::Frequency::Daily: s.days = 1; break;
    case cal::Frequency::Weekly: s.days = 7; break;
    case cal::Frequency::EveryTwoWeeks: s.days = 14; break;
    case cal::Frequency::MonthlyOnDay: s.months = 1; break;
    case cal::Frequency::MonthlyOnWeekday:
        s.months = 1;
        s.weekdayRuled = true;
        break;
    case cal::Frequency::YearlyOnDate: s.years = 1; break;
    case cal::Frequency::YearlyOnWeekday:
        s.years = 1;
        s.weekdayRuled = true;
        break;
    }
    s.week = rule.week == cal::kLastWeek ? kPlusLastRuledWeek : rule.week;
    s.weekday = rule.weekday;
    return s;
}

namespace {

// The given week's weekday in the month of the day n (the last such weekday
// when the month has no such week).
DayNumber WeekdayOfMonth(const TPlusSteps& steps, DayNumber n) {
    DMY d = DayToDMY(n);
    DayNumber first = DMYToDay(1, d.month, d.year);
    int s = (steps.week - 1) * 7 + DaysToWeekday(Weekday(first), steps.weekday);
    if (s >= MonthDays(d.month, d.year)) s -= 7;
    return ShiftDays(first, s);
}

}  // namespace

DayNumber PlusNextOccurrence(const TPlusSteps& steps, DayNumber current) {
    if (current == NoDay) return NoDay;
    DayNumber next = NoDay;
    if (steps.weekdayRuled) {
        // Only the month matters to a weekday rule: step from the month's
        // first day, so that a day the next month or year lacks (29
        // February) cannot carry the rule into the month after it.
        DMY c = DayToDMY(current);
        next = ShiftDate(DMYToDay(1, c.month, c.year), 0, steps.months, steps.years);
        if (next != NoDay) next = WeekdayOfMonth(steps, next);
    } else if (steps.months == 0 && steps.years == 0) {
        next = ShiftDays(current, steps.days);
    } else {
        next = ShiftDate(current, steps.days, steps.months, steps.years);
        // The month was too short for the day.
        if (steps.months == 1 && next != NoDay && DayOfMonth(next) != DayOfMonth(current))
            next = ShiftDate(current, 0, 2, 0);
    }
    // Every step must move on, so that every walk over occurrences ends.
    if (next != NoDay && next <= current) return NoDay;
    return next;
}

DayNumber PlusSkipExceptions(const TPlusSteps& steps, std::span<const DayNumber> exceptions, DayNumber current) {
    bool found = true;
    while (found && current != NoDay) {
        found = false;
        for (DayNumber e : exceptions) {
            if (e == current) {
                found = true;
                current = PlusNextOccurrence(steps, current);
            }
        }
    }
    return current;
}

DayNumber PlusFirstOccurrence(const TPlusRepeat& def, const TPlusSteps& steps) {
    DayNumber current = def.firstDay;
    if (steps.weekdayRuled && current != NoDay) {
        // The first occurrence is the rule's day in the first date's month,
        // or in the next period when that day lies before the first date.
        DayNumber ruled = WeekdayOfMonth(steps, current);
        return ruled >= current ? ruled : PlusNextOccurrence(steps, ruled);
    }
    if (def.weekday != kPlusNotGiven) return ShiftDays(current, DaysToWeekday(Weekday(current), def.weekday));
    return current;
}

namespace {

// The kinds of steps, as far as the arithmetic over them differs.
enum class Shape { Days, Monthly, Yearly, MonthlyWeekday, YearlyWeekday, Other };

Shape ShapeOf(const TPlusSteps& steps) {
    const bool onlyMonths = steps.months == 1 && steps.days == 0 && steps.years == 0;
    const bool onlyYears = steps.years == 1 && steps.days == 0 && steps.months == 0;
    if (steps.weekdayRuled) return onlyMonths ? Shape::MonthlyWeekday : onlyYears ? Shape::YearlyWeekday : Shape::Other;
    if (steps.months == 0 && steps.years == 0 && steps.days > 0) return Shape::Days;
    return onlyMonths ? Shape::Monthly : onlyYears ? Shape::Yearly : Shape::Other;
}

// The weekday rule's occurrence in the rule's month of `year`.
DayNumber WeekdayOfMonthIn(const TPlusSteps& steps, int month, int year) {
    DayNumber first = DMYToDay(1, month, year);
    return first == NoDay ? NoDay : WeekdayOfMonth(steps, first);
}

// An occurrence before `from` (`current` at the latest) that stepping from
// `current` passes, about one step before `from`.
DayNumber OccurrenceBefore(const TPlusSteps& steps, DayNumber current, DayNumber from) {
    const int month = repeats::MonthIndex(from) - 1;
    const int year = repeats::YearOf(from) - 1;
    switch (ShapeOf(steps)) {
    case Shape::Days: return repeats::LatticeDayBefore(current, steps.days, from);
    case Shape::Monthly: {
        // Stepping meets every month that has the day, and only those.
        const int d0 = DayOfMonth(current);
        if (month <= repeats::MonthIndex(current)) break;
        int m = month;
        while (repeats::DayInMonth(m, d0) == NoDay) --m;
        return repeats::DayInMonth(m, d0);
    }
    case Shape::Yearly:
        if (year <= repeats::YearOf(current)) break;
        return repeats::YearlyDayIn(current, year);
    case Shape::MonthlyWeekday:
        if (month <= repeats::MonthIndex(current)) break;
        return WeekdayOfMonth(steps, repeats::DayInMonth(month, 1));
    case Shape::YearlyWeekday:
        if (year <= repeats::YearOf(current)) break;
        return WeekdayOfMonthIn(steps, DayToDMY(current).month, year);
    case Shape::Other: break;
    }
    return current;
}

// Whether stepping from `current` meets the day `d` (not before `current`).
bool MeetsDay(const TPlusSteps& steps, DayNumber current, DayNumber d) {
    switch (ShapeOf(steps)) {
    case Shape::Days: return (d - current) % steps.days == 0;
    case Shape::Monthly: return DayOfMonth(d) == DayOfMonth(current);
    case Shape::Yearly: return d == repeats::YearlyDayIn(current, repeats::YearOf(d));
    case Shape::MonthlyWeekday: return d == WeekdayOfMonth(steps, d);
    case Shape::YearlyWeekday: return DayToDMY(d).month == DayToDMY(current).month && d == WeekdayOfMonth(steps, d);
    case Shape::Other: break;
    }
    for (DayNumber n = current; n != NoDay && n <= d; n = PlusNextOccurrence(steps, n))
        if (n == d) return true;
    return false;
}

// The days stepping from `current` meets up to `limit`, both included,
// exception dates or not.
int CountSteps(const TPlusSteps& steps, DayNumber current, DayNumber limit) {
    const int lastMonth = repeats::MonthIndex(limit);
    const int lastYear = repeats::YearOf(limit);
    auto lessOneIfAfterLimit = [limit](int n, DayNumber inLast) {
        return inLast != NoDay && inLast > limit ? n - 1 : n;
    };
    switch (ShapeOf(steps)) {
    case Shape::Days: return (limit - current) / steps.days + 1;
    case Shape::Monthly: {
        const int d0 = DayOfMonth(current);
        return lessOneIfAfterLimit(repeats::MonthsHavingDay(repeats::MonthIndex(current), lastMonth, d0),
                                   repeats::DayInMonth(lastMonth, d0));
    }
    case Shape::Yearly:
        return lessOneIfAfterLimit(lastYear - repeats::YearOf(current) + 1, repeats::YearlyDayIn(current, lastYear));
    case Shape::MonthlyWeekday:
        return lessOneIfAfterLimit(lastMonth - repeats::MonthIndex(current) + 1,
                                   WeekdayOfMonth(steps, repeats::DayInMonth(lastMonth, 1)));
    case Shape::YearlyWeekday:
        return lessOneIfAfterLimit(lastYear - repeats::YearOf(current) + 1,
                                   WeekdayOfMonthIn(steps, DayToDMY(current).month, lastYear));
    case Shape::Other: break;
    }
    int n = 0;
    for (DayNumber d = current; d != NoDay && d <= limit; d = PlusNextOccurrence(steps, d)) ++n;
    return n;
}

}  // namespace

DayNumber PlusFirstOccurrenceFrom(const TPlusSteps& steps, DayNumber current, DayNumber from) {
    if (current == NoDay || current >= from) return current;
    // No date lies past the last one: the steps run into NoDay first.
    if (from > repeats::LastDate()) return NoDay;
    current = OccurrenceBefore(steps, current, from);
    while (current != NoDay && current < from) current = PlusNextOccurrence(steps, current);
    return current;
}

int PlusCountOccurrences(const TPlusSteps& steps, std::span<const DayNumber> exceptions, DayNumber current,
                         DayNumber limit) {
    limit = std::min(limit, repeats::LastDate());
    if (current == NoDay || current > limit) return 0;
    int count = CountSteps(steps, current, limit);
    std::vector<DayNumber> met;
    for (DayNumber e : exceptions)
        if (e >= current && e <= limit && std::find(met.begin(), met.end(), e) == met.end() &&
            MeetsDay(steps, current, e))
            met.push_back(e);
    return count - static_cast<int>(met.size());
}

}  // namespace ovw
