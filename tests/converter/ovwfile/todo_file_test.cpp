// The to-do file written beside the target when a 2.0 calendar holds to-do
// items, checked through the real reader and writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "common/byte_cursor.h"
#include "converter/ovwfile/calendar_dump.h"
#include "converter/ovwfile/calendar_format.h"
#include "converter/ovwfile/target_writer.h"
#include "converter/ovwfile/todo_file.h"
#include "converter/run/conversion_run.h"
#include "tests/converter/readers/v2/v2_fixture.h"

namespace ovw::test {
namespace {

// Offset of the first day's records in a file holding one year: 86 bytes of header and year
// directory, then 366 index entries of 17 bytes each, so 86 + 6222 = 6308. A second year would add
// its own index further on, so this holds for one-year files.
constexpr std::size_t kRecordsStart = 6308;

std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct IndexEntry {
    std::uint32_t offset, length;
};
// Days count from 1, so day 186 is read at 86 + 185 * 17 = 3231. The record offset sits at the
// start of the entry and the length nine bytes in. Index 86 is right for the first year of the
// directory.
IndexEntry DayEntry(const std::vector<std::uint8_t>& file, int day) {
    std::size_t at = 86 + static_cast<std::size_t>(day - 1) * kDayEntrySize;
    return {GetU32(file, at), GetU32(file, at + 9)};
}

class ToDoFileTest : public V2Calendar {
protected:
    // Reads the calendar, writes WORKEVEN.OVW and returns WORKTASK.OVW.
    std::vector<std::uint8_t> Convert(std::string_view description) {
        Write(description);
        auto table = Read();
        WriteTargetCalendar(dir.file("WORKEVEN.OVW"), *table, sink);
        auto file = FileBytes(dir.file("WORKTASK.OVW"));
        std::ostringstream dump;
        // Each converted file goes through the dump's consistency check here, so the tests below
        // need to compare just the bytes they care about. An empty string means the dump found no
        // problem.
        EXPECT_EQ(DumpCalendarFile(file, dump), "") << dump.str();
        return file;
    }
};

// The list is filled up to 96 records. The one to-do takes 12 header bytes, 4 of text and 2
// delimiters, 18 in all, and the 95 free records take 14 each: 18 + 1330 = 1348.
TEST_F(ToDoFileTest, OneToDoConvertedOnFourthOfJuly1996) {
    auto file = Convert("todo date=03/15/1995 due=04/01/1995 priority=1 text=\"Call\"");
    ASSERT_EQ(file.size(), kRecordsStart + 1348);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 9), "YWYTASK30");
    EXPECT_TRUE(std::all_of(file.begin() + 9, file.begin() + 26, [](std::uint8_t b) { return b == 0; }));
    // Year directory: 1996 at offset 86, the other nine entries empty.
    EXPECT_EQ(GetU16(file, 26), 96);
    EXPECT_EQ(GetU32(file, 28), 86u);
    EXPECT_TRUE(std::all_of(file.begin() + 32, file.begin() + 86, [](std::uint8_t b) { return b == 0; }));

    // Bytes 4 and 5 are the conversion day and bytes 6 and 7 the row's date: 0xE6 0x84 is 4 July
    // 1996, and 0xD2 0x8F is 15 March 1995 (0x80 + 5 * 16 + 2, then 0x80 + 15). The row's due date
    // of 1 April would give 0xD3 0x81.
    const std::vector<std::uint8_t> header(file.begin() + kRecordsStart, file.begin() + kRecordsStart + 12);
    EXPECT_EQ(header,
              (std::vector<std::uint8_t> {0x80, 0x80, 0xA0, 0xE2, 0xE6, 0x84, 0xD2, 0x8F, 0x80, 0x80, 0x80, 0x80}));
    EXPECT_EQ(std::string(file.begin() + kRecordsStart + 12, file.begin() + kRecordsStart + 18), "Call\x7f\x09");

    struct DayCase {
        int day;
        std::uint32_t offset, length;
    };
    // 4 July is day 186 of the leap year 1996. Days without records still carry an offset, the
    // place where the next record would start: 6308 up to day 185, and the end of the file from
    // day 187 on.
    for (DayCase c : {DayCase {1, 6308, 0}, DayCase {185, 6308, 0}, DayCase {186, 6308, 1348},
                      DayCase {187, 6308 + 1348, 0}, DayCase {366, 6308 + 1348, 0}}) {
        IndexEntry e = DayEntry(file, c.day);
        EXPECT_EQ(e.offset, c.offset) << "day " << c.day;
        EXPECT_EQ(e.length, c.length) << "day " << c.day;
    }
    EXPECT_EQ(sink.lines().back(), "OVWCnvt 1.00: ToDo List Conversion Completed");
}

TEST_F(ToDoFileTest, EveryToDoIsFiledUnderTheConversionDayWithItsNote) {
    auto file = Convert(R"(
todo date=12/01/1991 due=none priority=2 text="" note=EMPTYTXT
todo date=06/30/1997 due=none priority=0 text="  Pay rent  "
appointment date=01/05/1995 time=09:00 minutes=30 text="an appointment stays in the calendar"
note name=EMPTYTXT text="only a note"
)");
    std::span<const std::uint8_t> records(file.data() + kRecordsStart, file.size() - kRecordsStart);
    // The empty text leaves just its delimiter: 12 header bytes, 0x7F, the 11 characters of "only
    // a note" and the closing 0x09.
    const std::size_t first = 12 + 1 + 11 + 1;
    // The blanks around "Pay rent" are trimmed, leaving 8 characters, and without a note the two
    // delimiters stand side by side.
    const std::size_t second = 12 + 8 + 2;
    // Two to-dos leave 94 free records, keeping the total at 96. The appointment adds nothing
    // here.
    EXPECT_EQ(records.size(), first + second + 94 * 14);
    // An empty text still carries its dates: made 4 July 1996, due December 1991.
    EXPECT_EQ(std::vector<std::uint8_t>(records.begin(), records.begin() + 8),
              (std::vector<std::uint8_t> {0x80, 0x80, 0xA0, 0xF2, 0xE6, 0x84, 0x9B, 0x81}));
    EXPECT_EQ(std::string(records.begin() + 12, records.begin() + first),
              "\x7f"
              "only a note\x09");
    EXPECT_EQ(std::string(records.begin() + first + 12, records.begin() + first + second), "Pay rent\x7f\x09");
    EXPECT_EQ(records[first + 6], 0xF5);  // 1997, June
    // Both to-dos, dated 1991 and 1997, lie in the one record of day 186, so its length covers
    // everything after the index.
    IndexEntry today = DayEntry(file, 186);
    EXPECT_EQ(today.length, records.size());
}

TEST_F(ToDoFileTest, PastNinetySixToDosTheListGrowsWithoutFreeRecords) {
    std::string rows;
    // The digit repeats after ten rows, so the list holds equal to-dos too, and the count below
    // shows that none of them is merged. Every text is two characters long, which keeps the record
    // size constant at 12 + 2 + 2.
    for (int i = 0; i < 97; ++i) rows += "todo date=01/02/1995 due=none text=\"T" + std::to_string(i % 10) + "\"\n";
    auto file = Convert(rows);
    std::span<const std::uint8_t> records(file.data() + kRecordsStart, file.size() - kRecordsStart);
    EXPECT_EQ(records.size(), 97u * (12 + 2 + 2));
    // Counting end bytes counts records: 97 means one for each to-do and no free record after
    // them.
    EXPECT_EQ(std::count(records.begin(), records.end(), kSlotEnd), 97);
    EXPECT_EQ(records.back(), kSlotEnd);
}

TEST(ToDoNameTest, LastFourCharactersOfTheNameBecomeTask) {
    struct Case {
        const char* target;
        const char* todo;
    };
    // The base name is first cut to eight characters, then its last four give way to TASK:
    // LONGNAMES becomes LONGNAME and then LONGTASK. A name shorter than four characters keeps them
    // all, so ABC becomes ABCTASK. The extension becomes OVW whatever it was.
    const Case cases[] = {
        {"C:\\CALDATA\\WORKEVEN.OVW", "C:\\CALDATA\\WORKTASK.OVW"},
        {"/data/AEVEN.OVW", "/data/ATASK.OVW"},
        {"A.OVW", "ATASK.OVW"},
        {"ABC.OVW", "ABCTASK.OVW"},
        {"ABCDEF.XYZ", "ABTASK.OVW"},
        {"LONGNAMES.OVW", "LONGTASK.OVW"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToDoName(c.target), c.todo) << c.target;
}

// From 1990 to 1997 the first byte is 0x80 + (year - 1990) * 16 + month - 1, and the second 0x80 +
// day: 31 December 1997 gives 0x80 + 0x70 + 0x0B = 0xFB and 0x9F. Other years wrap in the first
// byte and set 0x40 in the second.
TEST(ToDoDateBytesTest, YearsOutsideTheThreeYearBitsKeepTheirArithmetic) {
    struct Case {
        int year, month, day;
        std::uint8_t yearMonth, dayByte;
    };
    const Case cases[] = {
        {1990, 1, 1, 0x80, 0x81}, {1997, 12, 31, 0xFB, 0x9F},
        {1998, 3, 5, 0x82, 0xC5},  // 0xC0 in the day byte, nothing in the year bits
        {1999, 1, 1, 0xF0, 0xC1},  // (8 - 9) * 16 mod 256 = 0xF0
        {1989, 1, 1, 0x90, 0xC1},  // (8 - 0xFFFF) * 16 mod 256, in unsigned 16 bits
    };
    for (const Case& c : cases) {
        ToDoDateBytes b = EncodeToDoDate(c.year, c.month, c.day);
        EXPECT_EQ(b.yearMonth, c.yearMonth) << c.year;
        EXPECT_EQ(b.day, c.dayByte) << c.year;
    }
}

TEST_F(ToDoFileTest, OvconvConvertsACalendarWithToDoItems) {
    Write(R"(
appointment date=01/05/1995 time=09:00 minutes=30 text="Dentist" note=DENT
repeat date=01/02/1995 last=01/31/1995 every=weekly time=10:00 minutes=60 text="Team"
todo date=01/03/1995 due=01/10/1995 priority=1 text="Call"
note name=DENT text="X-rays"
)");
    const std::string target = dir.file("CALEVEN.OVW");
    // Standard input comes from /dev/null so that a prompt cannot hang the test, and standard
    // error joins the output so that a failure shows both. The --today option pins the day the
    // to-do is filed under.
    const std::string command = std::string(OVCONV_PATH) +
                                " convert --type v2 --today 07/04/1996 --from 01/01/1995 --to 12/31/1995 " + db + " " +
                                target + " </dev/null 2>&1";
    std::FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string shown;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out)) shown += buffer;
    // The loop above reads up to end of file before the close, so the program is not cut off while
    // still writing. The result is a wait status, from which the exit code has to be extracted.
    int status = pclose(out);
    ASSERT_TRUE(WIFEXITED(status)) << shown;
    EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
    EXPECT_NE(shown.find("ToDo List Conversion Completed"), std::string::npos) << shown;

    std::ostringstream dump;
    EXPECT_EQ(DumpCalendarFile(FileBytes(target), dump), "");
    EXPECT_NE(dump.str().find("X-rays"), std::string::npos) << dump.str();
    auto todo = FileBytes(dir.file("CALTASK.OVW"));
    std::ostringstream todoDump;
    EXPECT_EQ(DumpCalendarFile(todo, todoDump), "");
    EXPECT_NE(todoDump.str().find("\"Call\""), std::string::npos) << todoDump.str();
}

}  // namespace
}  // namespace ovw::test
