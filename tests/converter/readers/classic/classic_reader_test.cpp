/*
 * Checks how a classic calendar file becomes an appointment table and which lines are printed on
 * the way. A test encodes records to bytes, writes them to CAL.APP in a temporary directory, reads
 * that file for a date range and compares the table and the captured lines. The date filter test
 * goes one level lower: it calls ClassicPrepare and then ClassicReadRecords on a state of its own,
 * so that a stream and a mapping can run over the same bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "common/files.h"
#include "common/mapped_input.h"
#include "common/text.h"
#include "converter/readers/classic/classic_internal.h"
#include "converter/readers/classic/classic_reader.h"
#include "converter/support/clock.h"
#include "tests/support/capture_sink.h"
#include "tests/support/temp_dir.h"
#include "tools/samplegen/classic_file.h"

namespace ovw {
namespace {

using samples::ClassicRecord;

// Lines are compared whole, so one blank more or less in the output fails a test. Warnings about
// invalid records stand between these two.
const std::string kBanner = "OVWCnvt 1.00: Orvella DOS 1.x to Orvella Windows Calendar Conversion Utility";
const std::string kSorting = "OVWCnvt 1.00: CALendar Appointments being sorted ....";

class ClassicReaderTest : public ::testing::Test {
protected:
    // The stream is a temporary, closed at the end of its statement, so the reader opens a
    // complete file. The name is fixed: a second call in a test replaces the first file.
    std::string WriteFile(const std::vector<std::uint8_t>& bytes) {
        std::string path = dir_.file("CAL.APP");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    TablePtr Read(const std::vector<ClassicRecord>& records, const char* from = "01/01/1995",
                  const char* to = "12/31/1995") {
        return ReadClassicCalendar(WriteFile(samples::EncodeClassicFile(records)), from, to, sink_);
    }
    test::TempDir dir_;
    test::CaptureSink sink_;
};

TEST_F(ClassicReaderTest, EmptyFileGivesAnEmptyTableAndTheTwoLines) {
    TablePtr t = Read({});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Count(), 0);
    EXPECT_EQ(sink_.lines(), (std::vector<std::string> {kBanner, kSorting}));
}

TEST_F(ClassicReaderTest, SlotsBecomeTimesKindsAndDurations) {
    struct Case {
        int slot;
        int hour, minute, second;
        std::uint8_t kind;
        int duration;
    };
    // From slot 1 on, the time is 8:00 plus half an hour a slot: slot 32 gives 8:00 + 31 * 30
    // minutes = 23:30, the last that fits in the day. Timed entries carry 56 in their seconds, the
    // untimed slot 0 carries 0.
    const Case cases[] = {
        {0, 0, 0, 0, kfUntimed, 1}, {1, 8, 0, 56, kfTimed, 2},    {2, 8, 30, 56, kfTimed, 2},
        {3, 9, 0, 56, kfTimed, 2},  {32, 23, 30, 56, kfTimed, 2},
    };
    for (const Case& c : cases) {
        TablePtr t = Read({{1995, 7, 4, c.slot, "Text"}});
        ASSERT_EQ(t->Count(), 1) << c.slot;
        TApptEntry e = t->entry(1);
        PackedParts p = UnpackDateTime(e.DateTime);
        EXPECT_EQ(p.year * 10000 + p.month * 100 + p.day, 19950704);
        EXPECT_EQ(p.hour, c.hour) << c.slot;
        EXPECT_EQ(p.minute, c.minute) << c.slot;
        EXPECT_EQ(p.second, c.second) << c.slot;
        EXPECT_EQ(e.Kind, c.kind) << c.slot;
        EXPECT_EQ(e.Duration, c.duration) << c.slot;
        EXPECT_EQ(e.Note, NoNote);
        EXPECT_EQ(e.Text, PadBlanks("Text", 65));
        EXPECT_EQ(t->HeaderDateTime(), e.DateTime);
    }
}

TEST_F(ClassicReaderTest, KeepsTheRangeWithBothEndsAndDropsInvalidRecords) {
    // The first four records step over both ends of the range by one day. Slot 33 would be 8:00 +
    // 32 * 30 minutes = 24:00, which is how the warning spells it.
    TablePtr t = Read({
        {1994, 12, 31, 0, "before"},
        {1995, 1, 1, 0, "first day"},
        {1995, 12, 31, 0, "last day"},
        {1996, 1, 1, 0, "after"},
        {1995, 13, 1, 0, "month 13"},
        {1995, 4, 31, 0, "31 April"},
        {1995, 6, 1, 33, "slot 33"},
    });
    ASSERT_EQ(t->Count(), 2);
    EXPECT_EQ(TrimBlanks(t->entry(1).Text), "first day");
    EXPECT_EQ(TrimBlanks(t->entry(2).Text), "last day");
    // The records out of the range go without a word (month 13 of 1995
    // comes after its last date); the ones in it that no output can take
    // are counted and named, and nothing counts as skipped at the table's
    // limit.
    EXPECT_EQ(sink_.lines(), (std::vector<std::string> {
                                 kBanner,
                                 "  *** Warning: Appointments with an Invalid Date.   1 Appointment Records Skipped!",
                                 "      04/31/1995 day   31 April",
                                 "  *** Warning: Appointments with an Invalid Time.   1 Appointment Records Skipped!",
                                 "      06/01/1995 24:00 slot 33",
                                 kSorting,
                             }));
}

TEST_F(ClassicReaderTest, TextsAreCutToTheRecordAndPadded) {
    ClassicRecord longest {1995, 3, 1, 0, std::string(26, 'L')};
    ClassicRecord overlong {1995, 3, 2, 0, std::string(26, 'O')};
    overlong.textLength = 200;  // points past the record
    ClassicRecord empty {1995, 3, 3, 0, ""};
    TablePtr t = Read({longest, overlong, empty});
    ASSERT_EQ(t->Count(), 3);
    EXPECT_EQ(t->entry(1).Text, std::string(26, 'L') + std::string(39, ' '));
    // A stored length of 200 must not carry the reader on into the next record: the text still
    // ends after its 26 letters, and 39 blanks fill it up to 65.
    EXPECT_EQ(t->entry(2).Text, std::string(26, 'O') + std::string(39, ' '));
    EXPECT_EQ(t->entry(3).Text, std::string(65, ' '));
}

TEST_F(ClassicReaderTest, AFullTableCountsTheRestAndWaits) {
    std::vector<ClassicRecord> records;
    // One record more than the 845 the table takes. Days stay within 1 to 28 and slots within 0 to
    // 32, so the limit alone can drop a record.
    for (int i = 0; i < 846; ++i) records.push_back({1995, 1 + i % 12, 1 + i % 28, i % 33, "r" + std::to_string(i)});
    TablePtr t = Read(records);
    EXPECT_EQ(t->Count(), 845);
    ASSERT_EQ(sink_.lines().size(), 4u);
    EXPECT_EQ(sink_.lines()[2], "  *** Warning: Appointment Limit Exceeded.   1 Appointment Records Skipped!");
    EXPECT_EQ(sink_.lines()[3], ReaderWaitPrompt());
    EXPECT_EQ(sink_.waits(), 1);
    // Records are taken in file order, so the 846th, r845, is the one left out. The table is
    // sorted by now, so each place is searched for it.
    for (int i = 1; i <= 845; ++i) EXPECT_NE(TrimBlanks(t->entry(i).Text), "r845");
}

TEST_F(ClassicReaderTest, AShortLastPieceIsIgnoredWithAWarning) {
    auto bytes = samples::EncodeClassicFile({{1995, 5, 5, 0, "whole"}, {1995, 5, 6, 0, "cut"}});
    bytes.resize(31 + 10);
    TablePtr t = ReadClassicCalendar(WriteFile(bytes), "01/01/1995", "12/31/1995", sink_);
    EXPECT_EQ(t->Count(), 1);
    ASSERT_EQ(sink_.lines().size(), 3u);
    EXPECT_EQ(sink_.lines()[1], "  *** Warning: Calendar File Ends in a Partial Record of 10 Bytes; it was Ignored.");
}

TEST_F(ClassicReaderTest, AMissingFileIsReportedAndGivesAnEmptyTable) {
    std::string missing = dir_.file("NOPE.APP");
    TablePtr t = ReadClassicCalendar(missing, "01/01/1995", "12/31/1995", sink_);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Count(), 0);
    // Stops here when lines are lacking, as the indexes below would run past the end. The error
    // and a blank line come before the banner, and the table is empty but not null.
    ASSERT_GE(sink_.lines().size(), 3u);
    EXPECT_EQ(sink_.lines()[0], "  *** ERROR! - " + missing + " Not Found or Invalid Calendar File Specified.");
    EXPECT_EQ(sink_.lines()[1], "");
    EXPECT_EQ(sink_.lines()[2], kBanner);
}

// The reader rules records out on their date bytes before it decodes them.
// Whatever the range, it must keep exactly the records a full decode of
// every record keeps, in file order, through a stream and through a mapping.
TEST_F(ClassicReaderTest, TheDateByteFilterKeepsWhatAFullDecodeKeeps) {
    // Year bytes at and past the ends of the calendar and around the ranges
    // below, months and days at and past their ends.
    const int yearBytes[] = {0, 1, 94, 95, 96, 100, 177, 178, 179, 255};
    const int months[] = {0, 1, 2, 3, 4, 5, 12, 13, 255};
    const int days[] = {0, 1, 5, 28, 29, 30, 31, 32};
    std::vector<std::uint8_t> bytes;
    // The index here is also the record's number in the file and in its text, so an entry "r17"
    // leads back to dates[17].
    std::vector<std::array<int, 3>> dates;
    for (int y : yearBytes)
        for (int m : months)
            for (int d : days) {
                // The slot stays within 0 to 32, so a record can be refused for its date alone and
                // no time warning mixes in.
                ClassicRecord r {1900 + y, m, d, static_cast<int>(dates.size() % 33),
                                 "r" + std::to_string(dates.size())};
                auto one = samples::EncodeClassicRecord(r);
                bytes.insert(bytes.end(), one.begin(), one.end());
                dates.push_back({y, m, d});
            }
    std::string path = WriteFile(bytes);

    struct Range {
        const char* name;
        RangeDay first, last;
    };
    const Range ranges[] = {
        {"a year", DMYToDay(1, 1, 1995), DMYToDay(31, 12, 1995)},
        {"one day", DMYToDay(5, 5, 1995), DMYToDay(5, 5, 1995)},
        {"over 29 Feb, common year", DMYToDay(28, 2, 1995), DMYToDay(1, 3, 1995)},
        {"over 29 Feb, leap year", DMYToDay(28, 2, 1996), DMYToDay(1, 3, 1996)},
        {"over 29 Feb 1900", DMYToDay(28, 2, 1900), DMYToDay(1, 3, 1900)},
        {"over 29 Feb 2000", DMYToDay(28, 2, 2000), DMYToDay(1, 3, 2000)},
        {"over 31 April", DMYToDay(30, 4, 1995), DMYToDay(1, 5, 1995)},
        {"over the new year", DMYToDay(31, 12, 1994), DMYToDay(1, 1, 1995)},
        {"first days", DMYToDay(1, 1, 1900), DMYToDay(2, 1, 1900)},
        {"last days", DMYToDay(30, 12, 2078), DMYToDay(31, 12, 2078)},
        {"every day", DMYToDay(1, 1, 1900), DMYToDay(31, 12, 2078)},
        {"start after end", DMYToDay(1, 3, 1995), DMYToDay(1, 2, 1995)},
        {"past 2078", RangeDayOfDate(1, 1, 2079), RangeDayOfDate(31, 12, 2155)},
        {"no start day", kNoRangeDay, DMYToDay(31, 12, 1995)},
        {"no end day", DMYToDay(1, 1, 1996), kNoRangeDay},
        {"from day 0", 0, kNoRangeDay},
    };
    // An invalid date lies in a range when its fields, as stored, lie
    // between the range's first and last date; a range from day 0 has no
    // first date.
    auto spelledIn = [](const Range& range, const std::array<int, 3>& ymd) {
        // Arrays compare by year, then month, then day, so dates that don't exist still have a
        // place. From 28 February to 1 March 1995 the grid has five of them: 29, 30, 31 and 32
        // February and day 0 of March.
        const std::array<int, 3> date {1900 + ymd[0], ymd[1], ymd[2]};
        auto fields = [](RangeDay n) {
            DMY d = DateOfRangeDay(n);
            return std::array<int, 3> {d.year, d.month, d.day};
        };
        if (range.first == kNoRangeDay) return false;
        if (range.first != 0 && date < fields(range.first)) return false;
        return range.last == kNoRangeDay || date <= fields(range.last);
    };
    for (const Range& range : ranges) {
        std::vector<std::string> expected;
        int invalid = 0;
        for (std::size_t i = 0; i < dates.size(); ++i) {
            // This is the full decode the filter is held against. A date with a day number is kept
            // when that lies in the range; one without is only counted, if it is spelled inside
            // the range.
            RangeDay n = RangeDayOfDate(dates[i][2], dates[i][1], 1900 + dates[i][0]);
            if (n == kNoRangeDay) invalid += spelledIn(range, dates[i]);
            else if (range.first != kNoRangeDay && n >= range.first && n <= range.last)
                expected.push_back("r" + std::to_string(i));
        }
        // A full table would drop records and spoil the comparison. The grid has 10 * 9 * 8 = 720
        // records, so the limit is out of reach unless the lists above grow.
        ASSERT_LE(expected.size(), 845u) << range.name;
        // The texts of the entries, in the order they were added, and the
        // count of the invalid dates' warning.
        auto keptThrough = [&](auto& source) {
            // Each source gets a fresh state, which needs its range before the reading starts.
            // Nothing sorts the table here, so the entries can be compared with the expected ones
            // as a sequence.
            TClassicReadState state;
            ClassicPrepare(state, DateRange {range.first, range.last});
            test::CaptureSink sink;
            ClassicReadRecords(state, source, sink);
            std::vector<std::string> texts;
            for (int i = 1; i <= state.filler->entries(); ++i) texts.push_back(TrimBlanks(state.table->entry(i).Text));
            const std::string warning = invalid == 0 ? std::string()
                                                     : "  *** Warning: Appointments with an Invalid Date. " +
                                                           RightAligned(invalid, 3) + " Appointment Records Skipped!";
            EXPECT_EQ(sink.lines().empty() ? std::string() : sink.lines()[0], warning) << range.name;
            return texts;
        };
        InputFile stream(path);
        EXPECT_EQ(keptThrough(stream), expected) << range.name << ", streamed";
        MappedInput mapping(path, kClassicRecordSize);
        EXPECT_EQ(keptThrough(mapping), expected) << range.name << ", mapped";
    }
}

TEST_F(ClassicReaderTest, AFileOfManyMappedWindowsKeepsEveryRecordOnce) {
    // 300,000 records (9.3 MB) span several mapped windows; every 500th is
    // in the range, and the file ends in a piece of 7 bytes.
    std::vector<std::uint8_t> bytes;
    // 300,000 / 500 = 600 records fall in 1995, fewer than the table's 845, so the limit plays no
    // part.
    const int total = 300000;
    bytes.reserve(total * kClassicRecordSize + 7);
    for (int i = 0; i < total; ++i) {
        ClassicRecord r {i % 500 == 0 ? 1995 : 1994, 1 + i % 12, 1 + i % 28, 0, std::to_string(i)};
        auto one = samples::EncodeClassicRecord(r);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    bytes.insert(bytes.end(), 7, 95);
    TablePtr t = ReadClassicCalendar(WriteFile(bytes), "01/01/1995", "12/31/1995", sink_);
    ASSERT_EQ(t->Count(), total / 500);
    std::vector<int> kept;
    for (int i = 1; i <= t->Count(); ++i) kept.push_back(std::stoi(TrimBlanks(t->entry(i).Text)));
    // The table is in date order, so the record numbers are sorted before the check for 0, 500,
    // 1000 and so on. A record lost or read twice where two windows meet would break that
    // sequence.
    std::sort(kept.begin(), kept.end());
    for (int i = 0; i < total / 500; ++i) ASSERT_EQ(kept[i], i * 500);
    ASSERT_EQ(sink_.lines().size(), 3u);
    EXPECT_EQ(sink_.lines()[1], "  *** Warning: Calendar File Ends in a Partial Record of 7 Bytes; it was Ignored.");
}

}  // namespace
}  // namespace ovw
