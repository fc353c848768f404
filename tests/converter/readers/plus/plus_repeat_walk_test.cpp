// The Plus reader's repeat walk over a decoded rule jumps to the range and
// counts what a full table leaves out. It must give exactly what stepping
// from the first occurrence gives: the same occurrences and the same skipped
// count. The plain stepping walk is kept here as the reference; it steps with
// the reader's single step and exception skip, which are tested on their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/files.h"
#include "converter/readers/plus/plus_internal.h"
#include "converter/readers/plus/plus_reader.h"

namespace ovw {
namespace {

constexpr std::uint8_t kNone = 0xFF;

struct Walk {
    std::vector<std::uint32_t> occurrences;  // packed, as the entries carry them
    int skipped = 0;
    bool operator==(const Walk&) const = default;
};

void PrintTo(const Walk& w, std::ostream* out) {
    *out << w.occurrences.size() << " occurrences";
    for (std::size_t i = 0; i < w.occurrences.size() && i < 12; ++i) {
        PackedParts p = UnpackDateTime(w.occurrences[i]);
        *out << " " << p.month << "/" << p.day << "/" << p.year;
    }
    *out << (w.occurrences.size() > 12 ? " ..." : "") << ", skipped " << w.skipped;
}

std::uint32_t Packed(DayNumber n) {
    DMY d = DayToDMY(n);
    return PackDateTime(d.year, d.month, d.day, 9, 0, 56);
}

// The first occurrence, then one step at a time up to the range and through it.
Walk ReferenceWalk(const TPlusRepeat& def, DayNumber start, DayNumber end, int room) {
    TPlusSteps steps = PlusStepsOf(def);
    DayNumber current = def.firstDay;
    if (steps.weekdayRuled) {
        DMY d = DayToDMY(current);
        DayNumber first = DMYToDay(1, d.month, d.year);
        int s = (steps.week - 1) * 7 + DaysToWeekday(Weekday(first), steps.weekday);
        if (s >= MonthDays(d.month, d.year)) s -= 7;
        DayNumber ruled = static_cast<DayNumber>(first + s);
        current = ruled >= current ? ruled : PlusNextOccurrence(steps, ruled);
    } else if (def.weekday != kNone) {
        current = static_cast<DayNumber>(current + DaysToWeekday(Weekday(current), def.weekday));
    }
    while (current != NoDay && current < start) current = PlusNextOccurrence(steps, current);
    auto settle = [&](DayNumber d) {
        d = PlusSkipExceptions(steps, def.Exceptions, d);
        return d != NoDay && d > def.lastDay ? NoDay : d;
    };
    Walk w;
    for (current = settle(current); current != NoDay && current <= end;
         current = settle(PlusNextOccurrence(steps, current))) {
        if (room > 0) {
            w.occurrences.push_back(Packed(current));
            --room;
        } else {
            ++w.skipped;
        }
    }
    return w;
}

Walk ReaderWalk(const TPlusRepeat& def, DayNumber start, DayNumber end, int room) {
    TPlusReadState state(DateRange {start, end});
    for (int i = room; i < kMaxEntries; ++i) state.filler->add(TApptEntry {});
    // The definition as the decoder hands it on, its rule made into steps
    // again by the conversion.
    const TPlusSteps steps = PlusStepsOf(def);
    cal::RepeatingAppointment item;
    TPlusStoredItem stored;
    stored.hour = static_cast<std::uint8_t>(def.startHour);
    stored.seconds = kTimedSecond;
    item.rule = PlusRuleOf(def, steps, PlusFirstOccurrence(def, steps));
    PlusExpandRepeat(state, item, stored, NoNote);
    Walk w;
    for (int i = kMaxEntries - room + 1; i <= state.filler->entries(); ++i)
        w.occurrences.push_back(state.table->entry(i).DateTime);
    w.skipped = state.filler->skipped();
    return w;
}

struct Kind {
    const char* name;
    std::uint8_t monthOfYear, dayOrWeek, weekday;
};

std::string Text(DayNumber n) { return n == NoDay ? "none" : DayToPicture("mm/dd/yyyy", n); }

TEST(PlusRepeatWalkTest, JumpsAndCountsGiveWhatSteppingGives) {
    const Kind kinds[] = {
        {"daily", kNone, kNone, kNone},
        {"weekly on Monday", kNone, kNone, 1},
        {"monthly on the first date's day", kNone, 31, kNone},
        {"yearly on the first date's day", 2, kNone, kNone},
        {"second Tuesday of every month", kNone, 2, 2},
        {"fifth Friday of every month", kNone, 5, 5},
        {"first Sunday of March every year", 3, 1, 0},
        {"fifth Saturday of February every year", 2, 5, 6},
    };
    // The first dates as the reader computes them; the kinds' day bytes only
    // shape the steps here.
    const DayNumber firsts[] = {
        DMYToDay(1, 1, 1900),  DMYToDay(31, 1, 1995),  DMYToDay(30, 1, 1995),  DMYToDay(29, 1, 1995),
        DMYToDay(29, 2, 1992), DMYToDay(28, 2, 1995),  DMYToDay(31, 3, 1995),  DMYToDay(10, 1, 1995),
        DMYToDay(29, 2, 1996), DMYToDay(31, 12, 1989), DMYToDay(31, 10, 2077), DMYToDay(25, 12, 2078),
    };
    const DayNumber lasts[] = {NoDay, DMYToDay(31, 12, 1999), DMYToDay(15, 3, 1996)};
    struct Range {
        DayNumber start, end;
    };
    const Range ranges[] = {
        {DMYToDay(1, 1, 1990), DMYToDay(31, 12, 1999)},
        {DMYToDay(1, 1, 1995), DMYToDay(31, 12, 1995)},
        {DMYToDay(29, 2, 1996), DMYToDay(1, 3, 1997)},
        {DMYToDay(31, 1, 1995), DMYToDay(31, 1, 1995)},
        {DMYToDay(15, 3, 1995), DMYToDay(28, 2, 1997)},
        {DMYToDay(2, 2, 1990), DMYToDay(30, 4, 1996)},
        {DMYToDay(1, 1, 1900), DMYToDay(31, 12, 1900)},
        {DMYToDay(1, 1, 2030), DMYToDay(31, 12, 2078)},
        {DMYToDay(1, 6, 1998), NoDay},  // no upper bound
        {NoDay, NoDay},                 // a start that did not parse
    };
    const int rooms[] = {kMaxEntries, 5, 1, 0};
    int compared = 0;
    for (const Kind& k : kinds)
        for (DayNumber first : firsts)
            for (DayNumber last : lasts)
                for (const Range& r : ranges) {
                    if (first > r.end || last < r.start) continue;  // the reader does not expand these
                    TPlusRepeat def;
                    def.monthOfYear = k.monthOfYear;
                    def.dayOrWeek = k.dayOrWeek;
                    def.weekday = k.weekday;
                    def.firstDay = first;
                    def.lastDay = last;
                    def.startHour = 9;
                    // Exception dates inside the range: on an occurrence or
                    // not, some of them twice.
                    for (DayNumber d : {r.start, static_cast<DayNumber>(r.start + 7),
                                        static_cast<DayNumber>(r.start + 7), static_cast<DayNumber>(r.start + 40),
                                        DMYToDay(1, 3, 1997), DMYToDay(31, 3, 1996), DMYToDay(9, 1, 1995), r.end})
                        if (d >= r.start && d <= r.end) def.Exceptions.push_back(d);
                    for (int room : rooms) {
                        ++compared;
                        EXPECT_EQ(ReaderWalk(def, r.start, r.end, room), ReferenceWalk(def, r.start, r.end, room))
                            << k.name << " first " << Text(first) << " last " << Text(last) << " range "
                            << Text(r.start) << " to " << Text(r.end) << " room " << room;
                    }
                }
    EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace ovw
