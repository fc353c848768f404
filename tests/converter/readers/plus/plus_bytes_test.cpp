// An OV+ calendar written out byte by byte: header record, one day record
// with its timed items and notes, and the repeats record.
#include <gtest/gtest.h>

#include "common/text.h"
#include "converter/appt/appt_table.h"
#include "converter/readers/plus/plus_internal.h"
#include "converter/readers/plus/plus_reader.h"
#include "tests/converter/hex.h"
#include "tests/converter/readers/entries.h"
#include "tests/support/capture_sink.h"
#include "tests/support/temp_dir.h"
#include "tools/plusgen/plus_file.h"

namespace ovw::test {
namespace {

// Every record: a 32-bit length counting its own four bytes, then its data.
const Bytes kHeaderRecord =
    Hex("08 00 00 00"    // length 8
        "FF FF FF FF");  // skipped without being read

const Bytes kDayRecord =
    Hex("51 00 00 00"  // length 81: 4 + 13 + 33 + 31
                       // day header part
        "0D 00"        // its size: 13
        "5F 03 0F"     // 15 March 1995
        "00"           // not used
        "40"           // mark 0x40
        "03 00"        // day note word: the day text owns note 2; highest note 3
        "44 61 79 00"  // "Day", zero-ended
        // timed part
        "21 00"  // its size: 33
        "02 00"  // two items
        "90"     // item flags: a note number follows (0x10), an end time is present (0x80)
        "03"     // note 3
        "09 00"  // from 09:00
        "0A 1E"  // to 10:30
        "39 3A 30 30 61 20 44 65 6E 74 69 73 74 00"  // "9:00a Dentist"
        "00"                                         // item flags: none
        "0E 0F"                                      // at 14:15
        "4C 75 6E 63 68 00"                          // "Lunch"
        // notes part: blocks for the notes 2 and 3
        "12 00"                          // block length 18
        "00 00 00 00 00 00"              // not used
        "42 72 69 6E 67 20 63 61 72 64"  // "Bring card"
        "0D 00"                          // block length 13
        "00 00 00 00 00 00"
        "46 6C 6F 73 73");  // "Floss"

const Bytes kRepeatsRecord =
    Hex("0E 00 00 00"  // length 14
        "00 00"        // not used
        "FE"           // the repeats record's marker, where a day record has its year
        "00 00 00"     // not used
        "04 00"        // definitions size, this word and the count included
        "00 00");      // no repeating appointments

TEST(PlusBytes, ADayRecordGivesItsEntriesAndNotes) {
    TempDir dir;
    CaptureSink sink;
    WriteBytes(dir.file("CAL.APP"), Join({kHeaderRecord, kDayRecord, kRepeatsRecord}));
    TablePtr table = ReadPlusCalendar(dir.file("CAL.APP"), "01/01/1995", "12/31/1995", sink);
    ASSERT_TRUE(table);

    const ExpectedEntry expected[] = {
        // The day text is kept as it is; timed texts are filled with blanks.
        {PackDateTime(1995, 3, 15, 0, 0, 0), kfUntimed | kfNote | kfMark08, 0, "Day", "Bring card"},
        // The end time gives the duration and takes the leading time off the text.
        {PackDateTime(1995, 3, 15, 9, 0, 56), kfTimed | kfNote, 6, PadBlanks("Dentist", kTextMax), "Floss"},
        {PackDateTime(1995, 3, 15, 14, 15, 56), kfTimed, 1, PadBlanks("Lunch", kTextMax), ""},
    };
    ExpectEntries(*table, expected);
    EXPECT_EQ(sink.lines(), (std::vector<std::string> {
                                "OVWCnvt 1.00: Orvella DOS Plus to Orvella Windows Calendar Conversion Utility",
                                "OVWCnvt 1.00: CALendar Appointments being read ....",
                                "OVWCnvt 1.00: CALendar Repeats being processed ....",
                                "OVWCnvt 1.00: CALendar Appointments being sorted ....",
                            }));
}

TEST(PlusBytes, TheMakerWritesTheSameRecords) {
    samples::PlusDay day;
    day.date = {1995, 3, 15};
    day.text = "Day";
    day.mark = true;
    day.note = "Bring card";
    samples::PlusTimedItem dentist, lunch;
    dentist.hour = 9;
    dentist.endHour = 10;
    dentist.endMinute = 30;
    dentist.text = "9:00a Dentist";
    dentist.note = "Floss";
    lunch.hour = 14;
    lunch.minute = 15;
    lunch.text = "Lunch";
    day.items = {dentist, lunch};
    EXPECT_EQ(samples::EncodePlusDayRecord(day), kDayRecord);
    EXPECT_EQ(samples::EncodePlusRepeatsRecord(samples::PlusCalendar {}), kRepeatsRecord);
}

}  // namespace
}  // namespace ovw::test
