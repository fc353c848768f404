// The Windows edition's calendar file and to-do file written out byte by
// byte: the writer must produce exactly these bytes, and the dump must find
// them consistent.
#include <gtest/gtest.h>

#include <sstream>

#include "common/text.h"
#include "converter/appt/appt_table.h"
#include "converter/ovwfile/calendar_dump.h"
#include "converter/ovwfile/target_writer.h"
#include "converter/readers/reader.h"
#include "converter/support/clock.h"
#include "tests/converter/hex.h"
#include "tests/support/capture_sink.h"
#include "tests/support/temp_dir.h"

namespace ovw::test {
namespace {

const Bytes kFreeSlot = Hex("80 80 80 80 7F 09");  // header, empty text, text end, slot end

// Signature field: nine characters, then zeros to 26 bytes.
Bytes Signature(std::string_view hexName) { return Join({Hex(hexName), Zeros(17)}); }

// One year in the directory (year - 1900, offset of its day index 86), the
// other nine entries zero.
Bytes Directory(std::string_view hexYear) { return Join({Hex(hexYear), Hex("56 00 00 00"), Zeros(54)}); }

// Day index entry: record offset, 4 zeros, 1 zero, record length, 4 zeros.
Bytes IndexEntry(std::string_view hexOffset, std::string_view hexLength) {
    return Join({Hex(hexOffset), Zeros(5), Hex(hexLength), Zeros(4)});
}

// 2 January 1995: "Meeting" at 10:00 for half an hour, "Review" at 14:20
// marked both ways with a note; 5 January 1995: "Call" at 08:07, no length.
const Bytes kCalendar = Join({
    Signature("59 57 59 43 41 4C 45 33 30"),  // "YWYCALE30"
    Directory("5F 00"),                       // 1995
    // Day index of 1995, from offset 86; its day records start at 6308.
    IndexEntry("A4 18 00 00", "00 00 00 00"),              // 1 Jan: no record, the records' start
    IndexEntry("A4 18 00 00", "53 02 00 00"),              // 2 Jan: at 6308, 595 bytes
    Times(2, IndexEntry("A4 18 00 00", "00 00 00 00")),    // 3, 4 Jan: the nearest earlier record
    IndexEntry("F7 1A 00 00", "44 02 00 00"),              // 5 Jan: at 6903, 580 bytes
    Times(361, IndexEntry("3B 1D 00 00", "00 00 00 00")),  // 6 Jan on: the records' end, 7483
    // 2 January: 96 slots of a quarter hour.
    Times(40, kFreeSlot),       // 00:00 to 09:45
    Hex("80 80 A2 80"           // slot 41, 10:00: holds an appointment (0x20) of 2 quarter hours
        "4D 65 65 74 69 6E 67"  // "Meeting"
        "7F 09"),               // text end, no note, slot end
    Hex("80 82 80 80 7F 09"),   // slot 42: covered (0x02) by the meeting
    Times(15, kFreeSlot),       // slots 43 to 57
    Hex("80 8C A1 92"           // slot 58, 14:15: the two marks (0x88, 0x04 and 0x92), 1 quarter hour
        "52 65 76 69 65 77"     // "Review"
        "7F"
        "52 6F 6F 6D 20 34"  // note "Room 4"
        "09"),
    Times(38, kFreeSlot),  // slots 59 to 96
    // 5 January.
    Times(32, kFreeSlot),
    Hex("80 80 A0 80"          // slot 33, 08:00: no length
        "43 61 6C 6C 7F 09"),  // "Call"
    Times(63, kFreeSlot),
});

// Converted on 4 July 1996, day 186 of its year: "Call" of 15 March 1995,
// priority seconds 2, and "Pay" of 1 August 1996 with a note, priority 0.
const Bytes kToDoFile = Join({
    Signature("59 57 59 54 41 53 4B 33 30"),               // "YWYTASK30"
    Directory("60 00"),                                    // 1996, the year of the conversion day
    Times(185, IndexEntry("A4 18 00 00", "00 00 00 00")),  // before the conversion day
    IndexEntry("A4 18 00 00", "4B 05 00 00"),              // 4 July: every to-do, 1355 bytes at 6308
    Times(180, IndexEntry("EF 1D 00 00", "00 00 00 00")),  // after it: the end, 7663
    Hex("80 80 A0"
        "E2"  // priority seconds 2
        "E6"  // conversion day: (1996 - 1990) * 16 | July - 1, over 0x80
        "84"  //   day 4
        "D2"  // the to-do's own date: (1995 - 1990) * 16 | March - 1
        "8F"  //   day 15
        "80 80 80 80"
        "43 61 6C 6C 7F 09"),  // "Call", no note
    Hex("80 80 A0"
        "D2"  // priority seconds 0
        "E6 84"
        "E7"  // (1996 - 1990) * 16 | August - 1
        "81"  //   day 1
        "80 80 80 80"
        "50 61 79 7F"                                             // "Pay"
        "72 65 6E 74 09"),                                        // note "rent"
    Times(94, Hex("80 80 80 80 80 80 80 80 80 80 80 80 7F 09")),  // free records up to 96
});

TApptEntry Entry(std::uint32_t dateTime, std::uint8_t kind, int duration, const std::string& text) {
    TApptEntry e;
    e.DateTime = dateTime;
    e.Kind = kind;
    e.Duration = static_cast<std::uint8_t>(duration);
    e.Text = PadBlanks(text, kTextMax);
    return e;
}

class CalendarBytes : public ::testing::Test {
protected:
    void SetUp() override { SetFixedToday({1996, 7, 4}); }
    void TearDown() override { ClearFixedToday(); }
    TempDir dir;
    CaptureSink sink;
};

TEST_F(CalendarBytes, TheWriterWritesTheCalendarByteForByte) {
    TApptTable table;
    TableFiller filler(table);
    filler.add(Entry(PackDateTime(1995, 1, 5, 8, 7, 56), kfTimed, 0, "Call"));
    filler.add(Entry(PackDateTime(1995, 1, 2, 10, 0, 56), kfTimed, 2, "Meeting"));
    TApptEntry review = Entry(PackDateTime(1995, 1, 2, 14, 20, 56), kfTimed | kfMark04 | kfMark80, 1, "Review");
    review.Note = table.addNote("Room 4");
    filler.add(review);
    FinishTable(filler, sink);
    WriteTargetCalendar(dir.file("WORKEVEN.OVW"), table, sink);
    EXPECT_EQ(ReadBytes(dir.file("WORKEVEN.OVW")), kCalendar);
}

TEST_F(CalendarBytes, TheWriterWritesTheToDoFileByteForByte) {
    TApptTable table;
    TableFiller filler(table);
    TApptEntry pay = Entry(PackDateTime(1996, 8, 1, 0, 0, 0), kfToDo, 28, "Pay");
    pay.Note = table.addNote("rent");
    filler.add(pay);
    filler.add(Entry(PackDateTime(1995, 3, 15, 0, 0, 2), kfToDo, 0, "Call"));
    FinishTable(filler, sink);
    table.setHeaderText("ToDo Found");
    WriteTargetCalendar(dir.file("WORKEVEN.OVW"), table, sink);
    EXPECT_EQ(ReadBytes(dir.file("WORKTASK.OVW")), kToDoFile);
}

TEST_F(CalendarBytes, TheDumpFindsBothFilesConsistent) {
    for (const Bytes* file : {&kCalendar, &kToDoFile}) {
        std::ostringstream out;
        EXPECT_EQ(DumpCalendarFile(*file, out), "") << out.str();
    }
}

}  // namespace
}  // namespace ovw::test
