/*
 * Checks the appointment table from single packed values up to a full, sorted table. Entries are
 * encoded into fixed slots: slot 0 is the header and appointments count from 1. A TableFiller
 * takes entries up to the limit and counts the rest; FinishTable then sorts them, sets the header
 * and reports to the sink, so it has to come after the last add. Notes live in the table and
 * entries refer to them by NoteRef.
 */
#include <gtest/gtest.h>

#include <random>

#include "converter/appt/appt_table.h"
#include "converter/readers/reader.h"
#include "converter/support/codepage.h"
#include "tests/support/capture_sink.h"

namespace ovw {
namespace {

TEST(ApptTable, PackedDateTimeLayout) {
    // 09:30 on 4 July 1995, a timed entry of the Classic reader (second 56).
    std::uint32_t dt = PackDateTime(1995, 7, 4, 9, 30, 56);
    // The low word is the time, with seconds halved: 18432 + 960 + 28 = 19420. The high word is
    // the date, with years counted from 1980: 7680 + 224 + 4 = 7908. An even second such as 56
    // survives the halving.
    EXPECT_EQ(dt & 0xFFFF, 9u * 2048 + 30 * 32 + 28);
    EXPECT_EQ(dt >> 16, 15u * 512 + 7 * 32 + 4);
    PackedParts p = UnpackDateTime(dt);
    EXPECT_EQ(p.year, 1995);
    EXPECT_EQ(p.month, 7);
    EXPECT_EQ(p.day, 4);
    EXPECT_EQ(p.hour, 9);
    EXPECT_EQ(p.minute, 30);
    EXPECT_EQ(p.second, 56);
}

TEST(ApptTable, SlotBytesHaveTheFixedLayout) {
    TApptEntry e;
    // Four different bytes, so a wrong byte order shows.
    e.DateTime = 0x11223344;
    e.Text = "Call";
    e.Note = 7;
    e.Kind = kfTimed;
    e.Duration = 2;
    SlotBytes s = EncodeEntry(e);
    EXPECT_EQ(s[0], 0x44);  // time word first, little-endian
    EXPECT_EQ(s[3], 0x11);
    EXPECT_EQ(s[4], 4);  // length byte
    EXPECT_EQ(s[5], 'C');
    // The text area takes 65 bytes from offset 5, whatever the text's length, so the note
    // reference starts at 70.
    EXPECT_EQ(s[70], 7);
    EXPECT_EQ(s[74], kfTimed);
    EXPECT_EQ(s[75], 2);
    TApptEntry back = DecodeEntry(s);
    EXPECT_EQ(back.Text, "Call");
    EXPECT_EQ(back.DateTime, e.DateTime);

    e.Text = std::string(80, 'x');  // a longer text is cut at 65
    EXPECT_EQ(DecodeEntry(EncodeEntry(e)).Text.size(), 65u);
}

TEST(ApptTable, TranslatingTextsChangesEachEntryAndEachSharedNoteOnce) {
    TApptTable table;
    table.setHeaderText("ToDo Found");
    TApptEntry e;
    // The same e is reused below, so all three entries carry this one note reference.
    e.Note = table.addNote("Caf\x82");
    e.Text = "M\x81nchen";
    table.setEntry(1, e);
    e.Text = "\x9A\xC4";
    table.setEntry(2, e);  // shares the note
    e.Text = "\x82 unused";
    table.setEntry(3, e);  // beyond Count
    table.setCount(2);
    auto toAnsi = DosToWindows1252(DosCodePage::Cp437);
    ASSERT_TRUE(toAnsi);
    table.translateTexts(*toAnsi);
    EXPECT_EQ(table.entry(1).Text, "M\xFCnchen");
    // In code page 437, 0x9A is a capital U with umlaut, 0xDC in Windows-1252. 0xC4 is a
    // line-drawing character with no counterpart there, so it becomes "?".
    EXPECT_EQ(table.entry(2).Text, "\xDC?");
    EXPECT_EQ(table.entry(3).Text, "\x82 unused");
    // Translated twice, 0x82 would have become 0xE9 and then "?".
    EXPECT_EQ(table.noteText(e.Note), "Caf\xE9");
    EXPECT_EQ(table.HeaderText(), "ToDo Found");
}

TEST(ApptTable, FillerStopsAtTheLimitAndCountsTheRest) {
    TApptTable table;
    TableFiller filler(table);
    TApptEntry e;
    e.Text = "x";
    // 848 adds against a limit of 845 leave three over. The day stays within 1 to 28, valid in
    // January.
    for (int i = 0; i < kMaxEntries + 3; ++i) {
        e.DateTime = PackDateTime(1995, 1, 1 + i % 28, 8, 0, 0);
        filler.add(e);
    }
    EXPECT_EQ(filler.entries(), 845);
    EXPECT_EQ(filler.skipped(), 3);
    test::CaptureSink sink;
    // The result is true when entries were skipped; the sort test below, which stays within the
    // limit, expects false.
    EXPECT_TRUE(FinishTable(filler, sink));
    ASSERT_EQ(sink.lines().size(), 2u);
    EXPECT_EQ(sink.lines()[0], "OVWCnvt 1.00: CALendar Appointments being sorted ....");
    EXPECT_EQ(sink.lines()[1], "  *** Warning: Appointment Limit Exceeded.   3 Appointment Records Skipped!");
    EXPECT_EQ(table.Count(), 845);
    EXPECT_EQ(table.entry(845).Text, "x");
}

TEST(ApptTable, SortOrdersByDateThenTimeAndSetsTheHeader) {
    std::mt19937 rng(42);
    // One entry needs no move, two are the smallest real sort, and 845 fills the table.
    for (int count : {1, 2, 7, 845}) {
        TApptTable table;
        TableFiller filler(table);
        for (int i = 0; i < count; ++i) {
            TApptEntry e;
            // Few distinct keys, so equal keys are common.
            e.DateTime = PackDateTime(1990 + static_cast<int>(rng() % 3), 1 + static_cast<int>(rng() % 12), 1,
                                      static_cast<int>(rng() % 24), 0, 0);
            // The text records the order of adding, which identifies the entry after sorting even
            // when keys are equal.
            e.Text = std::to_string(i);
            filler.add(e);
        }
        test::CaptureSink sink;
        EXPECT_FALSE(FinishTable(filler, sink));
        ASSERT_EQ(table.Count(), count);
        // Comparing the unsigned values is valid here because the years 1990 to 1992 leave the top
        // bit clear.
        for (int i = 2; i <= count; ++i)
            ASSERT_LE(table.entry(i - 1).DateTime, table.entry(i).DateTime) << "count " << count << " slot " << i;
        EXPECT_EQ(table.HeaderDateTime(), table.entry(1).DateTime);
        // Every entry is still there: slots moved whole.
        std::vector<bool> seen(static_cast<std::size_t>(count));
        for (int i = 1; i <= count; ++i) seen[std::stoul(table.entry(i).Text)] = true;
        for (bool s : seen) EXPECT_TRUE(s);
    }
}

TEST(ApptTable, SortKeyTakesTheDateWordAsSigned) {
    // Years from 2044 on set the date word's sign bit; they sort before 1980.
    TApptTable table;
    TableFiller filler(table);
    TApptEntry late, early;
    // 2050 gives the date word 70 * 512 + 32 + 1 = 35873, which is -29663 as a signed 16-bit
    // value; 1995 gives 7713. The late entry is added second, so it comes first only if the sort
    // moves it.
    late.DateTime = PackDateTime(2050, 1, 1, 0, 0, 0);
    early.DateTime = PackDateTime(1995, 1, 1, 0, 0, 0);
    filler.add(early);
    filler.add(late);
    test::CaptureSink sink;
    FinishTable(filler, sink);
    EXPECT_EQ(table.entry(1).DateTime, late.DateTime);
}

TEST(ApptTable, NoteBlocksAreSharedAndOwnedByTheTable) {
    TApptTable table;
    NoteRef a = table.addNote("Bring the slides");
    // The block's first two bytes are not part of the text, and the "z" after the zero is not
    // returned.
    NoteRef b = table.addNoteBlock({5, 0, 'a', 'b', 0, 'z'});
    EXPECT_EQ(table.noteText(a), "Bring the slides");
    EXPECT_EQ(table.noteText(b), "ab");  // up to the first zero byte
    EXPECT_EQ(table.noteText(NoNote), "");
    // A reference the table never gave out reads as an empty note, just as NoNote does.
    EXPECT_EQ(table.noteText(99), "");
    table.setHeaderText("ToDo Found");
    EXPECT_EQ(table.HeaderText(), "ToDo Found");
    // The count sits in the header slot where an entry has its kind and duration, low byte first;
    // 0x0102 has two different bytes, so a swap would show.
    table.setCount(0x0102);
    EXPECT_EQ(table.slot(0)[74], 0x02);
    EXPECT_EQ(table.slot(0)[75], 0x01);
}

}  // namespace
}  // namespace ovw
