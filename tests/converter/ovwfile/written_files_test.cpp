// 2.0 tables made from random descriptions, read and written as a run does:
// whatever their rows hold, the calendar and to-do file pass the dump.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "converter/ovwfile/calendar_dump.h"
#include "converter/ovwfile/target_writer.h"
#include "tests/converter/readers/v2/v2_fixture.h"

namespace ovw::test {
namespace {

// Returns what the dump objects to, or an empty string when the file passes.
std::string DumpProblem(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::ostringstream ignored;
    return DumpCalendarFile(bytes, ignored);
}

class WrittenFilesTest : public V2Calendar {
protected:
    // Both bounds are included.
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    std::string Date(int firstYear, int lastYear) {
        char text[16];
        // Days stop at 28, so every month has the day drawn.
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", Pick(1, 12), Pick(1, 28), Pick(firstYear, lastYear));
        return text;
    }
    std::string Row() {
        static const char* const kEvery[] = {"daily",    "weekly",          "monthly", "yearly",
                                             "biweekly", "monthly-weekday", "9"};
        // Minutes start at 10, which gives two digits without padding.
        std::string time =
            Pick(0, 3) == 0 ? "untimed" : std::to_string(Pick(0, 23)) + ":" + std::to_string(Pick(10, 59));
        // A length of 0 gives a row without a text.
        std::string text = " text=\"" + std::string(static_cast<std::size_t>(Pick(0, 70)), 'x') + "\"";
        // The names N0 to N3 are the four notes each description defines, so no row refers to a
        // note that is not there.
        std::string note = Pick(0, 2) == 0 ? " note=N" + std::to_string(Pick(0, 3)) : "";
        switch (Pick(0, 2)) {
        case 0:
            // 1988 to 2001 is fourteen years, more than the ten a calendar file holds, so some
            // tables lose their last years.
            return "appointment date=" + Date(1988, 2001) + " time=" + time +
                   " minutes=" + std::to_string(Pick(0, 900)) + " mark=" + std::to_string(Pick(0, 1)) + text + note;
        case 1:
            // The end date is drawn independently of the start and may lie before it.
            return "repeat date=" + Date(1988, 2001) + " last=" + (Pick(0, 3) == 0 ? "none" : Date(1988, 2001)) +
                   " every=" + kEvery[Pick(0, 6)] + " time=" + time + " minutes=60" + text + note;
        default:
            // To-do dates reach well outside the years a packed date holds.
            return "todo date=" + (Pick(0, 9) == 0 ? std::string("01/01/0001") : Date(1900, 2078)) +
                   " due=" + Date(1988, 2001) + " priority=" + std::to_string(Pick(0, 3)) +
                   " done=" + std::to_string(Pick(0, 3) == 0) + text + note;
        }
    }
    // The seed is fixed, and GoogleTest builds a new fixture for each test, so each starts from
    // the same sequence.
    std::mt19937 random_ {0x2010};
};

TEST_F(WrittenFilesTest, RandomTablesGiveFilesTheDumpAccepts) {
    const std::string target = dir.file("CALEVEN.OVW"), todo = dir.file("CALTASK.OVW");
    for (int round = 0; round < 150; ++round) {
        std::string description;
        for (int n = 0; n < 4; ++n)
            description += "note name=N" + std::to_string(n) + " size=" + std::to_string(Pick(0, 400)) + "\n";
        for (int rows = Pick(1, 30); rows > 0; --rows) description += Row() + "\n";
        Write(description);
        // Clears the last round's to-do file, so that finding one below means this round wrote it.
        // Removing a file that does not exist is no error.
        std::filesystem::remove(todo);
        TablePtr table = Read();
        // A description can leave the table without entries; such a round has nothing to write and
        // is passed over.
        if (table->Count() == 0) continue;
        WriteTargetCalendar(target, *table, sink, ExistingFile::Replace);
        // The description is printed on failure, so the table can be rebuilt without running the
        // rounds before it.
        ASSERT_EQ(DumpProblem(target), "") << description;
        // The to-do file is checked when there is one, since a table without to-do items need not
        // produce it.
        if (std::filesystem::exists(todo)) {
            ASSERT_EQ(DumpProblem(todo), "") << description;
        }
    }
}

}  // namespace
}  // namespace ovw::test
