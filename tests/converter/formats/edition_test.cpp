/*
 * Checks how a calendar file's edition is told from its content, how the edition table is looked
 * up, and how a user's choice of edition is held against what the file shows. The fixture writes
 * small sample files into a temporary folder and hands back their paths. Those paths go to
 * DetectEdition, whose optional result is then passed to CheckEdition, so a file whose edition is
 * unknown travels through as an empty optional and not as an error.
 */
#include "converter/formats/edition.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/file_error.h"
#include "converter/ovwfile/calendar_format.h"
#include "tests/support/temp_dir.h"
#include "tools/plusgen/plus_file.h"
#include "tools/samplegen/classic_file.h"
#include "tools/v2gen/v2_table_file.h"

namespace ovw {
namespace {

class EditionTest : public ::testing::Test {
protected:
    // Returns the path so that a call can stand directly in a case table. Writing a name again
    // replaces the earlier file, so files needed together must have different names.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        // The stream is a temporary, destroyed at the end of this statement; the bytes are
        // therefore flushed and the file closed before the path is returned.
        std::ofstream(dir_.file(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return dir_.file(name);
    }
    // Takes the characters without a terminating zero: "nothing" becomes a file of seven bytes.
    std::string Write(const std::string& name, std::string_view text) {
        return Write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // One file of each edition, and files of none.
    std::string Classic() { return Write("C.APP", samples::EncodeClassicFile({{1995, 7, 4, 3, "Picnic"}})); }
    std::string Plus() {
        samples::PlusCalendar c;
        samples::PlusDay day;
        day.date = {1995, 7, 4};
        day.text = "Independence Day";
        c.days.push_back(day);
        return Write("P.APP", samples::EncodePlusFile(c));
    }
    std::string V2() {
        v2gen::WriteTableFromText("appointment date=07/04/1995 time=10:00 minutes=30 text=\"Meeting\"\n",
                                  dir_.file("T.DB"));
        return dir_.file("T.DB");
    }
    test::TempDir dir_;
};

// One read of the first bytes tells each edition, and the ones that tell
// none: an empty file, text, a Classic record with no real day, a
// signature cut short.
TEST_F(EditionTest, TheFirstBytesTellTheEdition) {
    struct Case {
        std::string path;
        std::optional<Edition> edition;
    };
    // A signature with nothing after it is enough to tell the two Windows files apart.
    std::vector<std::uint8_t> calendar = EncodeSignature(kCalendarSignature);
    std::vector<std::uint8_t> toDo = EncodeSignature(kToDoSignature);
    const Case cases[] = {
        {Classic(), Edition::Classic},
        {Plus(), Edition::Plus},
        {V2(), Edition::V2},
        {Write("CAL.OVW", calendar), Edition::Ovw},
        {Write("TASK.OVW", toDo), Edition::OvwToDo},
        {Write("EMPTY.APP", ""), std::nullopt},
        {Write("notes.txt", "Dear Anna, the calendar is in the attic.\n"), std::nullopt},
        {Write("BAD.APP", samples::EncodeClassicFile({{1995, 2, 30, 3, "No such day"}})), std::nullopt},
        {Write("CUT.OVW", std::string_view("YWYCALE3")), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(DetectEdition(c.path), c.edition) << c.path;
    // A file that cannot be opened throws, which keeps it distinct from a readable file of no
    // known edition.
    EXPECT_THROW(DetectEdition(dir_.file("MISSING.APP")), FileError);
}

// Every edition has its --type word, its words and, where the window reads
// it, its entries; the to-do file goes through the calendar's.
TEST_F(EditionTest, OneTableNamesEveryEdition) {
    ASSERT_EQ(Editions().size(), 5u);
    for (const EditionNames& e : Editions()) {
        // Comparing addresses demands the table's own row, not an equal copy; two rows for one
        // edition would fail here too.
        EXPECT_EQ(&NamesOf(e.edition), &e);
        EXPECT_EQ(EditionOfTypeWord(e.typeWord), EntryEditionOf(e.edition)) << e.typeWord;
        EXPECT_FALSE(e.words.empty());
        EXPECT_EQ(!e.conversionEntry.empty(), IsDosEdition(e.edition)) << e.words;
        EXPECT_EQ(!e.exportEntry.empty(), e.edition != Edition::OvwToDo) << e.words;
    }
    EXPECT_EQ(EditionOfTypeWord("PLUS"), Edition::Plus);
    EXPECT_EQ(EditionOfTypeWord("v3"), std::nullopt);
}

TEST_F(EditionTest, AChosenEditionIsCheckedAgainstTheContent) {
    const std::string classic = Classic();
    const std::string plus = Plus();
    const std::string ovw = Write("CAL.OVW", EncodeSignature(kCalendarSignature));
    const std::string unknown = Write("notes.txt", "nothing");
    struct Case {
        Edition chosen;
        std::string source;
        // Decides whether a Windows file under a DOS choice is a conflict: Plus with CAL.OVW fails
        // when true and passes when false.
        bool windowsEditionTold;
        const char* message;  // nullptr: passes
        // Stays empty when the content names no edition to offer.
        std::optional<Edition> instead;
    };
    const Case cases[] = {
        {Edition::Classic, classic, true, nullptr, {}},
        {Edition::Classic, plus, true, "looks like an OV+ calendar, not an OV Classic calendar", Edition::Plus},
        {Edition::V2, classic, true, "looks like an OV Classic calendar, not an OV 2.0 table", Edition::Classic},
        {Edition::Plus, ovw, true, "is a calendar or to-do file of the Windows edition", Edition::Ovw},
        // The conversion leaves such a file to its reader.
        {Edition::Plus, ovw, false, nullptr, {}},
        {Edition::Ovw, ovw, true, nullptr, {}},
        {Edition::OvwToDo, ovw, true, nullptr, {}},
        {Edition::Ovw, plus, true, "has neither the calendar signature YWYCALE30 nor the to-do signature YWYTASK30",
         Edition::Plus},
        {Edition::Ovw, unknown, true, "has neither the calendar signature", std::nullopt},
        // A DOS edition that cannot be told is its reader's to report.
        {Edition::V2, unknown, true, nullptr, {}},
    };
    for (const Case& c : cases) {
        const std::string what = c.source + " as " + std::string(NamesOf(c.chosen).words);
        std::optional<EditionConflict> conflict =
            CheckEdition(c.chosen, DetectEdition(c.source), c.source, c.windowsEditionTold);
        // Must stop the test on a mismatch, because the lines below dereference the conflict and
        // append the message, which may be null.
        ASSERT_EQ(conflict.has_value(), c.message != nullptr) << what;
        if (!conflict) continue;
        // Searching backwards from position 0 tests for a prefix, so a row may give just the start
        // of a longer message.
        EXPECT_EQ(conflict->message.rfind(c.source + " " + c.message, 0), 0u) << conflict->message;
        EXPECT_EQ(conflict->instead, c.instead) << what;
    }
}

}  // namespace
}  // namespace ovw
