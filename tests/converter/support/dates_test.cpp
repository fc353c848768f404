/*
 * Checks the date and clock helpers by comparing their results with known values. A calendar date
 * becomes a count of days from 1 January 1900, which the tests turn back into a date, shift, or
 * read and write as text through a picture. A wider count used for ranges goes on to the year
 * 9999, and clock times are held as seconds since midnight. Special "no day" and "no time" values
 * stand for input that cannot be converted. The fixture fixes today's date around each test,
 * because pictures fill missing parts from it.
 */
#include <gtest/gtest.h>

#include "converter/support/clock.h"
#include "converter/support/dates.h"

namespace ovw {
namespace {

class DatesTest : public ::testing::Test {
protected:
    // The defaults expected further down come from this date: a picture without a year gives 1996.
    void SetUp() override { SetFixedToday({1996, 7, 4}); }
    // The fixed date outlives the fixture object, so it has to be cleared or later tests in the
    // process would still see it.
    void TearDown() override { ClearFixedToday(); }
};

TEST_F(DatesTest, DayNumbersOfKnownDates) {
    struct Case {
        int d, m, y;
        DayNumber n;
    };
    const Case cases[] = {
        {1, 1, 1900, 0},      {1, 3, 1900, 59},     {28, 2, 1900, 58},   {29, 2, 1900, NoDay},
        {29, 2, 2000, 36583}, {1, 1, 1995, 34698},  {4, 7, 95, 34882},   {31, 12, 2078, 65378},
        {1, 1, 2079, NoDay},  {31, 4, 1995, NoDay}, {0, 1, 1995, NoDay}, {1, 13, 1995, NoDay},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DMYToDay(c.d, c.m, c.y), c.n) << c.d << "." << c.m << "." << c.y;
        // Rows expecting NoDay are refused dates, so they have no date to convert back to.
        if (c.n != NoDay) {
            DMY back = DayToDMY(c.n);
            EXPECT_EQ(back.day, c.d);
            EXPECT_EQ(back.month, c.m);
            // The row with year 95 comes back as 1995, so the year has to be widened before
            // comparing.
            EXPECT_EQ(back.year, WidenYear(c.y));
        }
    }
    DMY none = DayToDMY(NoDay);
    EXPECT_EQ(none.day + none.month + none.year, 0);
}

TEST_F(DatesTest, EveryDayRoundTripsAndCountsOnByOne) {
    // Runs on across months and years without a reset, so a gap or a repeated number anywhere
    // shows up. MonthDays sets the inner limit and is thereby checked too.
    DayNumber expected = 0;
    for (int y = 1900; y <= 2078; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= MonthDays(m, y); ++d) {
                // Stops at the first mismatch, since one slip would make the following days fail
                // as well.
                ASSERT_EQ(DMYToDay(d, m, y), expected) << d << "." << m << "." << y;
                DMY back = DayToDMY(expected);
                ASSERT_TRUE(back.day == d && back.month == m && back.year == y) << expected;
                ++expected;
            }
}

// A range's days count on from the DayNumbers past 2078, and stand for no
// day where the DayNumbers do.
TEST_F(DatesTest, RangeDaysReachPastTheDayNumbers) {
    for (int y = 1900; y <= 2078; y += 7) {
        EXPECT_EQ(RangeDayOfDate(1, 3, y), DMYToDay(1, 3, y)) << y;
        EXPECT_EQ(DayNumberOf(RangeDayOfDate(1, 3, y)), DMYToDay(1, 3, y)) << y;
    }
    // The last DayNumber is 65378, so the range count gives 65379 here, where DMYToDay gives
    // NoDay.
    EXPECT_EQ(RangeDayOfDate(1, 1, 2079), DMYToDay(31, 12, 2078) + 1);
    struct Case {
        int day, month, year;
    };
    // 2100 is no leap year, 2400 is; the last day of the last year.
    const Case dates[] = {{28, 2, 2100}, {1, 3, 2100}, {29, 2, 2400}, {31, 12, 9999}, {6, 6, 2079}};
    for (const Case& c : dates) {
        const RangeDay n = RangeDayOfDate(c.day, c.month, c.year);
        ASSERT_NE(n, kNoRangeDay) << c.year;
        const DMY back = DateOfRangeDay(n);
        EXPECT_TRUE(back.day == c.day && back.month == c.month && back.year == c.year) << n;
        // Below NoDay the number passes through unchanged; from NoDay upwards it has no DayNumber
        // and becomes NoDay.
        EXPECT_EQ(DayNumberOf(n), n < NoDay ? n : NoDay) << c.year;
    }
    EXPECT_EQ(RangeDayOfDate(1, 3, 2100) - RangeDayOfDate(28, 2, 2100), 1);
    for (const Case& c : {Case {29, 2, 2100}, Case {31, 12, 1899}, Case {1, 1, 10000}, Case {0, 1, 1995}})
        EXPECT_EQ(RangeDayOfDate(c.day, c.month, c.year), kNoRangeDay) << c.day << "." << c.month << "." << c.year;
    EXPECT_EQ(RangeDayOf(NoDay), kNoRangeDay);
    EXPECT_EQ(DayNumberOf(kNoRangeDay), NoDay);
    // The month comes first, so 13 is refused as a month. Each end is read on its own: a bad start
    // leaves the end usable.
    const DateRange bad = ParseRange("13/01/1995", "12/31/1995");
    EXPECT_EQ(bad.start, kNoRangeDay);
    EXPECT_EQ(bad.end, DMYToDay(31, 12, 1995));
}

TEST_F(DatesTest, LeapYearsAndWeekdays) {
    EXPECT_FALSE(LeapYear(1900));
    EXPECT_TRUE(LeapYear(2000));
    EXPECT_TRUE(LeapYear(1996));
    // Divisible by 400 like 2000, yet expected to be a common year, so the plain 400-year rule
    // would fail here.
    EXPECT_FALSE(LeapYear(4000));
    EXPECT_EQ(MonthDays(2, 96), 29);
    EXPECT_EQ(MonthDays(13, 1995), 0);
    EXPECT_EQ(Weekday(0), 1);                     // Monday
    // Day 34699 is 7 * 4957, a whole number of weeks after day 0, so it is a Monday as well.
    EXPECT_EQ(Weekday(DMYToDay(2, 1, 1995)), 1);  // Monday
    EXPECT_EQ(Weekday(DMYToDay(4, 7, 1995)), 2);  // Tuesday
}

TEST_F(DatesTest, ShiftingByMonthsKeepsOrClampsTheExtraDays) {
    DayNumber jan31 = DMYToDay(31, 1, 1995);
    // The arguments after the day are days, months and years. 31 February is three days past the
    // 28th, so the result runs over to 3 March; the clamped form below stops at the month's end.
    EXPECT_EQ(ShiftDate(jan31, 0, 1, 0), DMYToDay(3, 3, 1995));
    EXPECT_EQ(ShiftDateClamped(jan31, 1, 0), DMYToDay(28, 2, 1995));
    EXPECT_EQ(ShiftDateClamped(DMYToDay(31, 1, 1996), 1, 0), DMYToDay(29, 2, 1996));
    EXPECT_EQ(ShiftDate(DMYToDay(15, 12, 1995), 0, 1, 0), DMYToDay(15, 1, 1996));
    EXPECT_EQ(ShiftDate(DMYToDay(15, 1, 1996), 0, -1, 0), DMYToDay(15, 12, 1995));
    EXPECT_EQ(ShiftDate(DMYToDay(1, 1, 1995), 10, 0, 1), DMYToDay(11, 1, 1996));
    EXPECT_EQ(ShiftDate(NoDay, 1, 0, 0), NoDay);
    // The result would be 1 January 2079, one day past the last DayNumber.
    EXPECT_EQ(ShiftDate(DMYToDay(1, 12, 2078), 0, 1, 0), NoDay);
}

TEST_F(DatesTest, ReadingDatePictures) {
    struct Case {
        const char* picture;
        const char* text;
        DayNumber n;
    };
    // The text that is too short gives 1 July 1996: the day defaults to 1, the month and year to
    // those of the fixed today. Blanks may stand for leading zeros, but a bad month or letters
    // give NoDay.
    const Case cases[] = {
        {"mm/dd/yyyy", "07/04/1995", DMYToDay(4, 7, 1995)},
        {"mm/dd/yyyy", " 7/ 4/1995", DMYToDay(4, 7, 1995)},
        {"mm/dd/yyyy", "1/1/1995", DMYToDay(1, 7, 1996)},  // shorter than the picture: defaults
        {"mm/dd/yyyy", "13/01/1995", NoDay},
        {"mm/dd/yyyy", "ab/01/1995", NoDay},
        {"mm/dd/yy", "07/04/95", DMYToDay(4, 7, 1995)},
        {"dd.mm.yyyy", "04.07.1995", DMYToDay(4, 7, 1995)},
        {"mm/dd", "12/25", DMYToDay(25, 12, 1996)},  // no year letters: the current year
    };
    for (const Case& c : cases) EXPECT_EQ(PictureToDay(c.picture, c.text), c.n) << c.picture << " " << c.text;
    EXPECT_EQ(PictureToDMY("mm/dd/yyyy", "12/31/1999").date.year, 1999);
}

TEST_F(DatesTest, WritingDatePictures) {
    EXPECT_EQ(DMYToPicture("mm/dd/yyyy", 4, 7, 1995), "07/04/1995");
    // Capital letters pad with blanks where small ones pad with zeros.
    EXPECT_EQ(DMYToPicture("MM/DD/YYYY", 4, 7, 1995), " 7/ 4/1995");
    EXPECT_EQ(DMYToPicture("mm/dd/yy", 4, 7, 95), "07/04/95");
    // No day leaves the separators and blanks out the digits, keeping the picture's width.
    EXPECT_EQ(DayToPicture("mm/dd/yyyy", NoDay), "  /  /    ");
    EXPECT_EQ(DayToPicture("mm/dd/yyyy", DMYToDay(31, 12, 1999)), "12/31/1999");
    EXPECT_EQ(DayToPicture("mm/dd/yyyy", TodayNumber()), "07/04/1996");
}

TEST_F(DatesTest, ClockTimesAndTimePictures) {
    struct Case {
        const char* picture;
        const char* text;
        ClockTime t;
    };
    // With a mark, 12a is hour 0 and 12p stays 12, while 01:15p becomes 13:15. Hour 0 with an "a"
    // is refused.
    const Case cases[] = {
        {"hh:mm", "09:30", 9 * 3600 + 30 * 60},
        {"hh:mm:ss", "23:59:59", 86399},
        {"hh:mmt ", "12:00a ", 0},
        {"hh:mmt ", "12:00p ", 12 * 3600},
        {"hh:mmt ", "00:00a ", NoTime},
        {"hh:mmt ", "00:30p ", 12 * 3600 + 30 * 60},  // every hour below 12 moves to the afternoon
        {"hh:mmt ", "12:00a  x", NoTime},             // other length: hour 0, and the mark still counts
        {"hh:mmt ", "1:00p", NoTime},                 // too short to reach the mark: hour 0 without one
        {"hh:mmt ", "01:15p ", 13 * 3600 + 15 * 60},
        {"hh:mmt ", "01:15x ", NoTime},
        {"hh:mm", "24:00", NoTime},
        {"hh:mm", "1x:00", NoTime},
        {"hh:mmte", "10:00pM", 22 * 3600},
        {"hh:mmte", "10:00pX", NoTime},
    };
    for (const Case& c : cases) EXPECT_EQ(PictureToClock(c.picture, c.text), c.t) << c.picture << " " << c.text;
    // Hours past midnight wrap round: 90000 seconds less a day of 86400 leaves 3600.
    EXPECT_EQ(HMSToClock(25, 0, 0), 3600);
    HMS hms = ClockToHMS(3723);
    // Packs the three parts into one number: 3723 seconds are 1:02:03, hence 10203.
    EXPECT_EQ(hms.hours * 10000 + hms.minutes * 100 + hms.seconds, 10203);
    EXPECT_TRUE(TimeOk(23, 60, 60));
    EXPECT_FALSE(TimeOk(24, 0, 0));
}

TEST_F(DatesTest, DayOfYearAndMonthNames) {
    EXPECT_EQ(DayOfYear(1995, 1, 1), 1);
    EXPECT_EQ(DayOfYear(1995, 3, 1), 60);
    // The leap day counts: six months of 182 days plus 4 make 186.
    EXPECT_EQ(DayOfYear(1996, 7, 4), 186);
    EXPECT_EQ(DayOfYear(1996, 12, 31), 366);
    EXPECT_EQ(MonthName(7), "July");
    EXPECT_EQ(MonthName(0), "");
}

}  // namespace
}  // namespace ovw
