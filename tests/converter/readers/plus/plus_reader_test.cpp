// The Plus reader's walk over day records: day texts, timed items, notes,
// the table limit, oversized and damaged records.
#include "tests/converter/readers/plus/plus_fixture.h"

#include "common/file_error.h"
#include "common/text.h"

namespace ovw::test {
namespace {

using plus::DropLeadingWord;
using plus::QuarterHours;

// Stands where kPlusRepeats would stand when the walk ends without meeting a repeats record.
const std::string kNoRepeats = "  *** Warning: - No Repeating Appointments Found. Possible Bad .APP File.";

PlusDay DayOf(int y, int m, int d, std::string text) {
    PlusDay day;
    day.date = {y, m, d};
    day.text = std::move(text);
    return day;
}

// The end time stays at its default, meaning none: the reader then gives a duration of 1 and
// leaves the text whole.
PlusTimedItem At(int hour, int minute, std::string text) {
    PlusTimedItem item;
    item.hour = hour;
    item.minute = minute;
    item.text = std::move(text);
    return item;
}

// An end time changes more than the duration: it also makes the reader take the leading word off
// the text, so callers put a time in front of the words they expect back.
PlusTimedItem From(int hour, int minute, int endHour, int endMinute, std::string text) {
    PlusTimedItem item = At(hour, minute, std::move(text));
    item.endHour = endHour;
    item.endMinute = endMinute;
    return item;
}

TEST(PlusTextRoutines, DropLeadingWordAndQuarterHours) {
    struct Drop {
        const char* text;
        const char* kept;
    };
    // A blank as the tenth character still ends the leading word, as in "123456789 x". With the
    // blank one place later, or with no blank, just two characters go: "Lunch" becomes "nch". The
    // blank that opens " x y" does not end a word, so the cut falls after the second blank. Texts
    // of one or two characters become empty.
    const Drop drops[] = {
        {"9:30a Dentist", "Dentist"},
        {"10:00 Board meeting", "Board meeting"},
        {"Lunch", "nch"},
        {"ab", ""},
        {"a", ""},
        {"12345678901 x", "345678901 x"},
        {"1234567890 x", "34567890 x"},
        {"123456789 x", "x"},
        {" x y", "y"},
    };
    for (const Drop& d : drops) EXPECT_EQ(DropLeadingWord(d.text), d.kept) << d.text;

    struct Span {
        int sh, sm, eh, em, quarters;
    };
    // The result is limited to 31. 8:00 to 17:00 would be 36 quarters and gives 31, while 0:00 to
    // 7:45 reaches 31 exactly. An end before the start also gives 31, equal times give 0, and the
    // ten minutes from 9:10 to 9:20 do not make a quarter.
    const Span spans[] = {{9, 0, 10, 30, 6}, {9, 45, 10, 15, 2}, {9, 10, 9, 20, 0}, {8, 0, 17, 0, 31},
                          {10, 0, 9, 0, 31}, {9, 0, 9, 0, 0},    {0, 0, 7, 45, 31}};
    for (const Span& s : spans)
        EXPECT_EQ(QuarterHours(s.sh, s.sm, s.eh, s.em), s.quarters)
            << s.sh << ":" << s.sm << "-" << s.eh << ":" << s.em;
}

TEST_F(PlusReaderTest, HeaderAndEmptyRepeatsRecordGiveAnEmptyTableAndFourLines) {
    TablePtr t = Read({});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Count(), 0);
    EXPECT_EQ(sink_.lines(), (std::vector<std::string> {kPlusBanner, kPlusReading, kPlusRepeats, kPlusSorting}));
    EXPECT_EQ(sink_.waits(), 0);
}

// The missing record costs a warning and one wait, but no entries: sorting still follows and the
// table is returned.
TEST_F(PlusReaderTest, AFileWithoutRepeatsRecordWarnsWaitsAndKeepsItsDays) {
    PlusCalendar onlyHeader;
    onlyHeader.repeatsRecord = false;
    TablePtr t = Read(onlyHeader);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Count(), 0);
    EXPECT_EQ(sink_.lines(), (std::vector<std::string> {kPlusBanner, kPlusReading, kNoRepeats, kPlusSorting}));
    EXPECT_EQ(sink_.waits(), 1);

    PlusCalendar days;
    days.repeatsRecord = false;
    days.days = {DayOf(1995, 4, 1, "Kept")};
    // Lines and waits add up in a sink, so a new one is needed for the count of 1 below to belong
    // to the second run alone.
    sink_ = CaptureSink();
    t = Read(days);
    ASSERT_EQ(t->Count(), 1);
    EXPECT_EQ(t->entry(1).Text, "Kept");
    EXPECT_EQ(sink_.waits(), 1);
}

TEST_F(PlusReaderTest, AFileShorterThanItsHeaderRecordIsAtItsEndAtOnce) {
    auto bytes = samples::EncodePlusFile({});
    // The cut also removes the repeats record behind the header, which is why the warning about
    // the partial record is followed by the one about missing repeats.
    bytes.resize(20);  // the header record says 32 bytes
    TablePtr t = ReadBytes(bytes);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Count(), 0);
    EXPECT_EQ(sink_.lines(), (std::vector<std::string> {kPlusBanner, kPlusReading,
                                                        "  *** Warning: Calendar File Ends in a Partial Record of 20 "
                                                        "Bytes; it was Ignored.",
                                                        kNoRepeats, kPlusSorting}));
}

TEST_F(PlusReaderTest, DaysInsideTheRangeWithBothEndsBecomeUntimedEntries) {
    // Two of the six days survive. The range takes in both its end dates, and the last two days
    // lie in 1995 by their year but are not real dates, so they are dropped without becoming a
    // neighbouring day.
    PlusCalendar c;
    c.days = {DayOf(1994, 12, 31, "day before"), DayOf(1995, 1, 1, "first day"),    DayOf(1995, 12, 31, "last day"),
              DayOf(1996, 1, 1, "day after"),    DayOf(1995, 2, 29, "no such day"), DayOf(1995, 13, 1, "month 13")};
    // The mark belongs to 1 January, the first day kept, and shows up as kfMark08 on that entry
    // alone.
    c.days[1].mark = true;
    TablePtr t = Read(c);
    ASSERT_EQ(t->Count(), 2);
    EXPECT_EQ(Days(*t), (std::vector<std::string> {"1995-01-01", "1995-12-31"}));
    TApptEntry first = t->entry(1);
    EXPECT_EQ(first.Text, "first day");  // day texts are not padded
    EXPECT_EQ(first.Kind, kfUntimed | kfMark08);
    EXPECT_EQ(first.Duration, 0);
    // Untimed entries carry second 0, timed ones 56, so the two sorts differ in DateTime even at
    // the same hour and minute.
    EXPECT_EQ(UnpackDateTime(first.DateTime).second, 0);
    EXPECT_EQ(When(first.DateTime), "1995-01-01 00:00");
    EXPECT_EQ(t->entry(2).Kind, kfUntimed);
    // The table's header takes over the DateTime of the first entry.
    EXPECT_EQ(t->HeaderDateTime(), first.DateTime);
}

TEST_F(PlusReaderTest, LongDayTextsAreCutTo65AndEmptyOnesAreNotKept) {
    PlusCalendar c;
    // The second day has no text and gives no entry of its own, yet its two timed items are still
    // read: one entry plus two make the three expected.
    c.days = {DayOf(1995, 5, 1, std::string(70, 'D')), DayOf(1995, 5, 2, "")};
    c.days[1].items = {At(9, 0, "Morning"), At(14, 30, "Afternoon")};
    TablePtr t = Read(c);
    ASSERT_EQ(t->Count(), 3);
    EXPECT_EQ(t->entry(1).Text, std::string(65, 'D'));
    EXPECT_EQ(When(t->entry(2).DateTime), "1995-05-02 09:00");
    EXPECT_EQ(When(t->entry(3).DateTime), "1995-05-02 14:30");
}

TEST_F(PlusReaderTest, TimedItemsGetTheirTimeDurationAndText) {
    struct Case {
        PlusTimedItem item;
        const char* text;
        int duration;
    };
    // The leading word goes only when an end time is present, which the two Dentist cases show
    // side by side. The word is not compared with the start time: "10:00" is removed from an item
    // starting at 9:45, and "Lunch", having no blank, loses its first two letters.
    const Case cases[] = {
        {From(9, 0, 10, 30, "9:00a Dentist"), "Dentist", 6},
        {At(9, 0, "9:00a Dentist"), "9:00a Dentist", 1},
        {From(9, 45, 10, 15, "10:00 Board meeting"), "Board meeting", 2},
        {From(8, 0, 17, 0, "Lunch"), "nch", 31},
        {From(10, 0, 9, 0, "10:00 Backwards"), "Backwards", 31},
    };
    for (const Case& k : cases) {
        PlusCalendar c;
        c.days = {DayOf(1995, 6, 7, "")};
        c.days[0].items = {k.item};
        TablePtr t = Read(c);
        ASSERT_EQ(t->Count(), 1) << k.item.text;
        TApptEntry e = t->entry(1);
        // Unlike day texts, timed texts are filled with blanks to 65 characters, whatever was cut
        // from the front.
        EXPECT_EQ(e.Text, PadBlanks(k.text, 65)) << k.item.text;
        EXPECT_EQ(e.Duration, k.duration) << k.item.text;
        EXPECT_EQ(e.Kind, kfTimed) << k.item.text;
        PackedParts p = UnpackDateTime(e.DateTime);
        // Hour and minute are joined into one number for the comparison, 9:45 becoming 945.
        EXPECT_EQ(p.hour * 100 + p.minute, k.item.hour * 100 + k.item.minute);
        EXPECT_EQ(p.second, 56);
    }
}

TEST_F(PlusReaderTest, TimedTextsOfOneCharacterAreNotKept) {
    PlusCalendar c;
    c.days = {DayOf(1995, 6, 7, "")};
    // The length counts after the leading word is gone: "9:00a Y" is down to "Y" and is dropped
    // like "X" and the empty text. "OK", with two characters, is the shortest text that stays.
    c.days[0].items = {At(8, 0, "X"), From(9, 0, 9, 30, "9:00a Y"), At(10, 0, ""), At(11, 0, "OK")};
    TablePtr t = Read(c);
    ASSERT_EQ(t->Count(), 1);
    EXPECT_EQ(When(t->entry(1).DateTime), "1995-06-07 11:00");
}

TEST_F(PlusReaderTest, NotesGoToTheDayAndToTheItemsThatNameThem) {
    PlusCalendar c;
    PlusDay day = DayOf(1995, 8, 1, "Holiday");
    day.note = "Take the passports.";
    PlusTimedItem flight = From(9, 0, 11, 0, "9:00a Flight");
    flight.note = "Gate closes at 8:30.";
    PlusTimedItem marked = At(12, 0, "Lunch on board");
    // The number reaches the entry as kfMark04, without kfNote and without a note reference. Taxi,
    // which comes after it, must still find its own block.
    marked.secondNumber = 4;  // raises the day's highest note number only
    PlusTimedItem taxi = At(15, 0, "Taxi");
    taxi.note = "Booked with Ace Cabs.";
    day.items = {flight, marked, taxi};
    c.days = {day};
    TablePtr t = Read(c);
    ASSERT_EQ(t->Count(), 4);

    TApptEntry dayEntry = t->entry(1), flightEntry = t->entry(2), lunch = t->entry(3), taxiEntry = t->entry(4);
    EXPECT_EQ(dayEntry.Kind, kfUntimed | kfNote);
    EXPECT_EQ(t->noteText(dayEntry.Note), "Take the passports.");
    EXPECT_EQ(flightEntry.Kind, kfTimed | kfNote);
    EXPECT_EQ(t->noteText(flightEntry.Note), "Gate closes at 8:30.");
    EXPECT_EQ(lunch.Kind, kfTimed | kfMark04);
    EXPECT_EQ(lunch.Note, NoNote);
    EXPECT_EQ(t->noteText(taxiEntry.Note), "Booked with Ace Cabs.");
}

TEST_F(PlusReaderTest, NoteBlocksAreAttachedOnlyWithinTheirLengthLimits) {
    struct Case {
        PlusNote block;
        bool attached;
        std::string text;
    };
    // A block's length counts 8 bytes in front of the text, so 1992 characters make 2000, the
    // longest that is attached, and 1993 make 2001. The second value in a block replaces the
    // length written to the file: 6 is the shortest accepted and gives an empty note. In the last
    // case the string is built with its size so that the zero byte gets into the file; the note
    // ends there.
    const Case cases[] = {
        {{std::string(1993, 'n')}, false, ""},  // length 2001
        {{std::string(1992, 'n')}, true, std::string(1992, 'n')},
        {{"", 6}, true, ""},
        {{"", 5}, false, ""},
        {{"", 3}, false, ""},
        {{std::string("stops here\0 hidden", 18)}, true, "stops here"},
    };
    for (const Case& k : cases) {
        PlusCalendar c;
        PlusDay day = DayOf(1995, 8, 2, "Day with a note");
        // The note word is set directly because the block is supplied by hand instead of through
        // day.note.
        day.noteWord = 2;
        day.blocks = {k.block};
        c.days = {day};
        TablePtr t = Read(c);
        ASSERT_EQ(t->Count(), 1);
        TApptEntry e = t->entry(1);
        // The flag follows the day's note word, not the block: it stays set when the block is
        // refused, and noteText then gives an empty string for NoNote.
        EXPECT_EQ(e.Kind & kfNote, kfNote);
        EXPECT_EQ(e.Note != NoNote, k.attached) << k.block.text.size() << "/" << k.block.blockLength;
        EXPECT_EQ(t->noteText(e.Note), k.text);
    }
    // A refused length is stepped over silently; it does not count as damage to the record.
    EXPECT_EQ(sink_.text().find("Damaged"), std::string::npos);
}

TEST_F(PlusReaderTest, NoteNumbersZeroAndOneKeepTheFlagWithoutANote) {
    PlusCalendar c;
    PlusTimedItem zero = At(9, 0, "Zero"), one = At(10, 0, "One");
    // Note blocks are numbered from 2, so 0 and 1 have no block to point at. The entries keep
    // kfNote all the same, unlike an entry whose number is above 50.
    zero.noteNumber = 0;
    one.noteNumber = 1;
    c.days = {DayOf(1995, 8, 3, "")};
    c.days[0].items = {zero, one};
    TablePtr t = Read(c);
    ASSERT_EQ(t->Count(), 2);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(t->entry(i).Kind, kfTimed | kfNote);
        EXPECT_EQ(t->entry(i).Note, NoNote);
    }
}

TEST_F(PlusReaderTest, ANoteNumberAbove50IsReportedAndTheEntryKeptWithoutNote) {
    PlusCalendar c;
    PlusTimedItem party = From(20, 0, 23, 0, "8:00p Party");
    party.noteNumber = 51;
    PlusTimedItem later = At(23, 30, "Taxi home");
    later.noteNumber = 3;
    c.days = {DayOf(1995, 7, 4, "")};
    c.days[0].items = {party, later};
    // Blocks start at note 2, so index 1 holds note 3. With all 50 present, number 51 does have a
    // block and is refused for its value alone.
    c.days[0].blocks.resize(50);  // blocks 2..51, all empty
    c.days[0].blocks[1].text = "Number 3";
    TablePtr t = Read(c);
    ASSERT_EQ(t->Count(), 2);
    // The refused number takes kfNote away as well, and the item after it still gets its note, so
    // the report does not end the day.
    EXPECT_EQ(t->entry(1).Kind, kfTimed);
    EXPECT_EQ(t->entry(1).Note, NoNote);
    EXPECT_EQ(t->noteText(t->entry(2).Note), "Number 3");
    // The message names the item by its text after the leading time was removed, and writes the
    // date without leading zeros. The prompt and the empty line belong to the single wait.
    EXPECT_EQ(Between(kPlusReading, kPlusRepeats),
              (std::vector<std::string> {"  *** Warning: - More than 50 notes on: 7/4/1995 or",
                                         "      Party is an Invalid Record", ReaderWaitPrompt(), ""}));
    EXPECT_EQ(sink_.waits(), 1);
}

TEST_F(PlusReaderTest, AnEntryTakenBackDoesNotPassItsNoteOn) {
    PlusCalendar c;
    PlusDay emptyDay = DayOf(1995, 9, 1, "");
    // This day makes no entry for want of a text, so its note has no owner. If the note stayed
    // pending, "Meeting", the next entry made, would take it; the second day sets up the same case
    // with a one-letter item before "Dentist".
    emptyDay.note = "Note of a day without text";
    emptyDay.items = {At(9, 0, "Meeting")};
    PlusDay shortItem = DayOf(1995, 9, 2, "");
    PlusTimedItem x = At(8, 0, "X");
    x.note = "Note of a one-letter item";
    shortItem.items = {x, At(9, 0, "Dentist")};
    c.days = {emptyDay, shortItem};
    TablePtr t = Read(c);
    ASSERT_EQ(t->Count(), 2);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(t->entry(i).Kind, kfTimed) << i;
        EXPECT_EQ(t->entry(i).Note, NoNote) << i;
    }
}

TEST_F(PlusReaderTest, AFullTableCountsTheRestAndWarnsWithoutWaiting) {
    PlusCalendar c;
    // Each day gives four entries, its text and three items, so 213 days make 852. The table holds
    // 845, which leaves the 7 named in the warning; the day in 1996 would raise that number if
    // days outside the range were counted.
    for (int i = 0; i < 213; ++i) {
        // Taking 28 days to a month keeps every date valid, February included.
        PlusDay d = DayOf(1995, 1 + i / 28, 1 + i % 28, "Day " + std::to_string(i));
        d.items = {At(9, 0, "Nine"), At(10, 0, "Ten"), At(11, 0, "Eleven")};
        c.days.push_back(d);
    }
    c.days.push_back(DayOf(1996, 1, 1, "outside the range, not counted"));
    TablePtr t = Read(c);
    EXPECT_EQ(t->Count(), 845);
    EXPECT_EQ(sink_.lines().back(), "  *** Warning: Appointment Limit Exceeded.   7 Appointment Records Skipped!");
    EXPECT_EQ(sink_.waits(), 0);
}

TEST_F(PlusReaderTest, ARecordLongerThanTheBufferStopsTheRunWithoutTable) {
    PlusCalendar c;
    c.days = {DayOf(1995, 3, 1, "Read before the long record"), DayOf(1995, 3, 2, "Long")};
    // The text and the 8 bytes before it come to 65508; the length field and the day's other parts
    // lift the record above the 65518 bytes of the buffer.
    c.days[1].blocks = {{std::string(65500, 'x')}};
    c.days.push_back(DayOf(1995, 3, 3, "Never read"));
    TablePtr t = Read(c);
    // The day read before the long record is lost too: no table comes back, and neither the
    // repeats nor the sorting line is written.
    EXPECT_FALSE(t);
    EXPECT_EQ(sink_.lines(),
              (std::vector<std::string> {kPlusBanner, kPlusReading,
                                         "  *** ERROR! - OV+ Record Size Exceeded OVRPT Limit. Processing TERMINATED!",
                                         ""}));
}

TEST_F(PlusReaderTest, ARecordAsLongAsTheBufferIsReadLikeAnyOther) {
    PlusCalendar c;
    PlusDay big = DayOf(1995, 3, 2, "Big");
    big.noteWord = 2;
    // 4 + 13 (header) + 2 (timed part) + the block make the 65518 bytes.
    big.blocks = {{std::string(65518 - 4 - 13 - 2 - 8, 'n')}};
    c.days = {DayOf(1995, 3, 1, "Before"), big, DayOf(1995, 3, 3, "After")};
    auto big_record = samples::EncodePlusDayRecord(big);
    // Guards the sum above: one byte less would miss the limit, one more would test the refusal
    // instead.
    ASSERT_EQ(big_record.size(), kPlusBufferSize);
    TablePtr t = Read(c);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->Count(), 3);
    EXPECT_EQ(t->entry(2).Text, "Big");
    EXPECT_EQ(t->entry(2).Note, NoNote);  // a block above 2000 bytes is stepped over
    EXPECT_EQ(t->entry(3).Text, "After");
}

TEST_F(PlusReaderTest, RecordsAcrossManyBufferWindowsAreAllRead) {
    PlusCalendar c;
    for (int i = 0; i < 365; ++i) {
        DMY d = DayToDMY(static_cast<DayNumber>(DMYToDay(1, 1, 1995) + i));
        PlusDay day = DayOf(d.year, d.month, d.day, "Day " + std::to_string(i));
        PlusTimedItem item = At(9, 15, "Item " + std::to_string(i));
        // Between 0 and 1152 dots make the records differ in length, so they meet the ends of the
        // buffer at varying places, while every note stays below the 2000-byte limit.
        item.note = "Note " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(i % 97) * 12, '.');
        day.items = {item};
        c.days.push_back(day);
    }
    // Without this size the file might fit into few buffer fills and the test would show nothing
    // about records lying across them.
    ASSERT_GT(samples::EncodePlusFile(c).size(), 3 * kPlusBufferSize);
    TablePtr t = Read(c);
    ASSERT_EQ(t->Count(), 730);
    for (int i = 0; i < 365; ++i) {
        // Each day gives its text first and its item second, so day i owns entries 2i+1 and 2i+2.
        // The 730 entries stay under the table's limit of 845.
        TApptEntry item = t->entry(2 * i + 2);
        EXPECT_EQ(TrimBlanks(item.Text), "Item " + std::to_string(i));
        // The compared length is "Note ", the digits and one blank. The blank keeps "Note 1" from
        // passing for "Note 10", and where no dots follow it is also the note's last character.
        EXPECT_EQ(t->noteText(item.Note).substr(0, 6 + std::to_string(i).size()), "Note " + std::to_string(i) + " ");
    }
}

// A record whose data was cut after `keep` bytes, its length saying so: the
// inner sizes then point past the record's end.
std::vector<std::uint8_t> CutRecord(const std::vector<std::uint8_t>& record, std::size_t keep) {
    // The old length is left behind and EncodePlusRecord puts a new one, keep + 4, in front. keep
    // must not exceed the record's size less 4, or the range runs past its end.
    std::vector<std::uint8_t> data(record.begin() + 4, record.begin() + 4 + static_cast<std::ptrdiff_t>(keep));
    return samples::EncodePlusRecord(data);
}

TEST_F(PlusReaderTest, ADamagedDayRecordKeepsWhatLiesInsideAndTheWalkGoesOn) {
    PlusDay damaged = DayOf(1995, 10, 2, "Damaged day");
    damaged.note = "n";
    damaged.items = {At(9, 0, "First"), At(10, 0, "Second")};
    // Data: header 0..20, timed part 21..24, "First" item 25..33, "Second"
    // item 34..43, the day's note block 44..52.
    struct Case {
        std::size_t keep;
        std::vector<std::string> texts;
        bool dayNote;
    };
    // Each cut falls inside a different part: 5 in the day header, 30 in "First", 40 in "Second",
    // 48 in the note block. Whatever was complete before the cut stays, so at 48 all three texts
    // are there and just the note is missing. 53 is the whole record and must give no warning.
    const Case cases[] = {
        {5, {}, false},
        {30, {"Damaged day"}, false},
        {40, {"Damaged day", "First"}, false},
        {48, {"Damaged day", "First", "Second"}, false},
        {53, {"Damaged day", "First", "Second"}, true},
    };
    PlusDay before = DayOf(1995, 10, 1, "Before"), after = DayOf(1995, 10, 3, "After");
    PlusCalendar opening;
    opening.days = {before};
    // Leaving out the repeats record lets the damaged day, the day after it and the repeats record
    // be appended by hand in file order.
    opening.repeatsRecord = false;
    auto first = samples::EncodePlusFile(opening);
    for (const Case& k : cases) {
        auto bytes = first;
        auto cut = CutRecord(samples::EncodePlusDayRecord(damaged), k.keep);
        bytes.insert(bytes.end(), cut.begin(), cut.end());
        auto rest = samples::EncodePlusDayRecord(after);
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        auto repeats = samples::EncodePlusRepeatsRecord({});
        bytes.insert(bytes.end(), repeats.begin(), repeats.end());

        sink_ = CaptureSink();
        TablePtr t = ReadBytes(bytes);
        ASSERT_TRUE(t);
        std::vector<std::string> texts;
        // Starting from NoNote also covers the cut at 5, where the damaged day has no entry to
        // take a reference from.
        NoteRef dayNote = NoNote;
        for (int i = 1; i <= t->Count(); ++i) {
            TApptEntry e = t->entry(i);
            std::string text = TrimBlanks(e.Text);
            if (text == "Damaged day") dayNote = e.Note;
            if (text != "Before" && text != "After") texts.push_back(text);
        }
        EXPECT_EQ(texts, k.texts) << k.keep;
        EXPECT_EQ(dayNote != NoNote, k.dayNote) << k.keep;
        // The outer length is still right, so the walk finds the next record even when the inner
        // sizes lead outside this one.
        EXPECT_EQ(TrimBlanks(t->entry(t->Count()).Text), "After") << k.keep;
        std::vector<std::string> warnings = Between(kPlusReading, kPlusRepeats);
        if (k.keep == 53) {
            EXPECT_TRUE(warnings.empty());
        } else {
            // The offset is the start of the damaged record, which equals the size of everything
            // written before it, not the place where the data ran out.
            EXPECT_EQ(warnings, (std::vector<std::string> {"  *** Warning: - Damaged Record at Offset " +
                                                           std::to_string(first.size()) +
                                                           " of .APP File. Rest of Record Skipped."}))
                << k.keep;
        }
    }
}

TEST_F(PlusReaderTest, ADaysNoteBlocksAreWalkedOnlyForADayTheConversionMakes) {
    // The last day's only note block claims more bytes than its record
    // holds, so the record is reported damaged exactly when the walk goes to
    // its blocks: for the day's own note word only when the day is in the
    // range and the table has room for it, for a timed item's note always.
    struct Case {
        const char* name;
        int year;
        bool fullTable;
        bool itemNote;
        bool damaged;
    };
    const Case cases[] = {
        {"a day in the range", 1995, false, false, true},
        {"a day outside the range", 1996, false, false, false},
        {"a day the full table has no room for", 1995, true, false, false},
        {"an item's note on a day outside the range", 1996, false, true, true},
        {"an item's note on a day the full table has no room for", 1995, true, true, true},
    };
    for (const Case& k : cases) {
        PlusCalendar c;
        // Each day gives five entries, its text and four items, so kMaxEntries / 5 days fill the
        // table exactly and the last day finds no room. Without fullTable the loop does not run.
        for (int i = 0; k.fullTable && i < kMaxEntries / 5; ++i) {
            PlusDay d = DayOf(1995, 1 + i / 28, 1 + i % 28, "Day");
            d.items = {At(9, 0, "Nine"), At(10, 0, "Ten"), At(11, 0, "Eleven"), At(12, 0, "Twelve")};
            c.days.push_back(d);
        }
        PlusDay last = DayOf(k.year, 12, 31, "Last day");
        PlusTimedItem lunch = At(13, 0, "Lunch");
        // Exactly one owner names note 2, the item or the day, so a damage report can be traced to
        // that owner.
        if (k.itemNote) lunch.noteNumber = 2;
        else last.noteWord = 2;
        last.items = {lunch};
        // The block really has 41 bytes, 8 and a text of 33, but claims 200. Nothing follows it in
        // the record, so going to it must lead past the end.
        last.blocks = {{"claims more than the record holds", 200}};
        c.days.push_back(last);

        sink_ = CaptureSink();
        TablePtr t = Read(c);
        ASSERT_TRUE(t) << k.name;
        EXPECT_EQ(sink_.text().find("Damaged Record") != std::string::npos, k.damaged) << k.name;
        // The damage lies behind the day's text and items, so it takes no entry away: a day in the
        // range gives two with room in the table, and one outside gives none.
        EXPECT_EQ(t->Count(), k.fullTable ? kMaxEntries : k.year == 1995 ? 2 : 0) << k.name;
    }
}

TEST_F(PlusReaderTest, ARecordLengthBelowFourEndsTheWalkAsTheEndOfTheFile) {
    // Lengths that cannot move the walk, and one that runs past the file's
    // end: the rest of the file (two day records of 31 bytes) is named.
    for (std::uint32_t length : {0u, 3u, static_cast<std::uint32_t>(-8), 1000000u}) {
        PlusCalendar c;
        c.days = {DayOf(1995, 11, 1, "Kept"), DayOf(1995, 11, 2, "Stuck"), DayOf(1995, 11, 3, "Not reached")};
        c.days[1].recordLength = length;
        sink_ = CaptureSink();
        TablePtr t = Read(c);
        ASSERT_TRUE(t);
        ASSERT_EQ(t->Count(), 1) << length;
        EXPECT_EQ(t->entry(1).Text, "Kept");
        // The 62 bytes are all that follows "Kept": 21 for "Stuck", 27 for "Not reached" and 14
        // for the repeats record. That record is therefore not reached either, and kNoRepeats
        // takes the place of the repeats line.
        EXPECT_EQ(sink_.lines(), (std::vector<std::string> {kPlusBanner, kPlusReading,
                                                            "  *** Warning: Calendar File Ends in a Partial Record of "
                                                            "62 Bytes; it was Ignored.",
                                                            kNoRepeats, kPlusSorting}))
            << length;
    }
}

TEST_F(PlusReaderTest, AMissingSourceFileIsAFileError) {
    // The reader is called directly because the fixture's helpers would create the file first. The
    // empty sink shows that the file is opened before the banner is written.
    EXPECT_THROW(ReadPlusCalendar(dir_.file("NONE.APP"), "01/01/1995", "12/31/1995", sink_), FileError);
    EXPECT_EQ(sink_.lines().size(), 0u);
}

}  // namespace
}  // namespace ovw::test
