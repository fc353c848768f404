// The 2.0 reader's table: single appointments, to-do items, the run's lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/status.h"
#include "common/text.h"
#include "tests/converter/readers/v2/v2_fixture.h"

namespace ovw::test {
namespace {

using ReaderTest = V2Calendar;

// A run writes the banner, the reading line and the sorting line even when the table cannot be
// opened. kRepeats comes between the last two once a repeating row is met, and errors of opening
// stand before the banner.
const std::string kBanner = "OVWCnvt 1.00: Orvella DOS 2.x to Orvella Windows Calendar Conversion Utility";
const std::string kReading = "OVWCnvt 1.00: CALendar Appointments being read ....";
const std::string kRepeats = "OVWCnvt 1.00: CALendar Repeats being processed ....";
const std::string kSorting = "OVWCnvt 1.00: CALendar Appointments being sorted ....";

TEST_F(ReaderTest, AppointmentTimesKindsAndDurations) {
    struct Case {
        const char* row;
        std::uint8_t kind;
        std::uint8_t duration;
        const char* stamp;
    };
    // Durations are whole quarter hours: 95 minutes give 6 and 14 give 0. 600 minutes would be 40
    // and are held at 31, and -15 gives 31 too. An untimed row has 1, whatever its minutes. Sixty
    // minutes carry into the hour but not into the date: 12:60 becomes 13:00, 23:60 becomes 00:00
    // of the same day. kfMark04 follows from mark=1 or value7=3, kfMark80 from value11=0.
    const Case cases[] = {
        {"time=untimed minutes=90", kfUntimed, 1, "1995-03-15 00:00:00"},
        {"time=09:30 minutes=95", kfTimed, 6, "1995-03-15 09:30:56"},
        {"time=23:45 minutes=600", kfTimed, 31, "1995-03-15 23:45:56"},
        {"time=08:00 minutes=14", kfTimed, 0, "1995-03-15 08:00:56"},
        {"time=08:00 minutes=-15", kfTimed, 31, "1995-03-15 08:00:56"},
        // Four characters do not match "HH:mm", so the time takes its defaults.
        {"time=9:30 minutes=30", kfTimed, 2, "1995-03-15 00:00:56"},
        // A text that is no time is timed at midnight; 23:60 passes as a
        // time and wraps there too.
        {"time=ab:cd minutes=30", kfTimed, 2, "1995-03-15 00:00:56"},
        {"time=23:60 minutes=30", kfTimed, 2, "1995-03-15 00:00:56"},
        {"time=12:60 minutes=30", kfTimed, 2, "1995-03-15 13:00:56"},
        {"time=08:00 minutes=30 mark=1", kfTimed | kfMark04, 2, "1995-03-15 08:00:56"},
        {"time=08:00 minutes=30 value11=0", kfTimed | kfMark80, 2, "1995-03-15 08:00:56"},
        {"time=untimed value7=3 value11=0", kfUntimed | kfMark04 | kfMark80, 1, "1995-03-15 00:00:00"},
    };
    for (const Case& c : cases) {
        auto entries = ReadOne(std::string("appointment date=03/15/1995 text=\"Dentist\" ") + c.row);
        ASSERT_EQ(entries.size(), 1u) << c.row;
        EXPECT_EQ(entries[0].Kind, c.kind) << c.row;
        EXPECT_EQ(entries[0].Duration, c.duration) << c.row;
        EXPECT_EQ(Stamp(entries[0].DateTime), c.stamp) << c.row;
        EXPECT_EQ(entries[0].Text, PadBlanks("Dentist", 65)) << c.row;
        EXPECT_EQ(entries[0].Note, NoNote) << c.row;
    }
}

// Both bounds belong to the range: 10 and 20 January stay, 9 and 21 January go, and a row without
// a date goes too.
TEST_F(ReaderTest, OnlyAppointmentsInsideTheRangeAreKept) {
    Write(R"(
appointment date=01/09/1995 time=09:00 minutes=30 text="day before start"
appointment date=01/10/1995 time=09:00 minutes=30 text="on start"
appointment date=01/20/1995 time=09:00 minutes=30 text="on end"
appointment date=01/21/1995 time=09:00 minutes=30 text="day after end"
appointment date=none time=09:00 minutes=30 text="no date"
)");
    auto table = Read("01/10/1995", "01/20/1995");
    auto entries = Entries(*table);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(TrimBlanks(entries[0].Text), "on start");
    EXPECT_EQ(TrimBlanks(entries[1].Text), "on end");
    // Rows outside the range are no skipped records.
    EXPECT_EQ(sink.waits(), 0);
    EXPECT_EQ(table->HeaderText(), "Calendar Only");
    // The header time is that of the first kept entry, 10 January, not of the first row in the
    // file.
    EXPECT_EQ(table->HeaderDateTime(), entries[0].DateTime);
}

TEST_F(ReaderTest, AnEndDateThatDoesNotParseSetsNoUpperBound) {
    // A bound that does not parse acts like a day beyond the calendar. As the end it lets 2030
    // through; as the start it leaves nothing, which the second call shows.
    auto entries = ReadOne("appointment date=06/01/2030 time=untimed text=\"far\"", "01/01/1995", "99/99/9999");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(Day(entries[0].DateTime), "2030-06-01");
    EXPECT_TRUE(ReadOne("appointment date=06/01/1995 time=untimed", "99/99/9999", "12/31/1999").empty());
}

TEST_F(ReaderTest, ToDoItemsIgnoreTheRangeAndCarryPriorityAndDaysLeft) {
    // Today is 4 July 1996; 300 days later is 30 April 1997.
    Write(R"(
todo date=03/15/1980 due=04/30/1997 priority=0 text="old, due in 300 days"
todo date=03/15/1995 due=07/04/1996 priority=1 text="due today"
todo date=03/15/2010 due=01/01/1996 priority=2 text="overdue" mark=1 value11=0
todo date=03/16/1995 due=08/01/1996 done=1 text="finished"
)");
    auto table = Read("01/01/1995", "01/31/1995");
    auto entries = Entries(*table);
    // None of the four dates lies in January 1995, yet three items are kept. The fourth is left
    // out because it is done, not because of its date.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(table->HeaderText(), "ToDo Found");
    struct Expect {
        const char* text;
        const char* stamp;
        std::uint8_t duration;
    };
    // The seconds hold twice the priority: 0, 1 and 2 give 00, 02 and 04. Duration holds the days
    // left until the due date, cut to one byte, so 300 comes out as 300 - 256 = 44. A due date in
    // the past gives 0, not a negative count.
    const Expect expected[] = {
        {"old, due in 300 days", "1980-03-15 00:00:00", 300 & 0xFF},
        {"due today", "1995-03-15 00:00:02", 0},
        {"overdue", "2010-03-15 00:00:04", 0},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(TrimBlanks(entries[i].Text), expected[i].text);
        EXPECT_EQ(Stamp(entries[i].DateTime), expected[i].stamp) << expected[i].text;
        EXPECT_EQ(entries[i].Duration, expected[i].duration) << expected[i].text;
        // The mark bits never reach a to-do entry.
        EXPECT_EQ(entries[i].Kind, kfToDo) << expected[i].text;
    }
    EXPECT_EQ(entries[0].Duration, 44);
}

// A row of another kind does not end the reading: the appointment after the two is still found.
TEST_F(ReaderTest, RowsOfOtherKindsArePassedOver) {
    Write(R"(
row kind=3 date=01/05/1995 time=09:00 text="kind three"
row kind=-1 date=01/05/1995 text="kind minus one"
appointment date=01/05/1995 time=untimed text="kept"
)");
    auto entries = Entries(*Read());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(TrimBlanks(entries[0].Text), "kept");
}

TEST_F(ReaderTest, AnEmptyTableGivesTheLinesAndNoEntries) {
    Write("# nothing in this calendar");
    auto table = Read();
    EXPECT_EQ(table->Count(), 0);
    EXPECT_EQ(table->HeaderText(), "Calendar Only");
    EXPECT_EQ(sink.lines(), (std::vector<std::string> {kBanner, kReading, kSorting}));
}

TEST_F(ReaderTest, TheEntryPastTheLimitIsSkippedAndReported) {
    std::string rows;
    // 846 appointments are one more than the table holds, and the to-do item after them finds it
    // full too, which makes the 2 in the warning. i % 9 keeps the day at 1 to 9, so the fixed zero
    // before it gives two digits.
    for (int i = 0; i < 846; ++i)
        rows += "appointment date=01/0" + std::to_string(1 + i % 9) + "/1995 time=09:00 minutes=30 text=\"r\"\n";
    rows += "todo date=01/01/1995 due=none text=\"one more\"\n";
    Write(rows);
    auto table = Read();
    EXPECT_EQ(table->Count(), 845);
    // The skipped to-do item does not count for the header text.
    EXPECT_EQ(table->HeaderText(), "Calendar Only");
    const auto& lines = sink.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "  *** Warning: Appointment Limit Exceeded.   2 Appointment Records Skipped!");
    EXPECT_EQ(lines.back(), ReaderWaitPrompt());
    EXPECT_EQ(sink.waits(), 1);
}

TEST_F(ReaderTest, ConvertingTwiceGivesTheSameTableAndLines) {
    Write(R"(
appointment date=01/05/1995 time=09:00 minutes=30 text="one" note=MISSING
repeat date=01/02/1995 last=01/20/1995 every=weekly time=10:00 minutes=60 text="weekly"
todo date=01/03/1995 due=none text="call"
)");
    auto first = Read("01/01/1995", "01/31/1995");
    // This must be a copy, because sink is replaced before the second run.
    std::vector<std::string> firstLines = sink.lines();
    sink = CaptureSink {};
    auto second = Read("01/01/1995", "01/31/1995");
    EXPECT_EQ(sink.lines(), firstLines);
    // The stop of notes after a missing file lasts for one run, so the second conversion looks for
    // the file again.
    EXPECT_EQ(sink.waits(), 1);  // the missing note's warning, again
    ASSERT_EQ(first->Count(), second->Count());
    // The loop begins at 0, one below the first entry number, so the slot before the entries is
    // compared as well.
    for (int i = 0; i <= first->Count(); ++i) EXPECT_EQ(first->slot(i), second->slot(i)) << "slot " << i;
    EXPECT_EQ(firstLines[1], kReading);
    // One appointment, the weekly repeat on 2, 9 and 16 January (the 23rd is past its last date)
    // and the to-do item make five.
    EXPECT_EQ(first->Count(), 5);
}

// The file holds a good row inside the range, so a count of 0 shows that the table was refused and
// not just empty. The refusal does not end the run: its lines come first, then the usual ones, and
// the caller still gets a table.
TEST_F(ReaderTest, ATableOfAnotherSortOrderIsRefusedWithItsLines) {
    Write("sortorder code=74\nappointment date=01/05/1995 time=09:00 text=\"hidden\"");
    auto table = Read();
    EXPECT_EQ(table->Count(), 0);
    EXPECT_EQ(sink.lines(), (std::vector<std::string> {
                                "  *** ERROR! - " + db + "'s Sort Order Not = OVCONV2 Defaults",
                                "      Change Sort Order in OVSETUP",
                                "",
                                ">>> Error: 13 Opening OV2 Appointment File - " + db,
                                "    13: the table's sort order is not the accepted one",
                                "  *** ERROR! - OVCONV2 Aborted",
                                "",
                                kBanner,
                                kReading,
                                kSorting,
                            }));
}

TEST_F(ReaderTest, DamagedAndMissingTablesGiveAnEmptyTable) {
    struct Case {
        const char* what;
        const char* bytes;  // null: no file at all
        std::vector<std::string> firstLines;
    };
    const Case cases[] = {
        {"missing", nullptr, {"  *** ERROR! - " + db + " Not Found or Invalid Calendar File Specified.", ""}},
        {"not a table",
         "Dear Sir, this is a letter.",
         {">>> Error: 3 Opening OV2 Appointment File - " + db, "    3: not a table of this format",
          "  *** ERROR! - OVCONV2 Aborted", ""}},
    };
    for (const Case& c : cases) {
        // Each case starts with no file, so their order does not matter, and remove does not fail
        // when there is none. The stream below closes at the end of its statement, so the bytes
        // are on disk before Read.
        std::filesystem::remove(db);
        if (c.bytes) std::ofstream(db, std::ios::binary) << c.bytes;
        sink = CaptureSink {};
        auto table = Read();
        EXPECT_EQ(table->Count(), 0) << c.what;
        EXPECT_EQ(table->HeaderText(), "Calendar Only") << c.what;
        std::vector<std::string> expected = c.firstLines;
        expected.insert(expected.end(), {kBanner, kReading, kSorting});
        EXPECT_EQ(sink.lines(), expected) << c.what;
    }
}

TEST_F(ReaderTest, TheTableIsSortedAndTheRepeatLineWrittenOnce) {
    Write(R"(
appointment date=01/20/1995 time=09:00 minutes=30 text="late"
repeat date=01/10/1995 last=01/11/1995 every=daily time=08:00 minutes=30 text="daily"
repeat date=01/05/1995 last=01/05/1995 every=daily time=07:00 minutes=30 text="once"
appointment date=01/01/1995 time=untimed text="early"
)");
    auto entries = Entries(*Read());
    std::vector<std::string> days;
    for (const auto& e : entries) days.push_back(Day(e.DateTime));
    // The file has the days in the order 20, 10, 11, 5 and 1, so a table left in file order could
    // not pass.
    EXPECT_EQ(days, (std::vector<std::string> {"1995-01-01", "1995-01-05", "1995-01-10", "1995-01-11", "1995-01-20"}));
    EXPECT_EQ(sink.lines(), (std::vector<std::string> {kBanner, kReading, kRepeats, kSorting}));
}

}  // namespace
}  // namespace ovw::test
