// Note files beside the 2.0 table and the expansion of repeating rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/status.h"
#include "common/text.h"
#include "tests/converter/readers/v2/v2_fixture.h"

namespace ovw::test {
namespace {

using NotesTest = V2Calendar;
using RepeatTest = V2Calendar;

const std::string kMissingNotes = "  *** Warning: Note File(s) are missing! Note Processing Discontinued";

std::vector<std::string> Days(const std::vector<TApptEntry>& entries) {
    std::vector<std::string> days;
    for (const auto& e : entries) days.push_back(Day(e.DateTime));
    return days;
}

// A note of 4094 bytes is the longest one kept whole. One byte more and the text is cut to 4093,
// so the kept length drops by one at the limit instead of staying level. A file of no bytes still
// counts as a note: the entry has its flag and a Note other than NoNote, with empty text.
TEST_F(NotesTest, NoteFilesUpTo4094BytesAreKeptWholeLongerOnesAreCut) {
    struct Case {
        int fileSize;
        std::size_t kept;
    };
    const Case cases[] = {{0, 0}, {10, 10}, {4094, 4094}, {4095, 4093}, {5000, 4093}};
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.fileSize);
        // The comma ends Write before Read starts, so the table and its note file are on disk when
        // the reader opens them. The size is part of the note name, N10 for 10 bytes, so a file
        // left by an earlier case cannot stand in for this one.
        auto table = (Write("appointment date=01/05/1995 time=untimed text=\"t\" note=N" + size + "\n" + "note name=N" +
                            size + " size=" + size),
                      Read());
        ASSERT_EQ(table->Count(), 1) << c.fileSize;
        TApptEntry e = table->entry(1);
        EXPECT_EQ(e.Kind, kfUntimed | kfNote) << c.fileSize;
        ASSERT_NE(e.Note, NoNote) << c.fileSize;
        std::string_view text = table->noteText(e.Note);
        EXPECT_EQ(text.size(), c.kept) << c.fileSize;
        EXPECT_EQ(text.substr(0, 3), std::string("abc").substr(0, c.kept)) << c.fileSize;
    }
    EXPECT_EQ(sink.waits(), 0);
}

TEST_F(NotesTest, AZeroByteEndsTheNoteText) {
    Write("appointment date=01/05/1995 time=untimed note=ZERO");
    // The description has no note line for ZERO, so the file is written here. The length 12 (6 + 1
    // + 5) must be given, since a string built from the bare literal would end at the zero byte
    // and the test would prove nothing. The stream closes at the end of the statement, before
    // Read.
    std::ofstream(dir.file("ZERO.TPN"), std::ios::binary) << std::string("before\0after", 12);
    auto table = Read();
    EXPECT_EQ(table->noteText(table->entry(1).Note), "before");
}

// GONE is the first file the reader cannot find. From there on no note is loaded, not even HAVE,
// which exists and was loaded for the first row, and GONE2 brings no second warning. The rows
// themselves are still kept.
TEST_F(NotesTest, TheFirstMissingNoteFileStopsNotesForTheRun) {
    Write(R"(
appointment date=01/05/1995 time=09:00 text="first, note present" note=HAVE
appointment date=01/06/1995 time=09:00 text="second, note missing" note=GONE
todo date=01/07/1995 due=none text="third, note present" note=HAVE
repeat date=01/08/1995 last=01/09/1995 every=daily time=09:00 text="fourth, missing too" note=GONE2
note name=HAVE text="the note"
)");
    auto table = Read();
    auto entries = Entries(*table);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(table->noteText(entries[0].Note), "the note");
    for (std::size_t i = 1; i < entries.size(); ++i) {
        // The flag tells that the row names a note, while Note tells whether its text was loaded.
        // After the stop the two disagree, so code that wants the text must look at Note and not
        // at the flag alone.
        EXPECT_TRUE(entries[i].Kind & kfNote) << i;
        EXPECT_EQ(entries[i].Note, NoNote) << i;
    }
    EXPECT_EQ(sink.waits(), 1);
    const auto& lines = sink.lines();
    auto warning = std::find(lines.begin(), lines.end(), kMissingNotes);
    ASSERT_NE(warning, lines.end());
    EXPECT_EQ(*(warning + 1), ReaderWaitPrompt());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kMissingNotes), 1);
}

TEST_F(NotesTest, EveryRowReadsItsOwnCopyOfASharedNoteFile) {
    Write(R"(
appointment date=01/05/1995 time=09:00 text="one" note=SAME
appointment date=01/06/1995 time=09:00 text="two" note=SAME
note name=SAME text="shared"
)");
    auto table = Read();
    auto entries = Entries(*table);
    ASSERT_EQ(entries.size(), 2u);
    // Notes are stored per row, not per file name: one file named by two rows gives two blocks.
    // The occurrences of a single repeating row do share a block.
    EXPECT_NE(entries[0].Note, entries[1].Note);
    EXPECT_EQ(table->noteText(entries[0].Note), "shared");
    EXPECT_EQ(table->noteText(entries[1].Note), "shared");
}

TEST_F(NotesTest, NotesAreFoundBesideATableInADeepDirectory) {
    // Far longer than the 2.0 edition's paths; the notes must still be found.
    std::filesystem::path deep = dir.path() / std::string(70, 'd') / std::string(40, 'e');
    std::filesystem::create_directories(deep);
    // Write and Read both take their path from db, so it must change before either runs, and the
    // directories must exist by then.
    db = (deep / "CAL.DB").string();
    Write("appointment date=01/05/1995 time=09:00 note=DEEP\nnote name=DEEP text=\"found\"");
    auto table = Read();
    EXPECT_EQ(table->noteText(table->entry(1).Note), "found");
}

TEST_F(RepeatTest, OccurrencesOfEachFrequency) {
    struct Case {
        const char* what;
        const char* row;
        const char* start;
        const char* end;
        std::vector<std::string> days;
    };
    // Steps count from the row's first date, not from the start of the range: every two weeks from
    // 2 January gives 16 and 30 January, so a range from 20 January begins with the 30th. A month
    // without a 31st or a fifth Tuesday is left out, not moved to a near day. A yearly 29 February
    // becomes 1 March in 1993 and stays there, even in the leap year 1996. Codes 9 and 0 have no
    // step and give at most their first date.
    const Case cases[] = {
        {"daily, range starts inside",
         "date=01/01/1995 last=01/10/1995 every=daily",
         "01/05/1995",
         "01/31/1995",
         {"1995-01-05", "1995-01-06", "1995-01-07", "1995-01-08", "1995-01-09", "1995-01-10"}},
        {"weekly",
         "date=01/02/1995 last=01/25/1995 every=weekly",
         "01/01/1995",
         "12/31/1995",
         {"1995-01-02", "1995-01-09", "1995-01-16", "1995-01-23"}},
        {"every two weeks from Monday 2 January",
         "date=01/02/1995 last=03/01/1995 every=biweekly",
         "01/20/1995",
         "02/28/1995",
         {"1995-01-30", "1995-02-13", "1995-02-27"}},
        {"monthly on the 31st",
         "date=01/31/1995 last=12/31/1995 every=monthly",
         "01/01/1995",
         "12/31/1995",
         {"1995-01-31", "1995-03-31", "1995-05-31", "1995-07-31", "1995-08-31", "1995-10-31", "1995-12-31"}},
        {"fifth Tuesday",
         "date=01/31/1995 last=12/31/1995 every=monthly-weekday",
         "01/01/1995",
         "12/31/1995",
         {"1995-01-31", "1995-05-30", "1995-08-29", "1995-10-31"}},
        {"second Tuesday",
         "date=01/10/1995 last=06/30/1995 every=monthly-weekday",
         "01/01/1995",
         "12/31/1995",
         {"1995-01-10", "1995-02-14", "1995-03-14", "1995-04-11", "1995-05-09", "1995-06-13"}},
        {"yearly from 29 February",
         "date=02/29/1992 last=12/31/1999 every=yearly",
         "01/01/1990",
         "12/31/1999",
         {"1992-02-29", "1993-03-01", "1994-03-01", "1995-03-01", "1996-03-01", "1997-03-01", "1998-03-01",
          "1999-03-01"}},
        {"code 9 inside the range: its first date",
         "date=03/01/1995 last=12/31/1995 every=9",
         "01/01/1995",
         "12/31/1995",
         {"1995-03-01"}},
        {"code 0 before the range: nothing", "date=03/01/1995 last=12/31/1995 every=0", "04/01/1995", "12/31/1995", {}},
        {"last date before the range", "date=01/02/1994 last=12/31/1994 every=daily", "01/01/1995", "12/31/1995", {}},
        {"first date after the range", "date=01/02/1996 last=12/31/1996 every=daily", "01/01/1995", "12/31/1995", {}},
    };
    for (const Case& c : cases) {
        sink = CaptureSink {};
        auto entries = ReadOne(std::string("repeat time=10:00 minutes=60 text=\"r\" ") + c.row, c.start, c.end);
        EXPECT_EQ(Days(entries), c.days) << c.what;
    }
}

TEST_F(RepeatTest, AllOccurrencesShareTheRowsTemplate) {
    Write(R"(
repeat date=01/02/1995 last=01/04/1995 every=daily time=untimed minutes=600 text="Stand-up" note=STAND mark=1 value11=0
note name=STAND text="Room 4"
)");
    auto table = Read();
    auto entries = Entries(*table);
    ASSERT_EQ(entries.size(), 3u);
    for (const TApptEntry& e : entries) {
        // A repeat without a time is a timed entry at 00:00.
        EXPECT_EQ(e.Kind, kfTimed | kfRepeat | kfNote | kfMark04 | kfMark80);
        // substr(11) passes over the date and the blank after it. Seconds of 56 belong to a timed
        // entry, while an untimed appointment has 00, so this midnight can be told from no time at
        // all.
        EXPECT_EQ(Stamp(e.DateTime).substr(11), "00:00:56");
        // 600 minutes are 40 quarter hours, held down to 31.
        EXPECT_EQ(e.Duration, 31);
        EXPECT_EQ(e.Text, PadBlanks("Stand-up", 65));
        EXPECT_EQ(e.Note, entries[0].Note);
    }
    EXPECT_EQ(table->noteText(entries[0].Note), "Room 4");
}

TEST_F(RepeatTest, RepeatsWithoutEntriesStillReadTheirNotes) {
    // Before the range, without a first date, and a code without a step
    // whose last date comes before its first: no entry, but each is a
    // repeating row that writes the repeat line and reads its note file.
    const char* rows[] = {
        "repeat date=01/02/1990 last=12/31/1990 every=daily time=10:00 note=NOFILE",
        "repeat date=none last=12/31/1995 every=daily time=10:00 note=NOFILE",
        "repeat date=06/01/1995 last=05/01/1995 every=99 time=10:00 note=NOFILE",
    };
    for (const char* row : rows) {
        Write(row);
        // NOFILE is missing on purpose: the warning and its wait are the visible sign that the
        // reader went for the note of a row that gives no entry. A new sink for each row keeps one
        // run's lines from answering for the next.
        CaptureSink run;
        auto table = ReadV2Calendar(db, "01/01/1995", "12/31/1995", run);
        EXPECT_EQ(table->Count(), 0) << row;
        EXPECT_EQ(run.waits(), 1) << row;
        const auto& lines = run.lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "OVWCnvt 1.00: CALendar Repeats being processed ...."),
                  lines.end())
            << row;
        EXPECT_NE(std::find(lines.begin(), lines.end(), kMissingNotes), lines.end()) << row;
    }
}

TEST_F(RepeatTest, OnlyNotesOfEntriesAreKept) {
    // The first repeat lies before the range, the third finds the table
    // full; both read their note file, neither keeps the block.
    std::string rows =
        "repeat date=01/02/1990 last=12/31/1990 every=daily time=10:00 note=EARLY\n"
        "repeat date=01/01/1995 last=12/31/1999 every=daily time=10:00 note=KEPT\n"
        "repeat date=01/01/1995 last=12/31/1995 every=weekly time=11:00 note=LATE\n"
        "note name=EARLY size=4000\nnote name=KEPT text=\"kept\"\nnote name=LATE size=4000\n";
    Write(rows);
    auto table = Read("01/01/1995", "12/31/1999");
    // The daily row has 1826 days in the range, so it fills the 845 slots by itself and leaves no
    // room for the weekly row after it.
    EXPECT_EQ(table->Count(), 845);
    // One block of "kept": its size word, four characters and the zero byte.
    EXPECT_EQ(table->noteBytes(), 2u + 4u + 1u);
    EXPECT_EQ(table->noteText(table->entry(1).Note), "kept");
    EXPECT_EQ(sink.waits(), 1);  // the limit warning's, no missing note file
}

TEST_F(RepeatTest, ExpansionIntoAFullTableCountsEveryCandidateDay) {
    // 900 daily occurrences in range: 845 fit, 55 are skipped.
    Write("repeat date=01/01/1995 last=06/18/1997 every=daily time=10:00 text=\"daily\"");
    auto table = Read("01/01/1995", "12/31/1999");
    EXPECT_EQ(table->Count(), 845);
    const auto& lines = sink.lines();
    ASSERT_GE(lines.size(), 2u);
    // The last line is the wait prompt, so the warning stands one before it. The count is
    // right-aligned, which gives 55 two blanks in front and a single digit three.
    EXPECT_EQ(lines[lines.size() - 2], "  *** Warning: Appointment Limit Exceeded.  55 Appointment Records Skipped!");
}

TEST(WeekdayGapTest, DaysForwardToTheTargetWeekday) {
    struct Case {
        int target, start, gap;
    };
    // The cases read target, start, gap, while the function takes the start first. The gap counts
    // forward and wraps at the end of the week: from 2 to 0 it is (0 - 2 + 7) % 7 = 5. The same
    // weekday gives 0, not 7.
    for (Case c : {Case {2, 0, 2}, Case {0, 2, 5}, Case {3, 3, 0}, Case {6, 0, 6}, Case {0, 6, 1}})
        EXPECT_EQ(DaysToWeekday(c.start, c.target), c.gap) << c.target << " from " << c.start;
}

}  // namespace
}  // namespace ovw::test
