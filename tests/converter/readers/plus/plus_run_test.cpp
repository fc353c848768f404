// The Plus reader inside the conversion run: the whole status output, the
// calendar it leads to, and the run that stops on an oversized record.
#include "tests/converter/readers/plus/plus_fixture.h"

#include <sstream>

#include "common/files.h"
#include "converter/ovwfile/calendar_dump.h"
#include "converter/run/conversion_run.h"

namespace ovw::test {
namespace {

// DumpCalendarFile returns an empty string on success. A failure is recorded without leaving the
// function, because gtest's ASSERT macros can't be used in a function that returns a value.
std::string DumpOf(const std::string& path) {
    InputFile in(path);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.size()));
    in.readExact(bytes);
    std::ostringstream text;
    EXPECT_EQ(DumpCalendarFile(bytes, text), "");
    return text.str();
}

class PlusRunTest : public PlusReaderTest {
protected:
    // Writes the calendar to a source file and aims the target at the fixture's directory. The
    // range covers the whole of 1995, so test dates in that year are all inside it.
    RunChoices Choices(const PlusCalendar& c) {
        RunChoices choices;
        choices.type = Edition::Plus;
        choices.source = WriteBytes(samples::EncodePlusFile(c));
        choices.target = dir_.file("CAL_EVEN.OVW");
        choices.range = ParseRange("01/01/1995", "12/31/1995");
        return choices;
    }
};

TEST_F(PlusRunTest, AConversionShowsEveryReaderLineAndWritesTheCalendar) {
    // Makes sure that the run below goes through the Plus reader. The cast turns the function's
    // address into the pointer type that ReaderFor returns, so the two can be compared.
    ASSERT_EQ(ReaderFor(Edition::Plus), static_cast<ReaderFunction>(&ReadPlusCalendar));
    PlusCalendar c;
    PlusDay day;
    day.date = {1995, 7, 4};
    day.text = "Independence Day";
    day.note = "Fireworks by the river.";
    PlusTimedItem picnic;
    picnic.hour = 12;
    picnic.endHour = 15;
    picnic.text = "12:00 Picnic at the lake";
    PlusTimedItem party;
    party.hour = 20;
    party.text = "Party";
    // The number is above the 50 notes a day may have, which brings the two warning lines and the
    // wait prompt. The item itself is still kept, as "Party" must appear in the dump.
    party.noteNumber = 60;
    day.items = {picnic, party};
    c.days = {day};
    PlusRepeat rent;
    rent.kind = PlusRepeatKind::MonthlyDay;
    rent.day = 31;
    rent.first = {1995, 10, 31};
    rent.text = "Pay the rent";
    rent.note = "Standing order from December on.";
    // November has no 31st and 31 December is excluded, so October's is the one occurrence left.
    // With the day's own text and its two items, that makes the 4 appointments of the summary
    // line.
    rent.exceptions = {{1995, 12, 31}, {1995, 12, 31}};
    c.repeats = {rent};

    RunChoices choices = Choices(c);
    EXPECT_EQ(RunConversion(choices, sink_), RunOutcome::Written);
    const std::vector<std::string> readerLines = {
        kPlusBanner,
        kPlusReading,
        "  *** Warning: - More than 50 notes on: 7/4/1995 or",
        "      Party is an Invalid Record",
        ReaderWaitPrompt(),
        "",
        kPlusRepeats,
        kPlusSorting,
        "OVWCnvt 1.00: DOS Calendar Processed:    4 Appointments/ToDo's",
    };
    // Must stop the test when there are too few lines, because the next check copies nine of them
    // by iterator and would otherwise read past the end.
    ASSERT_GE(sink_.lines().size(), readerLines.size());
    EXPECT_EQ(std::vector<std::string>(sink_.lines().begin(), sink_.lines().begin() + 9), readerLines);
    EXPECT_EQ(sink_.lines().back(), std::string(kFinalPrompt));

    std::string dump = DumpOf(choices.target);
    for (const char* shown :
         {"text \"Independence Day\" note \"Fireworks by the river.\"", "text \"Picnic at the lake\"", "text \"Party\"",
          "1995-10-31", "text \"Pay the rent\" note \"Standing order from December on.\""})
        EXPECT_NE(dump.find(shown), std::string::npos) << shown << "\n" << dump;
    // The excluded date must be missing from the written file as well, not just from the count.
    EXPECT_EQ(dump.find("1995-12-31"), std::string::npos) << dump;
}

TEST_F(PlusRunTest, AnOversizedRecordEndsTheRunWithCalendarNotCreated) {
    PlusCalendar c;
    PlusDay day;
    day.date = {1995, 3, 1};
    day.text = "Too long";
    // A block of 70000 characters makes the day's record larger than the reader accepts.
    day.blocks = {{std::string(70000, 'x')}};
    c.days = {day};
    RunChoices choices = Choices(c);
    EXPECT_EQ(RunConversion(choices, sink_), RunOutcome::NotCreated);
    // The whole output is compared, so the absence of the repeats and sorting lines shows that
    // reading stopped at the record.
    EXPECT_EQ(sink_.lines(),
              (std::vector<std::string> {kPlusBanner, kPlusReading,
                                         "  *** ERROR! - OV+ Record Size Exceeded OVRPT Limit. Processing TERMINATED!",
                                         "", "OVWCnvt 1.00: Orvella for Windows Calendar NOT Created",
                                         std::string(kFinalPrompt)}));
    EXPECT_FALSE(FileExists(choices.target));
}

TEST_F(PlusRunTest, TwoRunsInARowGiveTheSameTable) {
    PlusCalendar c;
    PlusDay day;
    day.date = {1995, 2, 1};
    day.text = "Once";
    day.note = "Its note";
    c.days = {day};
    PlusRepeat r;
    // The kind is left at its default, a daily repeat. Three days plus the day's own entry give
    // the four entries expected below.
    r.first = {1995, 2, 1};
    r.last = PlusDate {1995, 2, 3};
    r.text = "Daily";
    c.repeats = {r};
    std::string path = WriteBytes(samples::EncodePlusFile(c));
    TablePtr first = ReadPlusCalendar(path, "01/01/1995", "12/31/1995", sink_);
    TablePtr second = ReadPlusCalendar(path, "01/01/1995", "12/31/1995", sink_);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->Count(), 4);
    // Starts at slot 0, which lies before the first entry, so that slot has to match between the
    // two runs too.
    for (int i = 0; i <= first->Count(); ++i) EXPECT_EQ(first->slot(i), second->slot(i)) << i;
    // Looks the note up through the second table itself, since equal slots alone would not prove
    // that its note text was stored again.
    EXPECT_EQ(second->noteText(second->entry(1).Note), "Its note");
}

}  // namespace
}  // namespace ovw::test
