/*
 * Checks what the decoder gives back for calendar files in the Windows edition's format. Table
 * builds a sorted appointment table, Write turns it into files with the converter's own writer,
 * and Decode collects the items read back while warnings go to sink_. The damage tests change or
 * cut the bytes of a good file at computed offsets, so they depend on the exact layout the writer
 * gives it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "common/byte_cursor.h"
#include "common/file_error.h"
#include "common/text.h"
#include "converter/ovwfile/calendar_format.h"
#include "converter/ovwfile/target_writer.h"
#include "converter/readers/ovw/ovw_decoder.h"
#include "converter/readers/reader.h"
#include "converter/support/clock.h"
#include "tests/converter/readers/ovw/ovw_items.h"
#include "tests/support/capture_sink.h"
#include "tests/support/temp_dir.h"

namespace ovw {
namespace {

using test::Item;

// Binary mode keeps the offsets used by the damage tests true to the file. A file that can't be
// opened gives an empty string, not an error.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A sorted table entry by entry, as a reader leaves it.
class Table {
public:
    // For to-dos the seconds carry the priority: 2 and 4 decode to 1 and 2, and 6 to -1.
    Table& add(int y, int m, int d, int h, int min, int seconds, int duration, std::uint8_t kind, std::string text,
               std::string note = "") {
        TApptEntry e;
        e.DateTime = PackDateTime(y, m, d, h, min, seconds);
        e.Text = PadBlanks(text, kTextMax);
        e.Kind = kind;
        e.Duration = static_cast<std::uint8_t>(duration);
        // The entry holds only the note's number, so the note goes into the table before the entry
        // goes to the filler.
        if (!note.empty()) e.Note = table_->addNote(note);
        filler_.add(e);
        return *this;
    }
    // Gives the table away and leaves table_ null, so neither add nor done may be called
    // afterwards. The caller says whether there are to-dos; it isn't worked out from the entries.
    TablePtr done(bool toDos) {
        test::CaptureSink ignored;
        FinishTable(filler_, ignored);
        table_->setHeaderText(toDos ? "ToDo Found" : "Calendar Only");
        return std::move(table_);
    }

private:
    // Must stay declared before filler_, which is built from *table_; members are initialized in
    // the order of their declaration.
    TablePtr table_ = std::make_unique<TApptTable>();
    TableFiller filler_ {*table_};
};

DayNumber Day(int y, int m, int d) { return DMYToDay(d, m, y); }

class OvwDecoderTest : public ::testing::Test {
protected:
    // With today fixed, no result can depend on the day of the run. TearDown lifts the setting,
    // which is not part of the fixture object and would outlast it.
    void SetUp() override { SetFixedToday({1996, 7, 4}); }
    void TearDown() override { ClearFixedToday(); }

    // Writes the table to WORKEVEN.OVW (and WORKTASK.OVW) as a conversion does.
    std::string Write(const TApptTable& table) {
        std::string target = dir_.file("WORKEVEN.OVW");
        test::CaptureSink ignored;
        WriteTargetCalendar(target, table, ignored);
        return target;
    }
    test::Collector Decode(const std::string& name) {
        test::Collector items;
        DecodeOvwCalendar(name, items, sink_);
        return items;
    }
    std::string Warnings() const {
        std::string all;
        for (const auto& l : sink_.lines()) all += l + "\n";
        return all;
    }

    test::TempDir dir_;
    test::CaptureSink sink_;
};

TEST_F(OvwDecoderTest, AWrittenCalendarAndItsToDoFileDecodeToWhatTheyHold) {
    // Slots are quarter hours: 10:05 falls in the slot taken at 10:00, and the 9:00 entry of
    // duration 4 covers the hour up to 10:00, so 9:30 is dropped too.
    TablePtr table = Table()
                         .add(1995, 1, 2, 0, 0, 0, 1, kfUntimed, "New Year holiday")
                         .add(1995, 1, 2, 10, 0, 56, 2, kfTimed, "Meeting  ")
                         .add(1995, 1, 2, 10, 5, 56, 1, kfTimed, "Same slot, dropped")
                         .add(1995, 6, 1, 9, 0, 56, 4, kfTimed | kfMark04 | kfNote, "Caf\xE9 talk", "Bring the slides")
                         .add(1995, 6, 1, 9, 30, 56, 1, kfTimed, "Covered, dropped")
                         .add(1995, 6, 1, 0, 0, 0, 3, kfTimed, "Early shift")
                         .add(1996, 3, 3, 23, 55, 56, 1, kfTimed | kfMark80, "Late")
                         .add(1995, 3, 15, 0, 0, 2, 0, kfToDo, "Call")
                         .add(2001, 5, 5, 0, 0, 4, 0, kfToDo | kfNote, "Renew", "The lease runs out")
                         .add(1996, 1, 1, 0, 0, 6, 0, kfToDo, "")
                         .done(true);
    // The untimed entry at 0:00 comes back as all-day, with -1 for start and length, while
    // duration 3 at 0:00 stays a timed entry of 3 * 15 = 45 minutes. 23:55 goes down to 23:45. A
    // to-do is kept even without a text.
    const std::vector<Item> expected = {
        {'A', Day(1995, 1, 2), -1, -1, 0, 0, "New Year holiday", ""},
        {'A', Day(1995, 1, 2), 600, 30, 0, 0, "Meeting", ""},
        {'A', Day(1995, 6, 1), 0, 45, 0, 0, "Early shift", ""},
        {'A', Day(1995, 6, 1), 540, 60, kfMark04, 0, "Caf\xE9 talk", "Bring the slides"},
        {'A', Day(1996, 3, 3), 23 * 60 + 45, 15, kfMark80, 0, "Late", ""},
        {'T', Day(1995, 3, 15), -1, -1, 0, 1, "Call", ""},
        {'T', Day(1996, 1, 1), -1, -1, 0, -1, "", ""},
        {'T', Day(2001, 5, 5), -1, -1, 0, 2, "Renew", "The lease runs out"},
    };
    test::Collector got = Decode(Write(*table));
    EXPECT_EQ(got.items, expected);
    // The projection the sample round trips compare against agrees.
    EXPECT_EQ(test::WrittenItems(*table), expected);
    EXPECT_EQ(got.rules, 0);
    EXPECT_EQ(got.completed, 0);
    for (DayNumber due : got.dues) EXPECT_EQ(due, NoDay);
    EXPECT_EQ(Warnings(), "");
}

TEST_F(OvwDecoderTest, TheToDoFileBesideIsReadOnlyWhenItIsOne) {
    TablePtr table = Table()
                         .add(1995, 1, 2, 10, 0, 56, 2, kfTimed, "Meeting")
                         .add(1995, 3, 15, 0, 0, 0, 0, kfToDo, "Call")
                         .done(true);
    const std::string calendar = Write(*table);
    const std::string todo = dir_.file("WORKTASK.OVW");
    // Kept in memory because the loop removes the file before each case and puts back only what
    // the case asks for. The calendar stays on disk, so the third case also shows that naming the
    // to-do file doesn't bring in the calendar beside it.
    const std::string todoBytes = Slurp(todo);
    struct Case {
        const char* what;
        std::string read;
        std::string todoFile;  // empty: none beside
        std::string texts;
        const char* warning;
    };
    const Case cases[] = {
        {"both files", calendar, todoBytes, "A:Meeting T:Call ", nullptr},
        {"no to-do file", calendar, "", "A:Meeting ", nullptr},
        {"the to-do file named itself", todo, todoBytes, "T:Call ", nullptr},
        {"a calendar at the to-do name", calendar, Slurp(calendar), "A:Meeting ", "is no ToDo File"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(todo);
        if (!c.todoFile.empty()) Put(todo, c.todoFile);
        // Warnings gather in sink_ from one decoding to the next, so it is emptied for each case.
        sink_ = {};
        test::Collector got = Decode(c.read);
        std::string texts;
        for (const Item& i : got.items) texts += std::string(1, i.what) + ":" + i.text + " ";
        EXPECT_EQ(texts, c.texts) << c.what;
        if (c.warning) EXPECT_NE(Warnings().find(c.warning), std::string::npos) << c.what << "\n" << Warnings();
        else EXPECT_EQ(Warnings(), "") << c.what;
    }
}

TEST_F(OvwDecoderTest, ADamagedFileGivesWarningsAndWhatCouldBeRead) {
    TablePtr table = Table()
                         .add(1995, 1, 2, 0, 0, 0, 1, kfUntimed, "Holiday")
                         .add(1995, 1, 2, 10, 0, 56, 2, kfTimed, "Meeting")
                         .add(1995, 1, 3, 9, 0, 56, 1, kfTimed, "Second day")
                         .add(1995, 1, 3, 14, 0, 56, 1, kfTimed, "Afternoon")
                         .done(false);
    const std::string good = Slurp(Write(*table));
    // A free slot takes 6 bytes and a day has 96 of them, which makes 576; each text adds its
    // length. The second day therefore starts at 6308 + 576 + 14 = 6898.
    const std::size_t day1 = 6308, day2 = day1 + 576 + 7 + 7;  // after "Holiday" and "Meeting"
    // Slot n's header in a record whose earlier slots are free but for the ones named.
    auto slotAt = [&](std::size_t record, std::size_t freeSlotsBefore, std::size_t textBefore) {
        // A used slot takes 4 bytes, its text and 2 more. Slot 41 follows 39 free slots and
        // "Holiday": 6308 + 39 * 6 + 13 = 6555, with its text end byte 4 + 7 further on, at 6566.
        return record + freeSlotsBefore * 6 + textBefore;
    };
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* texts;
        const char* warning;
    };
    // A record cut short is given up whole: "Second day" ends 232 bytes into its record, within
    // the 300 left, yet isn't handed on. Damage inside a slot costs that slot and the later ones
    // of its day, while other days are still read.
    const Case cases[] = {
        {"signature filler", [](std::string& f) { f[20] = 'x'; }, "Holiday Meeting Second day Afternoon ",
         "non-zero byte at offset 20"},
        {"cut inside the second day", [&](std::string& f) { f.resize(day2 + 300); }, "Holiday Meeting ",
         "record runs past the end of the file"},
        // Slot 41 of the first day loses its text end: the day's slots before it stay.
        {"no text end", [&](std::string& f) { f[slotAt(day1, 39, 4 + 7 + 2) + 4 + 7] = 'x'; },
         "Holiday Second day Afternoon ", "has no text end byte"},
        // Slot 50 of the second day has a header byte without bit 0x80.
        {"bad header byte", [&](std::string& f) { f[slotAt(day2, 48, 4 + 10 + 2) + 1] = 0x01; },
         "Holiday Meeting Second day ", "header byte without bit 0x80"},
        {"day index past the end",
         [](std::string& f) {
             PutU32({reinterpret_cast<std::uint8_t*>(f.data()), f.size()}, 28, 0x7FFFFFF0);
         },
         "", "day index runs past the end of the file"},
        {"unknown signature", [](std::string& f) { f[0] = 'X'; }, "", "unknown signature"},
        {"shorter than its header", [](std::string& f) { f.resize(40); }, "", "shorter than its 86-byte header"},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so the damages don't add up.
        std::string bad = good;
        c.damage(bad);
        Put(dir_.file("BAD.OVW"), bad);
        sink_ = {};
        test::Collector got = Decode(dir_.file("BAD.OVW"));
        std::string texts;
        for (const Item& i : got.items) texts += i.text + " ";
        EXPECT_EQ(texts, c.texts) << c.what;
        EXPECT_NE(Warnings().find("  *** Warning: Damaged OVW File " + dir_.file("BAD.OVW") + ": "), std::string::npos)
            << c.what;
        EXPECT_NE(Warnings().find(c.warning), std::string::npos) << c.what << "\n" << Warnings();
    }
}

TEST_F(OvwDecoderTest, ABadlyDamagedFileGivesAFewWarningLinesNotOneADay) {
    Table t;
    for (int d = 1; d <= 30; ++d) t.add(1995, 4, d, 9, 0, 56, 1, kfTimed, "Day " + std::to_string(d));
    std::string bytes = Slurp(Write(*t.done(false)));
    // The first record takes 576 + 5 = 581 bytes with its text "Day 1", so 600 keeps it whole and
    // leaves 19 bytes of the second.
    bytes.resize(6308 + 600);  // the first day's record and no more
    Put(dir_.file("CUT.OVW"), bytes);
    test::Collector got = Decode(dir_.file("CUT.OVW"));
    ASSERT_EQ(got.items.size(), 1u);
    EXPECT_EQ(got.items[0].text, "Day 1");
    // 29 days are lost, but the output stops at ten lines, the last of which stands for the rest.
    ASSERT_EQ(sink_.lines().size(), 10u) << Warnings();
    EXPECT_EQ(sink_.lines().back(),
              "  *** Warning: Damaged OVW File " + dir_.file("CUT.OVW") + ": further damage is not listed.");
}

// The directory's years reach past 2078, the last year of the conversion's
// day numbers; such a day decodes to its own date.
TEST_F(OvwDecoderTest, AYearPast2078DecodesToItsDate) {
    TablePtr table = Table().add(1996, 6, 1, 9, 0, 56, 2, kfTimed, "Late meeting").done(false);
    std::string bytes = Slurp(Write(*table));
    // The year is stored as years since 1900, so 96 becomes 200. The rest of the file is
    // untouched, and the day keeps its number within the year.
    PutU16({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()}, kSignatureSize, 2100 - 1900);
    Put(dir_.file("LATE.OVW"), bytes);
    // Collector would turn the date into a DayNumber, which ends with 2078, so this visitor keeps
    // the RangeDay as it is handed over.
    struct Dates : cal::CalendarVisitor {
        std::vector<RangeDay> days;
        void appointment(const cal::Appointment& a) override { days.push_back(a.date); }
        void repeating(const cal::RepeatingAppointment&) override {}
        void toDo(const cal::ToDo&) override {}
    } dates;
    DecodeOvwCalendar(dir_.file("LATE.OVW"), dates, sink_);
    // Day 153 of a leap year is 1 June; of 2100, a common year, 2 June.
    EXPECT_EQ(dates.days, (std::vector<RangeDay> {RangeDayOfDate(2, 6, 2100)}));
    EXPECT_EQ(Warnings(), "");
}

TEST_F(OvwDecoderTest, AMissingFileIsAFileError) {
    test::Collector items;
    // Unlike damage, which ends up as warnings, a missing file reaches the caller as an exception.
    EXPECT_THROW(DecodeOvwCalendar(dir_.file("NONE.OVW"), items, sink_), FileError);
}

}  // namespace
}  // namespace ovw
