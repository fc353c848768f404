// The steps of a 2.0 repeating row: its candidate dates, walked, skipped
// to and counted without a walk.
#include <algorithm>

#include "converter/readers/repeats/repeat_calendar.h"
#include "converter/readers/v2/v2_internal.h"

namespace ovw {
namespace {

// The rules' kinds of steps, as far as the arithmetic over them differs.
enum class Shape { Days, Monthly, SameWeekday, Yearly, Other };

Shape ShapeOf(const TOv2Rule& rule) {
    if (rule.Months == 0 && rule.Years == 0 && rule.Days > 0) return Shape::Days;
    if (rule.Days == 0 && rule.Years == 0 && rule.Months == 1)
        return rule.SameWeekday ? Shape::SameWeekday : Shape::Monthly;
    if (rule.Days == 0 && rule.Months == 0 && rule.Years == 1 && !rule.SameWeekday) return Shape::Yearly;
    return Shape::Other;
}

// The same-weekday rule's candidate in the month with that index: the
// rule's weekday in the week of the month of the first date, or a week
// earlier (no occurrence) when the month has no such day.
TOv2Candidate RuleDayInMonth(const TOv2Rule& rule, int monthIndex) {
    const DayNumber monthStart = repeats::DayInMonth(monthIndex, 1);
    const int gap = DaysToWeekday(Weekday(monthStart), rule.TargetWeekday);
    const int week = (rule.StartDayOfMonth - 1) / 7;
    int offset = 7 * week + gap;
    bool ok = true;
    if (MonthDays(monthIndex % 12 + 1, monthIndex / 12) <= offset) {
        ok = false;
        offset -= 7;
    }
    return {ShiftDate(monthStart, offset, 0, 0), ok};
}

// A candidate before `from` (the first date at the latest) that stepping
// from the first date passes, one step's period or so before `from`.
TOv2Candidate CandidateBefore(const TOv2Rule& rule, DayNumber from) {
    const DayNumber first = rule.FirstDay;
    switch (ShapeOf(rule)) {
    case Shape::Days: return {repeats::LatticeDayBefore(first, rule.Days, from), true};
    case Shape::SameWeekday: {
        const int month = repeats::MonthIndex(from) - 1;
        if (month <= repeats::MonthIndex(first)) break;
        return RuleDayInMonth(rule, month);
    }
    case Shape::Monthly: {
        // Stepping meets every month that has the first date's day, and only those.
        const int d0 = repeats::DayOfMonth(first);
        int month = repeats::MonthIndex(from) - 1;
        if (month <= repeats::MonthIndex(first)) break;
        while (repeats::DayInMonth(month, d0) == NoDay) --month;
        return {repeats::DayInMonth(month, d0), true};
    }
    case Shape::Yearly: {
        const int year = repeats::YearOf(from) - 1;
        if (year <= repeats::YearOf(first)) break;
        return {repeats::YearlyDayIn(first, year), true};
    }
    case Shape::Other: break;
    }
    return {first, true};
}

}  // namespace

TOv2Rule Ov2RuleOf(const cal::Rule& rule) {
    TOv2Rule r;
    r.FirstDay = DayNumberOf(rule.first);
    switch (rule.frequency) {
    case cal::Frequency::Daily: r.Days = 1; break;
    case cal::Frequency::Weekly: r.Days = 7; break;
    case cal::Frequency::EveryTwoWeeks: r.Days = 14; break;
    case cal::Frequency::MonthlyOnDay: r.Months = 1; break;
    case cal::Frequency::MonthlyOnWeekday:
        r.Months = 1;
        r.SameWeekday = true;
        break;
    // No 2.0 code is a yearly weekday rule; a step of a year at least ends.
    case cal::Frequency::YearlyOnDate:
    case cal::Frequency::YearlyOnWeekday: r.Years = 1; break;
    }
    r.TargetWeekday = rule.weekday;
    r.StartDayOfMonth = rule.monthDay;
    return r;
}

TOv2Candidate Ov2StepCandidate(const TOv2Rule& rule, DayNumber current) {
    if (current == NoDay) return {NoDay, true};
    const int d0 = repeats::DayOfMonth(current);
    DayNumber next = ShiftDate(current, rule.Days, rule.Months, rule.Years);
    if (rule.Months != 0 && next != NoDay && repeats::DayOfMonth(next) != d0) {
        // The month has no such day: the same-weekday rule only needs a day
        // of the next month; the plain monthly rule leaves that month out.
        next =
            rule.SameWeekday ? ShiftDateClamped(current, 1, rule.Years) : ShiftDate(current, rule.Days, 2, rule.Years);
    }
    if (!rule.SameWeekday || next == NoDay) return {next, true};
    return RuleDayInMonth(rule, repeats::MonthIndex(next));
}

TOv2Candidate Ov2FirstCandidateFrom(const TOv2Rule& rule, DayNumber from) {
    TOv2Candidate c {rule.FirstDay, true};
    if (c.Day == NoDay || c.Day >= from) return c;
    // No date lies past the last one: the steps run into NoDay first.
    if (from > repeats::LastDate()) return {NoDay, true};
    c = CandidateBefore(rule, from);
    while (c.Day < from) c = Ov2StepCandidate(rule, c.Day);
    return c;
}

int Ov2CountCandidates(const TOv2Rule& rule, DayNumber current, DayNumber limit) {
    limit = std::min(limit, repeats::LastDate());
    if (current == NoDay || current > limit) return 0;
    switch (ShapeOf(rule)) {
    case Shape::Days: return (limit - current) / rule.Days + 1;
    case Shape::SameWeekday: {
        // One candidate in every month.
        const int last = repeats::MonthIndex(limit);
        int n = last - repeats::MonthIndex(current) + 1;
        return RuleDayInMonth(rule, last).Day > limit ? n - 1 : n;
    }
    case Shape::Monthly: {
        const int d0 = repeats::DayOfMonth(current);
        const int last = repeats::MonthIndex(limit);
        int n = repeats::MonthsHavingDay(repeats::MonthIndex(current), last, d0);
        const DayNumber inLast = repeats::DayInMonth(last, d0);
        return inLast != NoDay && inLast > limit ? n - 1 : n;
    }
    case Shape::Yearly: {
        const int last = repeats::YearOf(limit);
        int n = last - repeats::YearOf(current) + 1;
        return repeats::YearlyDayIn(current, last) > limit ? n - 1 : n;
    }
    case Shape::Other: break;
    }
    int n = 0;
    for (DayNumber d = current; d != NoDay && d <= limit; d = Ov2StepCandidate(rule, d).Day) ++n;
    return n;
}

}  // namespace ovw
