// The repeat walk of the 2.0 reader jumps to the range and counts what a
// full table leaves out. It must give exactly what stepping from the first
// date one candidate at a time gives: the same occurrences and the same
// Skipped count. The plain stepping walk is kept here as the reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/readers/v2/v2_internal.h"
#include "converter/readers/v2/v2_reader.h"

namespace ovw {
namespace {

// Occurrences as the entries carry them: packed dates (the packed year
// wraps every 128 years, which no range here spans).
struct Walk {
    std::vector<std::uint32_t> occurrences;
    int skipped = 0;
    bool operator==(const Walk&) const = default;
};

struct Step {
    int days, months, years;
    bool sameWeekday;
};

std::string Text(DayNumber n) { return n == NoDay ? "none" : DayToPicture("mm/dd/yyyy", n); }

void PrintTo(const Walk& w, std::ostream* out) {
    *out << w.occurrences.size() << " occurrences";
    for (std::size_t i = 0; i < w.occurrences.size() && i < 12; ++i) {
        PackedParts p = UnpackDateTime(w.occurrences[i]);
        *out << " " << p.month << "/" << p.day << "/" << p.year;
    }
    *out << (w.occurrences.size() > 12 ? " ..." : "") << ", skipped " << w.skipped;
}

// Frequency codes 1 to 6.
constexpr Step kSteps[] = {{1, 0, 0, false}, {7, 0, 0, false},  {0, 1, 0, false},
                           {0, 0, 1, false}, {14, 0, 0, false}, {0, 1, 0, true}};

// One candidate on, plainly: shift, mend a month without the day, and for
// the same-weekday rule place the day in its month.
void ReferenceStep(const Step& s, int targetWeekday, int startDayOfMonth, DayNumber& current, bool& ok) {
    const int d0 = DayToDMY(current).day;
    DayNumber next = ShiftDate(current, s.days, s.months, s.years);
    if (s.months != 0 && next != NoDay && DayToDMY(next).day != d0)
        next = s.sameWeekday ? ShiftDateClamped(current, 1, s.years) : ShiftDate(current, s.days, 2, s.years);
    current = next;
    if (!s.sameWeekday || next == NoDay) return;
    DMY at = DayToDMY(next);
    DayNumber monthStart = DMYToDay(1, at.month, at.year);
    int offset = 7 * ((startDayOfMonth - 1) / 7) + DaysToWeekday(Weekday(monthStart), targetWeekday);
    if (MonthDays(at.month, at.year) <= offset) {
        ok = false;
        offset -= 7;
    }
    current = ShiftDate(monthStart, offset, 0, 0);
}

// The walk stepped from the first date, with room for `room` more entries.
Walk ReferenceWalk(int code, DayNumber first, DayNumber last, DayNumber start, DayNumber end, int room) {
    const Step& s = kSteps[code - 1];
    const int weekday = Weekday(first), dayOfMonth = DayToDMY(first).day;
    Walk w;
    DayNumber current = first;
    bool ok = true;
    while (current < start) {
        ok = true;
        ReferenceStep(s, weekday, dayOfMonth, current, ok);
    }
    while (current != NoDay && current <= end && current <= last) {
        if (room > 0 && ok) {
            DMY d = DayToDMY(current);
            w.occurrences.push_back(PackDateTime(d.year, d.month, d.day, 0, 0, 0));
            --room;
        } else if (room == 0) {
            ++w.skipped;
        }
        ok = true;
        ReferenceStep(s, weekday, dayOfMonth, current, ok);
    }
    return w;
}

// The reader's own expansion of one row into a table that has `room` slots left.
Walk ReaderWalk(int code, DayNumber first, DayNumber last, DayNumber start, DayNumber end, int room) {
    TApptTable table;
    TableFiller filler(table);
    for (int i = room; i < kMaxEntries; ++i) filler.add(TApptEntry {});
    TOv2Repeat repeat;
    repeat.LastDay = last;
    Ov2ExpandRepeat(filler, Ov2RuleOf(*Ov2ModelRule(static_cast<std::int16_t>(code), first, last)), repeat,
                    {start, end});
    Walk w;
    for (int i = kMaxEntries - room + 1; i <= filler.entries(); ++i) w.occurrences.push_back(table.entry(i).DateTime);
    w.skipped = filler.skipped();
    return w;
}

TEST(V2RepeatWalkTest, JumpsAndCountsGiveWhatSteppingGives) {
    // Month ends, 29 February, the fifth weekday of a month, days near both
    // ends of the day numbers, and ordinary days.
    const DayNumber firsts[] = {
        DMYToDay(1, 1, 1900),   DMYToDay(31, 1, 1995),  DMYToDay(30, 1, 1995),  DMYToDay(29, 1, 1995),
        DMYToDay(29, 2, 1992),  DMYToDay(28, 2, 1995),  DMYToDay(31, 3, 1995),  DMYToDay(31, 8, 1994),
        DMYToDay(10, 1, 1995),  DMYToDay(29, 10, 1991), DMYToDay(31, 12, 1989), DMYToDay(15, 6, 1997),
        DMYToDay(31, 10, 2077), DMYToDay(25, 12, 2078),
    };
    const DayNumber lasts[] = {NoDay, DMYToDay(31, 12, 1999), DMYToDay(15, 3, 1996), DMYToDay(31, 12, 2078)};
    struct Range {
        DayNumber start, end;
    };
    const Range ranges[] = {
        {DMYToDay(1, 1, 1990), DMYToDay(31, 12, 1999)},  // the whole default range
        {DMYToDay(1, 1, 1995), DMYToDay(31, 12, 1995)},
        {DMYToDay(29, 2, 1996), DMYToDay(1, 3, 1997)},   // from and to a leap day's neighbours
        {DMYToDay(31, 1, 1995), DMYToDay(31, 1, 1995)},  // one day
        {DMYToDay(1, 1, 1900), DMYToDay(31, 12, 1900)},  // before most first dates
        {DMYToDay(1, 1, 2030), DMYToDay(31, 12, 2078)},  // after most last dates
        {DMYToDay(15, 3, 1995), DMYToDay(28, 2, 1997)},  // ends in a month without a 29th, 30th or 31st
        {DMYToDay(2, 2, 1990), DMYToDay(30, 4, 1996)},   // ends in a month without a 31st
        {DMYToDay(1, 6, 1998), NoDay},                   // no upper bound
        {NoDay, NoDay},                                  // a start that did not parse
    };
    const int rooms[] = {kMaxEntries, 5, 1, 0};
    int compared = 0;
    for (int code = 1; code <= 6; ++code)
        for (DayNumber first : firsts)
            for (DayNumber last : lasts)
                for (const Range& r : ranges) {
                    if (first > r.end || last < r.start) continue;  // the reader does not expand these
                    for (int room : rooms) {
                        ++compared;
                        EXPECT_EQ(ReaderWalk(code, first, last, r.start, r.end, room),
                                  ReferenceWalk(code, first, last, r.start, r.end, room))
                            << "code " << code << " first " << Text(first) << " last " << Text(last) << " range "
                            << Text(r.start) << " to " << Text(r.end) << " room " << room;
                    }
                }
    EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace ovw
