// Repeating appointments of the Plus reader: the repeat kinds, exceptions,
// repeat notes and the ends of every occurrence walk.
#include "common/text.h"
#include "tests/converter/readers/plus/plus_fixture.h"

namespace ovw::test {
namespace {

// Gives every definition the same hours, 9 to 9, and leaves the minutes, notes and exceptions at
// their defaults, so a test sets just what it is about. Without a last date the repeat is
// open-ended, and the reading range or the table's size has to stop it.
PlusRepeat Repeat(PlusRepeatKind kind, PlusDate first, std::optional<PlusDate> last, std::string text = "Repeat") {
    PlusRepeat r;
    r.kind = kind;
    r.first = first;
    r.last = last;
    r.startHour = 9;
    r.endHour = 9;
    r.text = std::move(text);
    return r;
}

PlusRepeat Daily(PlusDate first, std::optional<PlusDate> last) { return Repeat(PlusRepeatKind::Daily, first, last); }

PlusCalendar With(std::vector<PlusRepeat> repeats) {
    PlusCalendar c;
    c.repeats = std::move(repeats);
    return c;
}

// One repeat read over the range from..to. The days are the expected occurrences in table order,
// and an empty list means that the repeat gives no entry at all.
struct KindCase {
    const char* name;
    PlusRepeat repeat;
    const char* from;
    const char* to;
    std::vector<std::string> days;
};

// The day is independent of the first date's own: with day 15 and a first date of 1 January, the
// first occurrence is 15 January.
PlusRepeat MonthlyDay(int day, PlusDate first) {
    PlusRepeat r = Repeat(PlusRepeatKind::MonthlyDay, first, std::nullopt);
    r.day = day;
    return r;
}

// Weekdays count from 0 for Sunday, so 1 is Monday and 5 is Friday. Kinds that use no month or
// week are passed 0 for it. Week 5 stands for the last such weekday when a month has just four.
PlusRepeat Weekday(PlusRepeatKind kind, int month, int week, int weekday, PlusDate first,
                   std::optional<PlusDate> last = std::nullopt) {
    PlusRepeat r = Repeat(kind, first, last);
    r.month = month;
    r.week = week;
    r.weekday = weekday;
    return r;
}

// A day of -1 takes the day from the first date: month 7 with a first date of 4 January 1990 falls
// on 4 July.
PlusRepeat YearlyDay(int month, int day, PlusDate first) {
    PlusRepeat r = Repeat(PlusRepeatKind::YearlyDay, first, std::nullopt);
    r.month = month;
    r.day = day;
    return r;
}

// Sets the three rule values directly, whatever kind the repeat was built with. The cases that use
// it start from Daily and yet expect a weekday rule: a month of 255 makes it monthly, and a week
// of 255 picks the last such weekday of the month.
PlusRepeat Raw(PlusRepeat r, int month, int dayOrWeek, int weekday) {
    r.rawMonth = month;
    r.rawDayOrWeek = dayOrWeek;
    r.rawWeekday = weekday;
    return r;
}

// Dates that a month lacks are treated differently by kind. Monthly on the 31st passes over short
// months, yearly on 29 February moves to 1 March in common years, and a fifth weekday falls back
// to the last one, as on 28 April 1995. A rule's day before the first date is dropped: first
// Mondays from 10 January 1995 begin on 6 February, since 2 January is too early.
TEST_F(PlusReaderTest, EachRepeatKindFallsOnItsDays) {
    const KindCase cases[] = {
        {"daily, whole span in range",
         Daily({1995, 3, 1}, PlusDate {1995, 3, 5}),
         "01/01/1995",
         "12/31/1995",
         {"1995-03-01", "1995-03-02", "1995-03-03", "1995-03-04", "1995-03-05"}},
        {"daily, range starts inside the span",
         Daily({1995, 3, 1}, PlusDate {1995, 3, 5}),
         "03/03/1995",
         "12/31/1995",
         {"1995-03-03", "1995-03-04", "1995-03-05"}},
        {"daily from years before the range",
         Daily({1990, 1, 1}, std::nullopt),
         "12/30/1995",
         "12/31/1995",
         {"1995-12-30", "1995-12-31"}},
        {"weekly on Monday from a Wednesday",
         Weekday(PlusRepeatKind::Weekly, 0, 0, 1, {1995, 3, 1}, PlusDate {1995, 3, 31}),
         "01/01/1995",
         "12/31/1995",
         {"1995-03-06", "1995-03-13", "1995-03-20", "1995-03-27"}},
        {"weekly from years before the range",
         Weekday(PlusRepeatKind::Weekly, 0, 0, 1, {1990, 1, 3}),
         "12/01/1995",
         "12/31/1995",
         {"1995-12-04", "1995-12-11", "1995-12-18", "1995-12-25"}},
        {"monthly on the 31st skips the short months",
         MonthlyDay(31, {1995, 1, 31}),
         "01/01/1995",
         "12/31/1995",
         {"1995-01-31", "1995-03-31", "1995-05-31", "1995-07-31", "1995-08-31", "1995-10-31", "1995-12-31"}},
        {"monthly on a day replaces the first date's day",
         MonthlyDay(15, {1995, 1, 1}),
         "01/01/1995",
         "03/31/1995",
         {"1995-01-15", "1995-02-15", "1995-03-15"}},
        {"monthly on the fifth Friday, else the last",
         Weekday(PlusRepeatKind::MonthlyWeekday, 0, 5, 5, {1995, 3, 31}, PlusDate {1995, 8, 31}),
         "01/01/1995",
         "12/31/1995",
         {"1995-03-31", "1995-04-28", "1995-05-26", "1995-06-30", "1995-07-28", "1995-08-25"}},
        {"monthly on the first Monday",
         Weekday(PlusRepeatKind::MonthlyWeekday, 0, 1, 1, {1994, 12, 5}),
         "01/01/1995",
         "03/31/1995",
         {"1995-01-02", "1995-02-06", "1995-03-06"}},
        {"yearly from 29 February",
         YearlyDay(2, 29, {1996, 2, 29}),
         "01/01/1995",
         "12/31/1999",
         {"1996-02-29", "1997-03-01", "1998-03-01", "1999-03-01"}},
        {"yearly in a month on the first date's day",
         YearlyDay(7, -1, {1990, 1, 4}),
         "01/01/1995",
         "12/31/1996",
         {"1995-07-04", "1996-07-04"}},
        {"yearly on the fourth Thursday of November",
         Weekday(PlusRepeatKind::YearlyWeekday, 11, 4, 4, {1995, 11, 23}),
         "01/01/1995",
         "12/31/1999",
         {"1995-11-23", "1996-11-28", "1997-11-27", "1998-11-26", "1999-11-25"}},
        {"yearly on the fifth Thursday of February stays in February",
         Weekday(PlusRepeatKind::YearlyWeekday, 2, 5, 4, {1996, 2, 29}),
         "01/01/1996",
         "12/31/1999",
         {"1996-02-29", "1997-02-27", "1998-02-26", "1999-02-25"}},
        {"monthly on the second Tuesday from a first date that is none",
         Weekday(PlusRepeatKind::MonthlyWeekday, 0, 2, 2, {1995, 3, 1}, PlusDate {1995, 5, 31}),
         "01/01/1995",
         "12/31/1995",
         {"1995-03-14", "1995-04-11", "1995-05-09"}},
        {"monthly on the first Monday from a first date past it",
         Weekday(PlusRepeatKind::MonthlyWeekday, 0, 1, 1, {1995, 1, 10}),
         "01/01/1995",
         "03/31/1995",
         {"1995-02-06", "1995-03-06"}},
        {"yearly weekday without a week: the last one of the month",
         Raw(Repeat(PlusRepeatKind::Daily, {1990, 11, 1}, std::nullopt), 11, 255, 4),
         "01/01/1995",
         "12/31/1999",
         {"1995-11-30", "1996-11-28", "1997-11-27", "1998-11-26", "1999-11-25"}},
        {"monthly weekday in week 0: the first one of the month",
         Raw(Repeat(PlusRepeatKind::Daily, {1994, 12, 5}, std::nullopt), 255, 0, 1),
         "01/01/1995",
         "03/31/1995",
         {"1995-01-02", "1995-02-06", "1995-03-06"}},
        {"a last date before the range", Daily({1994, 3, 1}, PlusDate {1994, 12, 31}), "01/01/1995", "12/31/1995", {}},
        {"a first date that is no date", Daily({1995, 2, 30}, std::nullopt), "01/01/1995", "12/31/1995", {}},
    };
    for (const KindCase& k : cases) {
        // A fresh sink for each case, so that the check of the last line can't be met by a line
        // left from the case before.
        sink_ = CaptureSink();
        TablePtr t = Read(With({k.repeat}), k.from, k.to);
        ASSERT_TRUE(t) << k.name;
        EXPECT_EQ(Days(*t), k.days) << k.name;
        // The warning about skipped appointments comes after the sorting line, so a sorting line
        // in last place shows that the table did not overflow.
        EXPECT_EQ(sink_.lines().back(), kPlusSorting) << k.name;  // nothing skipped
    }
}

// Equal start and end times still give a Duration of 1, while the thirty minutes from 9:45 to
// 10:15 give 2. The texts differ too: "10:00 Coffee" is expected whole, but "9:45a Stretch" loses
// its leading time.
TEST_F(PlusReaderTest, OccurrencesAreTimedRepeatEntriesWithTheDefinitionsTimeAndText) {
    PlusRepeat same = Daily({1995, 4, 3}, PlusDate {1995, 4, 3});
    same.startHour = same.endHour = 10;
    same.text = "10:00 Coffee";
    PlusRepeat span = Daily({1995, 4, 4}, PlusDate {1995, 4, 4});
    span.startHour = 9;
    span.startMinute = 45;
    span.endHour = 10;
    span.endMinute = 15;
    span.text = "9:45a Stretch";
    // Adds kfMark04 to the entry's Kind. As the first definition leaves it unset and its Kind is
    // compared exactly, the test also shows that the bit does not appear by itself.
    span.extra = true;
    TablePtr t = Read(With({same, span}));
    ASSERT_EQ(t->Count(), 2);
    TApptEntry coffee = t->entry(1), stretch = t->entry(2);
    EXPECT_EQ(coffee.Text, PadBlanks("10:00 Coffee", 65));
    EXPECT_EQ(coffee.Duration, 1);
    EXPECT_EQ(coffee.Kind, kfTimed | kfRepeat);
    EXPECT_EQ(When(coffee.DateTime), "1995-04-03 10:00");
    EXPECT_EQ(UnpackDateTime(coffee.DateTime).second, 56);
    EXPECT_EQ(stretch.Text, PadBlanks("Stretch", 65));
    EXPECT_EQ(stretch.Duration, 2);
    EXPECT_EQ(stretch.Kind, kfTimed | kfRepeat | kfMark04);
    EXPECT_EQ(When(stretch.DateTime), "1995-04-04 09:45");
}

TEST_F(PlusReaderTest, ExceptionDatesRemoveTheirOccurrencesOnly) {
    PlusRepeat r = Daily({1995, 3, 1}, PlusDate {1995, 3, 6});
    // Out of the range, not a date, in reverse order: only 3 and 4 March count.
    r.exceptions = {{1994, 3, 3}, {1995, 2, 30}, {1995, 3, 4}, {1995, 3, 3}};
    TablePtr t = Read(With({r}));
    EXPECT_EQ(Days(*t), (std::vector<std::string> {"1995-03-01", "1995-03-02", "1995-03-05", "1995-03-06"}));

    // Both leading days are exceptions, listed in reverse. The walk has to pass over two days in a
    // row before its first entry, leaving 3 March alone.
    PlusRepeat front = Daily({1995, 3, 1}, PlusDate {1995, 3, 3});
    front.exceptions = {{1995, 3, 2}, {1995, 3, 1}};
    t = Read(With({front}));
    EXPECT_EQ(Days(*t), (std::vector<std::string> {"1995-03-03"}));
}

TEST_F(PlusReaderTest, AtMost29ExceptionsAreHonouredAndEachFurtherOneWarns) {
    // The span has 33 days, two more than the 31 exceptions inside it, so days in April remain
    // whatever the limit does.
    PlusRepeat r = Daily({1995, 3, 1}, PlusDate {1995, 4, 2});
    for (int y : {1990, 1991, 1992}) r.exceptions.push_back({y, 3, 1});  // outside the range
    // The three dates outside the range use up none of the 29 places. 1 to 29 March fill them, and
    // 30 and 31 March come too late: both days stay in the table and each gives one warning.
    for (int d = 1; d <= 31; ++d) r.exceptions.push_back({1995, 3, d});
    TablePtr t = Read(With({r}));
    EXPECT_EQ(Days(*t), (std::vector<std::string> {"1995-03-30", "1995-03-31", "1995-04-01", "1995-04-02"}));
    EXPECT_EQ(Between(kPlusRepeats, kPlusSorting),
              (std::vector<std::string> {"  *** Warning: Max Exceptions Exceeded",
                                         "  *** Warning: Max Exceptions Exceeded"}));
}

TEST_F(PlusReaderTest, RepeatNotesAreFoundByNumberAndSharedByAllOccurrences) {
    // Each definition covers three days and the start days rise with the definitions. After
    // sorting by date, the entries therefore stand in groups of three in the order of definition.
    auto numbered = [](int number, int day) {
        PlusRepeat r = Daily({1995, 5, day}, PlusDate {1995, 5, day + 2});
        r.noteNumber = number;
        r.text = "Note " + std::to_string(number);
        return r;
    };
    PlusCalendar c = With({numbered(1, 1), numbered(2, 5), numbered(3, 10), numbered(9, 15), numbered(0, 20)});
    // Numbers 1 and 2 both lead to the first block and 3 to the second. Number 9 has no block, so
    // its entries keep the kfNote bit but hold NoNote, whereas number 0 does not even set the bit.
    c.extraRepeatNotes = {{"first block"}, {"second block"}};
    TablePtr t = Read(c);
    ASSERT_EQ(t->Count(), 15);
    struct Expect {
        const char* text;
        std::uint8_t kind;
        const char* note;
        bool hasNote;
    };
    const Expect expected[] = {
        {"Note 1", kfTimed | kfRepeat | kfNote, "first block", true},
        {"Note 2", kfTimed | kfRepeat | kfNote, "first block", true},
        {"Note 3", kfTimed | kfRepeat | kfNote, "second block", true},
        {"Note 9", kfTimed | kfRepeat | kfNote, "", false},  // no ninth block
        {"Note 0", kfTimed | kfRepeat, "", false},
    };
    for (int def = 0; def < 5; ++def) {
        // Definitions count from 0 here and entries from 1, so definition 2 owns entries 7 to 9.
        // The first entry's reference is the one the other two must repeat, which shows that the
        // note is stored once and not per occurrence.
        NoteRef shared = t->entry(3 * def + 1).Note;
        for (int k = 1; k <= 3; ++k) {
            TApptEntry e = t->entry(3 * def + k);
            EXPECT_EQ(TrimBlanks(e.Text), expected[def].text);
            EXPECT_EQ(e.Kind, expected[def].kind) << expected[def].text;
            EXPECT_EQ(e.Note, shared) << expected[def].text;
            EXPECT_EQ(e.Note != NoNote, expected[def].hasNote) << expected[def].text;
            EXPECT_EQ(t->noteText(e.Note), expected[def].note) << expected[def].text;
        }
    }
}

TEST_F(PlusReaderTest, OnlyRepeatNotesOfEntriesAreKept) {
    // The first definition's only occurrence is an exception date and the
    // third finds the table full: neither keeps its note block.
    PlusRepeat excepted = Daily({1995, 5, 1}, PlusDate {1995, 5, 1});
    // The unwanted notes are 3000 characters long, so keeping either of them would show plainly in
    // the byte count at the end.
    excepted.note = std::string(3000, 'e');
    excepted.exceptions = {{1995, 5, 1}};
    // Open-ended over a range of five years, 1826 days, this repeat alone fills the 845 entries
    // before the third definition has its turn.
    PlusRepeat kept = Daily({1995, 1, 1}, std::nullopt);
    kept.note = "kept";
    PlusRepeat late = Daily({1995, 6, 1}, std::nullopt);
    late.note = std::string(3000, 'l');
    TablePtr t = Read(With({excepted, kept, late}), "01/01/1995", "12/31/1999");
    ASSERT_EQ(t->Count(), 845);
    EXPECT_EQ(t->noteText(t->entry(1).Note), "kept");
    // The one block left: its size word, four characters and the zero byte.
    EXPECT_EQ(t->noteBytes(), 2u + 4u + 1u);
}

TEST_F(PlusReaderTest, ADefinitionsSizeOutsideTheRecordLeavesTheNotesOut) {
    PlusRepeat r = Daily({1995, 5, 1}, PlusDate {1995, 5, 2});
    r.note = "Not reachable";
    PlusCalendar c = With({r});
    // A size this large puts the notes beyond the end of the record. The definitions can still be
    // read, so both occurrences are expected, with the kfNote bit set but no note behind it.
    c.definitionsSize = 60000;
    TablePtr t = Read(c);
    ASSERT_EQ(t->Count(), 2);
    EXPECT_EQ(t->entry(1).Kind & kfNote, kfNote);
    EXPECT_EQ(t->entry(1).Note, NoNote);
}

TEST_F(PlusReaderTest, RepeatNoteBlocksShorterThanTheirHeaderGiveNoNote) {
    for (int length : {0, 2, 5, 6}) {
        PlusRepeat r = Daily({1995, 5, 1}, PlusDate {1995, 5, 1});
        r.noteNumber = 2;
        PlusCalendar c = With({r});
        // The second value sets the block's length independently of its text. At 6 the header just
        // fits and gives a note without text, which still has a reference of its own; 0, 2 and 5
        // are too short for that.
        c.extraRepeatNotes = {{"", length}};
        TablePtr t = Read(c);
        ASSERT_EQ(t->Count(), 1);
        EXPECT_EQ(t->entry(1).Note != NoNote, length == 6) << length;
    }
}

TEST_F(PlusReaderTest, OccurrencesBeyondTheTableAreCountedAsSkipped) {
    PlusCalendar c = With({Daily({1990, 1, 1}, std::nullopt), Daily({1995, 1, 1}, PlusDate {1995, 12, 31}),
                           Daily({1995, 7, 1}, std::nullopt)});
    TablePtr t = Read(c);
    EXPECT_EQ(t->Count(), 845);
    // The three repeats give 365 days, 365 days and the 184 days from 1 July to 31 December, 914
    // in all. With 845 stored, 69 are skipped, and the warning shows that number right-aligned in
    // three places.
    int skipped = 365 + 365 + 184 - 845;
    EXPECT_EQ(sink_.lines().back(), "  *** Warning: Appointment Limit Exceeded. " + RightAligned(skipped, 3) +
                                        " Appointment Records Skipped!");
}

TEST_F(PlusReaderTest, SkippedOccurrencesLeaveOutTheirExceptions) {
    // The table fills up during the second repeat; the rest of its
    // occurrences and those of the third are only counted, without their
    // exception dates.
    PlusRepeat second = Daily({1995, 1, 1}, PlusDate {1995, 12, 31});
    // The same day listed twice must lower the count by one, not two, and the date in 1994 must
    // not lower it at all.
    second.exceptions = {{1995, 12, 31}, {1995, 12, 31}, {1994, 6, 1}};
    PlusRepeat weekly = Repeat(PlusRepeatKind::Weekly, {1995, 1, 2}, std::nullopt);
    weekly.weekday = 1;                                                 // Mondays
    weekly.exceptions = {{1995, 1, 9}, {1995, 1, 10}, {1995, 12, 25}};  // the 10th is a Tuesday
    TablePtr t = Read(With({Daily({1990, 1, 1}, std::nullopt), second, weekly}), "01/01/1995", "12/31/1996");
    EXPECT_EQ(t->Count(), 845);
    // The first repeat gives 365 + 366 = 731 entries, leaving room for 114 of the second. The
    // second has 364 days after its exception. The weekly one has 52 Mondays in 1995 and 53 in
    // 1996, less the two exceptions that are Mondays. That makes 1198 occurrences, of which 353
    // are skipped.
    int skipped = 731 + (365 - 1) + (52 + 53 - 2) - 845;
    EXPECT_EQ(sink_.lines().back(), "  *** Warning: Appointment Limit Exceeded. " + RightAligned(skipped, 3) +
                                        " Appointment Records Skipped!");
}

TEST_F(PlusReaderTest, EveryOccurrenceWalkEndsAlsoWithoutAValidEndDay) {
    PlusRepeat never = Daily({1990, 1, 1}, std::nullopt);
    never.exceptions = {{1995, 2, 30}, {1995, 1, 2}};
    // With no valid end in either the repeat or the range, the walk must still stop. The table
    // stays at 845 entries, and the rest are counted up to the last day the reader knows.
    TablePtr t = Read(With({never}), "01/01/1995", "not a date");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Count(), 845);
    EXPECT_EQ(Day(t->entry(1).DateTime), "1995-01-01");
    EXPECT_EQ(Day(t->entry(2).DateTime), "1995-01-03");
    // Searching backwards from position 0 tests for a prefix, so the number of skipped records is
    // left open here.
    EXPECT_EQ(sink_.lines().back().rfind("  *** Warning: Appointment Limit Exceeded. ", 0), 0u);

    // A monthly weekday rule whose week and weekday bytes hold garbage: one
    // occurrence a month, each inside its month, up to the last day there is.
    PlusRepeat garbage = Raw(Repeat(PlusRepeatKind::Daily, {2070, 1, 1}, PlusDate {255, 255, 255}), 255, 200, 200);
    t = Read(With({garbage}), "01/01/1995", "not a date");
    ASSERT_TRUE(t);
    // The days end with 31 December 2078, so a monthly rule from January 2070 has nine years of
    // twelve occurrences.
    ASSERT_EQ(t->Count(), 9 * 12);
    for (int i = 2; i <= t->Count(); ++i) {
        PackedParts a = UnpackDateTime(t->entry(i - 1).DateTime), b = UnpackDateTime(t->entry(i).DateTime);
        // Year times 12 plus month numbers the months without a gap, so December to January is
        // also a step of one. A day that slipped into the next month would break the sequence.
        EXPECT_EQ(b.year * 12 + b.month, a.year * 12 + a.month + 1) << When(t->entry(i).DateTime);
    }
}

TEST_F(PlusReaderTest, ADamagedDefinitionEndsTheRepeatsWithAWarning) {
    PlusCalendar c = With({Daily({1995, 6, 1}, PlusDate {1995, 6, 2}), Daily({1995, 6, 10}, PlusDate {1995, 6, 11})});
    auto bytes = samples::EncodePlusFile(c);
    // Cut the repeats record inside the second definition's text.
    std::size_t header = 32;
    // Takes the record's data without the four bytes in front of it and drops the last four bytes.
    // EncodePlusRecord then frames the shortened data anew, so the record itself is well formed
    // and the damage shows up while the second definition is being read.
    std::vector<std::uint8_t> data(bytes.begin() + header + 4, bytes.end() - 4);
    bytes.resize(header);
    auto cut = samples::EncodePlusRecord(data);
    bytes.insert(bytes.end(), cut.begin(), cut.end());
    TablePtr t = ReadBytes(bytes);
    ASSERT_TRUE(t);
    // The complete definition before the damage keeps both its days, and the one that was cut
    // gives none. The warning names offset 32, where the record starts right after the file
    // header.
    EXPECT_EQ(Days(*t), (std::vector<std::string> {"1995-06-01", "1995-06-02"}));
    EXPECT_EQ(Between(kPlusRepeats, kPlusSorting),
              (std::vector<std::string> {"  *** Warning: - Damaged Record at Offset 32 of .APP File. Rest of Record "
                                         "Skipped."}));
}

TEST(PlusOccurrenceSteps, WeekdayGapAndTheStepOfEachKind) {
    // The gap runs forward from the first weekday to the second and wraps after Saturday: from 3
    // to 1 is 5 days. Equal weekdays give 0 and not 7, so a first date that already fits is itself
    // an occurrence.
    EXPECT_EQ(DaysToWeekday(3, 1), 5);
    EXPECT_EQ(DaysToWeekday(1, 3), 2);
    EXPECT_EQ(DaysToWeekday(4, 4), 0);
    EXPECT_EQ(DaysToWeekday(6, 0), 1);

    TPlusRepeat def;
    def.weekday = 2;
    TPlusSteps weekly = PlusStepsOf(def);
    EXPECT_EQ(weekly.days, 7);
    EXPECT_FALSE(weekly.weekdayRuled);
    DayNumber last = DMYToDay(31, 12, 2078);
    // Three days before the last day, a step of 7 would run past the end, so the result must be
    // NoDay and not a later or wrapped number. NoDay as input stays NoDay, which keeps a finished
    // walk finished.
    EXPECT_EQ(PlusNextOccurrence(weekly, static_cast<DayNumber>(last - 3)), NoDay);
    EXPECT_EQ(PlusNextOccurrence(weekly, NoDay), NoDay);
}

}  // namespace
}  // namespace ovw::test
