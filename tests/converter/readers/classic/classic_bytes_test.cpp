// Classic calendar records written out byte by byte.
#include <gtest/gtest.h>

#include "common/text.h"
#include "converter/appt/appt_table.h"
#include "converter/readers/classic/classic_internal.h"
#include "converter/readers/classic/classic_reader.h"
#include "tests/converter/hex.h"
#include "tests/converter/readers/entries.h"
#include "tests/support/capture_sink.h"
#include "tests/support/temp_dir.h"
#include "tools/samplegen/classic_file.h"

namespace ovw::test {
namespace {

// Four records of 31 bytes: year - 1900, month, day, half-hour slot, text
// length, then a text field of 26 bytes of which only the length is used.
const Bytes kMeeting =
    Hex("5F 07 04"                                                    // 4 July 1995
        "03"                                                          // slot 3: 09:00
        "07"                                                          // seven characters
        "4D 65 65 74 69 6E 67"                                        // "Meeting"
        "78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78");  // 19 bytes past the text: not used
const Bytes kHoliday = Join({Hex("5F 07 04"                           // 4 July 1995
                                 "00"                                 // slot 0: no time of day
                                 "07"
                                 "48 6F 6C 69 64 61 79"),  // "Holiday"
                             Zeros(19)});
const Bytes kNoSuchDay = Join({Hex("5F 04 1F"    // 31 April 1995, a day that does not exist
                                   "01 03"       // 08:00, three characters
                                   "42 61 64"),  // "Bad"
                               Zeros(23)});
const Bytes kLastSlot =
    Hex("5F 0C 19"  // 25 December 1995
        "20"        // slot 32: 23:30
        "1A"        // 26 characters, the whole field
        "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 55 56 57 58 59 5A");

TEST(ClassicBytes, RecordsGiveTheirEntries) {
    TempDir dir;
    CaptureSink sink;
    WriteBytes(dir.file("CAL.APP"), Join({kMeeting, kHoliday, kNoSuchDay, kLastSlot}));
    TablePtr table = ReadClassicCalendar(dir.file("CAL.APP"), "01/01/1995", "12/31/1995", sink);

    const ExpectedEntry expected[] = {
        {PackDateTime(1995, 7, 4, 0, 0, 0), kfUntimed, 1, PadBlanks("Holiday", kTextMax), ""},
        {PackDateTime(1995, 7, 4, 9, 0, 56), kfTimed, 2, PadBlanks("Meeting", kTextMax), ""},
        {PackDateTime(1995, 12, 25, 23, 30, 56), kfTimed, 2, PadBlanks("ABCDEFGHIJKLMNOPQRSTUVWXYZ", kTextMax), ""},
    };
    ExpectEntries(*table, expected);
    EXPECT_EQ(table->HeaderDateTime(), expected[0].dateTime);
}

TEST(ClassicBytes, TheMakerWritesTheSameRecords) {
    struct Case {
        samples::ClassicRecord record;
        const Bytes& bytes;
    };
    const Case cases[] = {
        {{1995, 7, 4, 0, "Holiday"}, kHoliday},
        {{1995, 4, 31, 1, "Bad"}, kNoSuchDay},
        {{1995, 12, 25, 32, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"}, kLastSlot},
    };
    for (const Case& c : cases) EXPECT_EQ(samples::EncodeClassicRecord(c.record), c.bytes) << c.record.text;
    EXPECT_EQ(samples::ClassicSlot("09:00"), kMeeting[3]);
}

}  // namespace
}  // namespace ovw::test
