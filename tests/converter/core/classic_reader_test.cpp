/*
 * Runs ReadClassicCalendar end to end: the tests encode ClassicRecord values, write the bytes to a
 * real file and read it back into a table. The fixture's Read covers that path, while the tests
 * for a cut or absent file call the reader themselves. Messages go to a capturing sink, so the
 * table and the exact lines, by position, can be checked for the same run.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "converter/readers/classic/classic_reader.h"
#include "converter/support/clock.h"
#include "tests/support/capture_sink.h"
#include "tests/support/temp_dir.h"
#include "tools/samplegen/classic_file.h"

namespace ovw {
namespace {

using samples::ClassicRecord;

const std::string kBanner = "OVWCnvt 1.00: Orvella DOS 1.x to Orvella Windows Calendar Conversion Utility";
const std::string kSorting = "OVWCnvt 1.00: CALendar Appointments being sorted ....";

class ClassicReaderTest : public ::testing::Test {
protected:
    std::string WriteFile(const std::vector<std::uint8_t>& bytes) {
        std::string path = dir_.file("CAL.APP");
        // The stream is a temporary, so it is flushed and closed when this statement ends, before
        // the reader opens the path.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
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
    struct Case { int slot; int hour, minute, second; std::uint8_t kind; int duration; };
    // Slot 0 has no time of day. From slot 1 the day runs in half hours from 08:00, so slot 32 is
    // 31 steps, or 15.5 hours, later at 23:30. Timed entries also carry second 56 and a duration
    // of 2.
    const Case cases[] = {
        {0, 0, 0, 0, kfUntimed, 1}, {1, 8, 0, 56, kfTimed, 2}, {2, 8, 30, 56, kfTimed, 2},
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
    // The first four records sit on each end of the range and one day outside it. The other three
    // carry the year 1995 but a month, day or slot that cannot exist, 32 being the highest slot.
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
    EXPECT_EQ(sink_.lines().size(), 2u);  // nothing counted as skipped
}

TEST_F(ClassicReaderTest, TextsAreCutToTheRecordAndPadded) {
    ClassicRecord longest {1995, 3, 1, 0, std::string(26, 'L')};
    ClassicRecord overlong {1995, 3, 2, 0, std::string(26, 'O')};
    // Set after construction so that only the stored length is wrong: the reader must stop at the
    // 26 characters present, then pad with 39 blanks to 65.
    overlong.textLength = 200;  // points past the record
    ClassicRecord empty {1995, 3, 3, 0, ""};
    TablePtr t = Read({longest, overlong, empty});
    ASSERT_EQ(t->Count(), 3);
    EXPECT_EQ(t->entry(1).Text, std::string(26, 'L') + std::string(39, ' '));
    EXPECT_EQ(t->entry(2).Text, std::string(26, 'O') + std::string(39, ' '));
    EXPECT_EQ(t->entry(3).Text, std::string(65, ' '));
}

TEST_F(ClassicReaderTest, AFullTableCountsTheRestAndWaits) {
    std::vector<ClassicRecord> records;
    // Each record is valid and in range, since days stop at 28 and slots at 32, so only the limit
    // of 845 can drop one. That one is r845, dated 6 June, although later dates come before it:
    // the limit follows file order, not date order.
    for (int i = 0; i < 846; ++i) records.push_back({1995, 1 + i % 12, 1 + i % 28, i % 33, "r" + std::to_string(i)});
    TablePtr t = Read(records);
    EXPECT_EQ(t->Count(), 845);
    ASSERT_EQ(sink_.lines().size(), 4u);
    EXPECT_EQ(sink_.lines()[2], "  *** Warning: Appointment Limit Exceeded.   1 Appointment Records Skipped!");
    EXPECT_EQ(sink_.lines()[3], ReaderWaitPrompt());
    EXPECT_EQ(sink_.waits(), 1);
    for (int i = 1; i <= 845; ++i) EXPECT_NE(TrimBlanks(t->entry(i).Text), "r845");
}

TEST_F(ClassicReaderTest, AShortLastPieceIsIgnoredWithAWarning) {
    auto bytes = samples::EncodeClassicFile({{1995, 5, 5, 0, "whole"}, {1995, 5, 6, 0, "cut"}});
    // A record takes 31 bytes, so this keeps the first one whole and leaves 10 bytes of the
    // second, the count the warning must give.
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
    ASSERT_GE(sink_.lines().size(), 3u);
    EXPECT_EQ(sink_.lines()[0], "  *** ERROR! - " + missing + " Not Found or Invalid Calendar File Specified.");
    EXPECT_EQ(sink_.lines()[1], "");
    EXPECT_EQ(sink_.lines()[2], kBanner);
}

}  // namespace
}  // namespace ovw
