/*
 * Builds appointment tables in memory, has the target writer turn them into calendar files, and
 * checks the bytes read back. A check usually follows the file's own path: the year directory at
 * byte 26 leads to a year's index, the index entry to the day's record, and the record to one of
 * its 96 quarter-hour slots. The dump serves as a second opinion on the structure, returning an
 * empty string when it finds nothing wrong. The fixture pins today's date and keeps the last
 * target, its losses and the captured messages, so tests can compare what was dropped with what
 * was reported. The later tests feed random tables through the same route.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>

#include "common/byte_cursor.h"
#include "common/file_error.h"
#include "common/text.h"
#include "converter/appt/appt_table.h"
#include "converter/ovwfile/calendar_dump.h"
#include "converter/ovwfile/calendar_format.h"
#include "converter/ovwfile/target_writer.h"
#include "converter/readers/reader.h"
#include "converter/support/clock.h"
#include "converter/support/dates.h"
#include "tests/support/capture_sink.h"
#include "tests/support/temp_dir.h"

namespace ovw {
namespace {

// A table described appointment by appointment, sorted as a reader leaves it.
class TableBuilder {
public:
    // The duration counts quarter hours, so 2 is half an hour. Texts are padded with blanks to 65
    // characters, which is why a text of blanks stands for an empty one. The note goes into the
    // table first, since the entry holds just what addNote returns.
    TableBuilder& appt(int y, int m, int d, int h, int min, int duration, std::string text, std::uint8_t kind = kfTimed,
                       std::string note = "") {
        TApptEntry e;
        e.DateTime = PackDateTime(y, m, d, h, min, 56);
        e.Text = PadBlanks(text, 65);
        e.Kind = kind;
        e.Duration = static_cast<std::uint8_t>(duration);
        if (!note.empty()) e.Note = table_->addNote(note);
        filler_.add(e);
        return *this;
    }
    // Sorts the entries and hands the table over. The builder is spent afterwards: its pointer is
    // empty, while the filler still refers to the table given away.
    TablePtr done() {
        test::CaptureSink ignored;
        FinishTable(filler_, ignored);
        return std::move(table_);
    }

private:
    // Has to stay declared before the filler, because members are initialised in this order and
    // the filler binds to the table.
    TablePtr table_ = std::make_unique<TApptTable>();
    TableFiller filler_ {*table_};
};

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One slot's record taken apart: four header bytes, the text up to 0x7F and the note up to 0x09. A
// free slot is the header and the two delimiters, six bytes, so an empty day takes 96 * 6 = 576.
struct Slot {
    std::vector<std::uint8_t> header;
    std::string text, note;
};

// Day k of the year whose index starts at indexOffset.
DayIndexEntry IndexEntry(const std::vector<std::uint8_t>& f, std::size_t indexOffset, int k) {
    // Days count from 1, and the length lies nine bytes into the entry, after the offset and bytes
    // not read here.
    std::size_t at = indexOffset + (k - 1) * kDayEntrySize;
    return {GetU32(f, at), GetU32(f, at + 9)};
}

// Slots vary in length with their texts, so the record has to be searched for slot n rather than
// indexed. The loops end at the delimiters alone; the slot must therefore carry both, and the day
// must have a record.
Slot SlotOf(const std::vector<std::uint8_t>& f, DayIndexEntry day, int n) {
    std::span<const std::uint8_t> rec(f.data() + day.offset, day.length);
    std::size_t at = FindRecord(rec, n);
    Slot s;
    s.header.assign(rec.begin() + at, rec.begin() + at + 4);
    std::size_t i = at + 4;
    while (rec[i] != 0x7F) s.text += static_cast<char>(rec[i++]);
    ++i;
    while (rec[i] != 0x09) s.note += static_cast<char>(rec[i++]);
    return s;
}

// Returns the dump's complaint, or an empty string for a consistent file. The listing itself is
// thrown away.
std::string Consistency(const std::vector<std::uint8_t>& f) {
    std::ostringstream ignored;
    return DumpCalendarFile(f, ignored);
}

class WriterTest : public ::testing::Test {
protected:
    // Pins the day the clock reports, so results do not depend on when the tests run. TearDown
    // releases it, because the setting is not part of the fixture object and would carry over into
    // later tests.
    void SetUp() override { SetFixedToday({1996, 7, 4}); }
    void TearDown() override { ClearFixedToday(); }
    // Target and losses are overwritten by each call, so after two writes they describe the
    // second.
    std::vector<std::uint8_t> Write(const TApptTable& table, const std::string& name = "WORKEVEN.OVW") {
        target_ = dir_.file(name);
        losses_ = WriteTargetCalendar(target_, table, sink_);
        return ReadAll(target_);
    }
    test::TempDir dir_;
    WrittenLosses losses_;
    test::CaptureSink sink_;
    std::string target_;
};

TEST_F(WriterTest, OneMeetingOnSecondJanuary) {
    auto f = Write(*TableBuilder().appt(1995, 1, 2, 10, 0, 2, "Meeting").done());
    EXPECT_EQ(std::string(f.begin(), f.begin() + 9), "YWYCALE30");
    for (int i = 9; i < 26; ++i) EXPECT_EQ(f[i], 0);
    EXPECT_EQ(GetU16(f, 26), 95);
    EXPECT_EQ(GetU32(f, 28), 86u);
    // The nine unused directory entries of six bytes fill 32 to 85 and stay zero.
    for (int i = 32; i < 86; ++i) EXPECT_EQ(f[i], 0) << i;

    EXPECT_EQ(IndexEntry(f, 86, 1).offset, 6308u);
    EXPECT_EQ(IndexEntry(f, 86, 1).length, 0u);
    DayIndexEntry day = IndexEntry(f, 86, 2);
    EXPECT_EQ(day.offset, 6308u);
    // 96 slots of six bytes plus the seven characters of "Meeting": 576 + 7 = 583.
    EXPECT_EQ(day.length, 583u);
    // An empty day points to where the next record would start, so day 1 shares the offset of day
    // 2, and the days after it point to the end of the file.
    for (int k = 3; k <= 366; ++k) {
        EXPECT_EQ(IndexEntry(f, 86, k).offset, 6308u + 583) << k;
        EXPECT_EQ(IndexEntry(f, 86, k).length, 0u) << k;
    }
    EXPECT_EQ(f.size(), 6308u + 583);

    // 10:00 is slot 10 * 4 + 1 = 41. The third header byte is 0xA0 plus the duration of 2; slot
    // 42, covered by the second quarter hour, has 0x02 set in its second byte, and slot 43 is free
    // again.
    Slot s41 = SlotOf(f, day, 41);
    EXPECT_EQ(s41.header, (std::vector<std::uint8_t> {0x80, 0x80, 0xA2, 0x80}));
    EXPECT_EQ(s41.text, "Meeting");
    EXPECT_EQ(SlotOf(f, day, 42).header, (std::vector<std::uint8_t> {0x80, 0x82, 0x80, 0x80}));
    EXPECT_EQ(SlotOf(f, day, 43).header, (std::vector<std::uint8_t> {0x80, 0x80, 0x80, 0x80}));
    EXPECT_EQ(Consistency(f), "");

    const std::vector<std::string> expected = {
        "OVWCnvt 1.00: OVW Calendar File Created: " + target_,
        "OVWCnvt 1.00: Temporary File Created:    " + dir_.file("WORKEVEN.~OV"),
        "OVWCnvt 1.00: Temporary File Erased.",
        "OVWCnvt 1.00: DOS Calendar Conversion Completed",
    };
    // Compares the whole output, so an extra message or a changed order fails as well.
    EXPECT_EQ(sink_.lines(), expected);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("WORKEVEN.~OV")));
}

TEST_F(WriterTest, TimesRoundToQuarterHourSlots) {
    struct Case {
        int hour, minute, slot;
    };
    // Times go to the nearest quarter hour: 8:07 falls back to 8:00, slot 33, and 8:08 moves up to
    // 8:15, slot 34. From 23:53 on the nearest one is midnight, which would be slot 97, so the
    // result is held at 96.
    const Case cases[] = {{8, 7, 33}, {8, 8, 34},   {8, 22, 34},  {8, 23, 35},  {8, 52, 36}, {8, 53, 37},
                          {0, 0, 1},  {23, 45, 96}, {23, 52, 96}, {23, 53, 96}, {23, 59, 96}};
    for (const Case& c : cases) EXPECT_EQ(SlotNumber(c.hour, c.minute), c.slot) << c.hour << ":" << c.minute;

    // Two quarter hours from the last slot would reach past the day. The length of 576 + 4 shows
    // that no slot is added for the rest. Day 60 is 1 March in a common year.
    auto f = Write(*TableBuilder().appt(1995, 3, 1, 23, 58, 2, "Late").done());
    DayIndexEntry day = IndexEntry(f, 86, 60);
    EXPECT_EQ(day.length, 576u + 4);
    EXPECT_EQ(SlotOf(f, day, 96).text, "Late");
    EXPECT_EQ(Consistency(f), "");
}

// A day holds one appointment a slot: a later one in a slot already taken
// or covered, and a second day entry, are left out, counted and the first
// few named in a warning.
TEST_F(WriterTest, CollisionsAndCoveredSlotsDropTheLaterAppointmentWithAWarning) {
    // 10:05 rounds to slot 41, which "First" holds, and 10:30 is slot 43, inside the 41 to 44
    // covered by "Long"; "After" at 11:00 is slot 45, the first one free. Entries without a time
    // go to slot 1, where 0:05 lands too, so 3 May keeps one of its three.
    auto f = Write(*TableBuilder()
                        .appt(1995, 5, 1, 10, 0, 2, "First")
                        .appt(1995, 5, 1, 10, 5, 2, "Same slot")
                        .appt(1995, 5, 2, 10, 0, 4, "Long")
                        .appt(1995, 5, 2, 10, 30, 2, "Covered")
                        .appt(1995, 5, 2, 11, 0, 2, "After")
                        .appt(1995, 5, 3, 0, 0, 1, "Holiday", kfUntimed)
                        .appt(1995, 5, 3, 0, 0, 1, "Second day entry", kfUntimed)
                        .appt(1995, 5, 3, 0, 5, 1, "Also in the first slot")
                        .appt(1995, 5, 4, 9, 0, 2, "   ")
                        .done());
    // One dropped on 1 May, one on 2 May and two on 3 May.
    EXPECT_EQ(losses_.slotTaken, 4);
    EXPECT_EQ(losses_.pastTenYears, 0);
    // A slot shows its appointment by its text: one without is counted too.
    EXPECT_EQ(losses_.withoutText, 1);
    const std::vector<std::string> lines = sink_.lines();
    // Which of the two day entries the sort puts first is the sort's own.
    const std::vector<std::string> warning = {
        "  *** Warning: Appointments in a Slot Already Taken.   4 Appointment Records Skipped!",
        "      05/01/1995 10:05 Same slot",
        "      05/02/1995 10:30 Covered",
        "      05/03/1995 day   ",
        "      and 1 more",
        "  *** Warning: Appointments without a Text.   1 Appointment Records Skipped!",
        "      05/04/1995 09:00 ",
    };
    // Lines are compared by their beginnings, so the entry for 3 May matches whichever day entry
    // was dropped. The warning has to appear as one unbroken run of lines.
    auto at = std::search(lines.begin(), lines.end(), warning.begin(), warning.end(),
                          [](const std::string& line, const std::string& start) { return line.starts_with(start); });
    EXPECT_NE(at, lines.end()) << ::testing::PrintToString(lines);
    DayIndexEntry d1 = IndexEntry(f, 86, DayOfYear(1995, 5, 1));
    // The length has room for the five letters of "First" and nothing of the dropped text.
    EXPECT_EQ(d1.length, 576u + 5);
    EXPECT_EQ(SlotOf(f, d1, 41).text, "First");
    DayIndexEntry d2 = IndexEntry(f, 86, DayOfYear(1995, 5, 2));
    EXPECT_EQ(SlotOf(f, d2, 41).header, (std::vector<std::uint8_t> {0x80, 0x80, 0xA4, 0x80}));
    for (int n : {42, 43, 44}) EXPECT_EQ(SlotOf(f, d2, n).header[1], 0x82) << n;
    EXPECT_EQ(SlotOf(f, d2, 45).text, "After");
    EXPECT_EQ(d2.length, 576u + 4 + 5);
    EXPECT_EQ(Consistency(f), "");
}

// The slot a second appointment of the same slot would be placed at, were
// the tail's own slot taken for a later one, lies six bytes before the end
// of the first appointment's record. These texts and notes leave the bits
// that mark a slot taken (0x20 in its third byte, 0x02 in its second) clear
// in those bytes, so only the writer's own bookkeeping can refuse it.
TEST_F(WriterTest, ASecondAppointmentInTheLastWrittenSlotIsDropped) {
    struct Case {
        int hour, minute, laterMinute, slot;
        const char* text;
        const char* note;
    };
    // In the first case the last six bytes are M E E T 0x7F 0x09. Read as a header, the second and
    // third are both 'E', 0x45, with 0x02 and 0x20 clear, so the slot would look free. The cases
    // at 23:53 and 23:45 do the same in slot 96, where 23:59 is held as well.
    const Case cases[] = {
        {10, 0, 5, 41, "MEET", ""},
        {10, 0, 7, 41, "HELM", "MEMO"},
        {23, 53, 59, 96, "LATE", ""},
        {23, 45, 59, 96, "AAAAAAAA", "AAAA"},
    };
    for (const Case& c : cases) {
        // Each case gets a target named after its text, so no case writes over the file of
        // another.
        auto f = Write(*TableBuilder()
                            .appt(1995, 5, 1, c.hour, c.minute, 1, c.text, kfTimed, c.note)
                            .appt(1995, 5, 1, c.hour, c.laterMinute, 1, "LOST")
                            .done(),
                       std::string(c.text) + ".OVW");
        DayIndexEntry d = IndexEntry(f, 86, DayOfYear(1995, 5, 1));
        Slot s = SlotOf(f, d, c.slot);
        EXPECT_EQ(s.text, c.text) << c.text;
        EXPECT_EQ(s.note, c.note) << c.text;
        EXPECT_EQ(d.length, 576u + std::string_view(c.text).size() + std::string_view(c.note).size()) << c.text;
        EXPECT_EQ(Consistency(f), "") << c.text;
    }
}

TEST_F(WriterTest, MarksNotesAndEmptyTexts) {
    auto f = Write(*TableBuilder()
                        .appt(1995, 6, 1, 9, 0, 1, "Marked", kfTimed | kfMark04, "Bring the slides")
                        .appt(1995, 6, 1, 10, 0, 1, "Other", kfTimed | kfMark80)
                        .appt(1995, 6, 2, 9, 0, 1, "   ")
                        .done());
    DayIndexEntry d1 = IndexEntry(f, 86, DayOfYear(1995, 6, 1));
    Slot marked = SlotOf(f, d1, 37);
    // Mark and note together change the second byte to 0x88 and the fourth to 0x92. The other
    // mark, without a note, gives 0x84 and leaves the fourth at 0x80.
    EXPECT_EQ(marked.header, (std::vector<std::uint8_t> {0x80, 0x88, 0xA1, 0x92}));
    EXPECT_EQ(marked.note, "Bring the slides");
    EXPECT_EQ(SlotOf(f, d1, 41).header, (std::vector<std::uint8_t> {0x80, 0x84, 0xA1, 0x80}));
    // A day whose only appointment has no text still gets its free record.
    EXPECT_EQ(IndexEntry(f, 86, DayOfYear(1995, 6, 2)).length, 576u);
    EXPECT_EQ(Consistency(f), "");
}

// 0x7F ends a text and 0x09 a note, so either byte inside the contents would shift everything read
// after it.
TEST_F(WriterTest, DelimiterBytesInTextsAndNotesBecomeBlanks) {
    // The literal is split after \x7F because a hex escape takes in every hex digit that follows,
    // and the "c" would become part of it.
    auto f = Write(*TableBuilder()
                        .appt(1995, 6, 1, 9, 0, 1,
                              "a\tb\x7F"
                              "c",
                              kfTimed, "n\x09o")
                        .done());
    DayIndexEntry d = IndexEntry(f, 86, DayOfYear(1995, 6, 1));
    EXPECT_EQ(SlotOf(f, d, 37).text, "a b c");
    EXPECT_EQ(SlotOf(f, d, 37).note, "n o");
    EXPECT_EQ(Consistency(f), "");
}

TEST_F(WriterTest, DumpShowsWindows1252TextsAsUtf8AndEscapesTheRest) {
    // 0xE9, 0xFC, 0xDF and 0x80 are é, ü, ß and the euro sign in Windows-1252. The "5" stands in
    // its own literal so that it does not extend the \x80 escape.
    auto f = Write(*TableBuilder()
                        .appt(1995, 6, 1, 9, 0, 1,
                              "Caf\xE9 \x80"
                              "5",
                              kfTimed, "Gr\xFC\xDF\x01\x81\"\\")
                        .done());
    std::ostringstream dump;
    EXPECT_EQ(DumpCalendarFile(f, dump), "");
    // Control bytes, the undefined 0x81, the quote and the backslash stay escapes.
    EXPECT_NE(dump.str().find("text \"Caf\xC3\xA9 \xE2\x82\xAC"
                              "5\" note \"Gr\xC3\xBC\xC3\x9F\\x01\\x81\\x22\\x5C\"\n"),
              std::string::npos)
        << dump.str();
}

TEST_F(WriterTest, DumpRefusesARecordOnTheLastIndexEntryOfACommonYear) {
    auto f = Write(*TableBuilder().appt(1995, 1, 2, 10, 0, 2, "Meeting").done());
    // Move the day's record from entry 2 to entry 366, which 1995 does not have.
    for (int k = 2; k <= 366; ++k) {
        std::size_t at = 86 + (k - 1) * kDayEntrySize;
        PutU32(f, at, 6308);
        PutU32(f, at + 9, k == 366 ? 583 : 0);
    }
    EXPECT_EQ(Consistency(f), "year 1995 day 366 has a record, but the year has 365 days");
}

TEST_F(WriterTest, TwoYearsGiveTwoDirectoryEntriesAndEndOffsets) {
    auto f = Write(*TableBuilder().appt(1995, 12, 30, 9, 0, 1, "Old").appt(1996, 1, 2, 9, 0, 1, "New").done());
    // 1995 ends at 6308 + 579 = 6887, and the index of 1996 starts right there, with its records
    // 6222 bytes later. The file therefore ends at 6887 + 6222 + 579 = 13688.
    const std::uint32_t first = 6308, rec95 = 576 + 3;
    EXPECT_EQ(GetU16(f, 26), 95);
    EXPECT_EQ(GetU32(f, 28), 86u);
    EXPECT_EQ(GetU16(f, 32), 96);
    EXPECT_EQ(GetU32(f, 34), first + rec95);
    EXPECT_EQ(IndexEntry(f, 86, 364).offset, first);
    // 30 December is day 364. The two entries after it hold the end of the year's records, which
    // is also where the next year's index begins.
    for (int k = 365; k <= 366; ++k) EXPECT_EQ(IndexEntry(f, 86, k).offset, first + rec95) << k;
    for (int k = 1; k < 364; ++k) EXPECT_EQ(IndexEntry(f, 86, k).offset, first) << k;
    const std::uint32_t index96 = first + rec95;
    EXPECT_EQ(IndexEntry(f, index96, 2).offset, index96 + 6222);
    EXPECT_EQ(f.size(), index96 + 6222 + 576 + 3);
    EXPECT_EQ(Consistency(f), "");
}

TEST_F(WriterTest, MoreThanTenYearsKeepsTheFirstTenAndWarns) {
    TableBuilder b;
    // Twelve years for ten directory entries: 1990 to 1999 stay, and the single appointments of
    // 2000 and 2001 make up the two skipped.
    for (int y = 1990; y <= 2001; ++y) b.appt(y, 1, 1, 9, 0, 1, "Year " + std::to_string(y));
    auto f = Write(*b.done());
    // The tenth directory entry, at 26 + 54 = 80, is the last that fits before the index at 86.
    EXPECT_EQ(GetU16(f, 26 + 9 * 6), 99);
    EXPECT_EQ(Consistency(f), "");
    bool warned = false;
    for (const auto& l : sink_.lines())
        warned |= l == "  *** Warning: Calendar Spans More than 10 Years.   2 Appointment Records Skipped!";
    EXPECT_TRUE(warned);
}

TEST_F(WriterTest, ADayLargerThanTheDayBufferIsWrittenWhole) {
    TableBuilder b;
    std::string note(4000, 'n');
    // An appointment every half hour fills the odd slots from 1 to 95. Each adds 4 letters and
    // 4000 note bytes, so the day comes to 576 + 48 * 4004 = 192768 bytes.
    for (int i = 0; i < 48; ++i) b.appt(1995, 8, 1, i / 2, (i % 2) * 30, 1, "Item", kfTimed, note);
    auto f = Write(*b.done());
    DayIndexEntry d = IndexEntry(f, 86, DayOfYear(1995, 8, 1));
    EXPECT_GT(d.length, 65528u);
    // The last appointment, at 23:30, is slot 95. Its complete note shows that the end of the day
    // was not cut off.
    EXPECT_EQ(SlotOf(f, d, 95).note.size(), 4000u);
    EXPECT_EQ(Consistency(f), "");
}

// Writing must neither change the table nor let the target's name or an earlier run into the
// bytes. The second appointment lies two years on, so the file also skips a year.
TEST_F(WriterTest, TheSameTableWrittenTwiceGivesTheSameFile) {
    TablePtr t = TableBuilder().appt(1995, 1, 2, 10, 0, 2, "Meeting").appt(1997, 3, 3, 8, 0, 3, "Later").done();
    auto a = Write(*t, "A.OVW");
    auto b = Write(*t, "B.OVW");
    EXPECT_EQ(a, b);
}

TEST_F(WriterTest, AFailedWriteKeepsTheOldTargetAndLeavesNoFilesBehind) {
    std::string target = dir_.file("KEEPEVEN.OVW");
    // The temporary stream closes at the end of the statement, so the old contents are on disk
    // before the writer runs.
    std::ofstream(target) << "old calendar";
    // A directory where the temporary file should go makes its creation fail.
    std::filesystem::create_directory(dir_.file("KEEPEVEN.~OV"));
    TablePtr t = TableBuilder().appt(1995, 1, 2, 10, 0, 2, "Meeting").done();
    EXPECT_THROW(WriteTargetCalendar(target, *t, sink_), FileError);
    auto bytes = ReadAll(target);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old calendar");
    int files = 0;
    // Counts regular files alone, since the directory blocking the temporary name is still there.
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

// Whatever a table holds (dates of any packed value, to-dos anywhere in it,
// any duration, texts and notes with any bytes), the files written pass the
// dump's checks.
TEST_F(WriterTest, AnyTableGivesFilesTheDumpAccepts) {
    // The fixed seed makes a failing round come up again on the next run.
    std::mt19937 random(0x0F10);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    // Characters run from 1 to 255, so delimiters and control bytes occur, but no zero byte.
    auto bytes = [&](int length) {
        std::string text;
        for (int i = 0; i < length; ++i) text += static_cast<char>(pick(1, 255));
        return text;
    };
    for (int round = 0; round < 300; ++round) {
        TablePtr table = std::make_unique<TApptTable>();
        TableFiller filler(*table);
        // One round in ten may fill the table up to its limit; the others stay small to keep the
        // test quick.
        int entries = pick(1, round % 10 == 0 ? kMaxEntries : 40);
        for (int i = 0; i < entries; ++i) {
            TApptEntry e;
            // Mostly dates near each other, sometimes any packed value at all.
            e.DateTime = pick(0, 3) == 0 ? static_cast<std::uint32_t>(random())
                                         : PackDateTime(pick(1990, 1999), pick(1, 12), pick(1, 31), pick(0, 23),
                                                        pick(0, 59), pick(0, 5) * 2);
            // About a quarter of the entries are to-dos and nothing else. The rest take any kind
            // bits except that one.
            e.Kind = static_cast<std::uint8_t>(pick(0, 3) == 0 ? kfToDo : pick(0, 255) & ~kfToDo);
            e.Duration = static_cast<std::uint8_t>(pick(0, 4) == 0 ? pick(0, 255) : pick(0, 8));
            e.Text = bytes(pick(0, kTextMax));
            if (pick(0, 2) == 0) e.Note = table->addNote(bytes(pick(0, 300)));
            filler.add(e);
        }
        FinishTable(filler, sink_);
        // The header text is drawn without regard to the entries, so it may announce to-dos in a
        // table that has none. The check below goes by this text.
        table->setHeaderText(pick(0, 1) ? "ToDo Found" : "Calendar Only");
        // Every round writes to the same name, so replacing the existing file has to be allowed.
        WriteTargetCalendar(dir_.file("ANYEVEN.OVW"), *table, sink_, ExistingFile::Replace);
        ASSERT_EQ(Consistency(ReadAll(dir_.file("ANYEVEN.OVW"))), "") << "round " << round;
        if (table->HeaderText() == "ToDo Found") {
            ASSERT_EQ(Consistency(ReadAll(dir_.file("ANYTASK.OVW"))), "") << "round " << round;
        }
    }
}

TEST(WriterNames, TemporaryAndToDoNames) {
    struct Case {
        const char* target;
        const char* temp;
        const char* todo;
    };
    // The temporary name cuts the base to eight characters and changes the extension, so
    // LONGERNAME gives LONGERNA.~OV. The to-do name starts from the same eight and replaces the
    // last four.
    const Case cases[] = {
        {"/cal/WORKEVEN.OVW", "/cal/WORKEVEN.~OV", "/cal/WORKTASK.OVW"},
        {"AEVEN.OVW", "AEVEN.~OV", "ATASK.OVW"},
        {"A.OVW", "A.~OV", "ATASK.OVW"},
        {"dir/LONGERNAME.OVW", "dir/LONGERNA.~OV", "dir/LONGTASK.OVW"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TemporaryName(c.target), c.temp);
        EXPECT_EQ(ToDoName(c.target), c.todo);
    }
}

}  // namespace
}  // namespace ovw
