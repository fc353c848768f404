// make-plus-seeds DIRECTORY: writes the small OV+ calendars that seed the
// Plus reader's fuzz target (fuzz/seeds/plus_reader/): one for each kind of
// record content the reader walks, sound and damaged.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/plusgen/plus_file.h"

namespace {

using namespace ovw::samples;

PlusDay Day(int y, int m, int d, std::string text) {
    PlusDay day;
    day.date = {y, m, d};
    day.text = std::move(text);
    return day;
}

// An endHour of -1 means no end time; the encoder then omits the end bytes and their flag.
PlusTimedItem Item(int h, int m, std::string text, int endHour = -1) {
    PlusTimedItem item;
    item.hour = h;
    item.minute = m;
    item.endHour = endHour;
    item.text = std::move(text);
    return item;
}

// Gives the repeats a common time of 9 to 10 o'clock, so the seeds differ in the fields that
// choose the dates.
PlusRepeat Repeat(PlusRepeatKind kind, PlusDate first, std::string text) {
    PlusRepeat r;
    r.kind = kind;
    r.first = first;
    r.startHour = 9;
    r.endHour = 10;
    r.text = std::move(text);
    return r;
}

std::vector<std::pair<std::string, PlusCalendar>> Seeds() {
    std::vector<std::pair<std::string, PlusCalendar>> seeds;
    seeds.push_back({"empty.APP", {}});

    PlusCalendar noRepeats;
    noRepeats.days = {Day(1995, 1, 2, "Only days")};
    // Leaves the repeats record out of the file altogether, which differs from writing one that
    // holds zero repeats.
    noRepeats.repeatsRecord = false;
    seeds.push_back({"no-repeats.APP", noRepeats});

    PlusCalendar days;
    PlusDay d = Day(1995, 7, 4, "Independence Day");
    d.note = "Fireworks at nine.";
    d.mark = true;
    PlusTimedItem picnic = Item(12, 0, "12:00 Picnic", 15);
    picnic.note = "Bring the blanket.";
    PlusTimedItem marked = Item(18, 0, "Barbecue");
    // Goes beyond the notes that exist: the day's note is 2 and the picnic's is 3, so the encoder
    // adds an empty block for number 4.
    marked.secondNumber = 4;
    d.items = {picnic, marked, Item(20, 0, "X")};
    // 1998 is not a leap year. The encoder writes dates without checking them, so the impossible
    // day reaches the file.
    days.days = {d, Day(1995, 7, 5, ""), Day(1998, 2, 29, "No such day")};
    days.days[1].items = {Item(8, 0, "Alone on an empty day")};
    seeds.push_back({"days-and-notes.APP", days});

    PlusCalendar manyNotes;
    PlusDay crowded = Day(1996, 3, 3, "Crowded");
    PlusTimedItem high = Item(9, 0, "Note 51");
    high.noteNumber = 51;
    crowded.items = {high};
    // Blocks are numbered from 2, so fifty of them end exactly at 51, the number the item above
    // refers to.
    crowded.blocks.resize(50);
    // The 5 is written as the block's length in place of the computed one.
    crowded.blocks[0] = {"short", 5};
    crowded.blocks[1] = {std::string(1995, 'n')};
    manyNotes.days = {crowded};
    seeds.push_back({"many-notes.APP", manyNotes});

    PlusCalendar repeats;
    PlusRepeat daily = Repeat(PlusRepeatKind::Daily, {1995, 3, 1}, "9:00a Daily");
    daily.last = PlusDate {1995, 3, 31};
    // The first exception falls within the repeat's span; the second lies before its first date.
    daily.exceptions = {{1995, 3, 3}, {1994, 1, 1}};
    daily.note = "Daily note";
    PlusRepeat weekly = Repeat(PlusRepeatKind::Weekly, {1995, 3, 1}, "Weekly");
    weekly.weekday = 1;
    PlusRepeat monthly = Repeat(PlusRepeatKind::MonthlyDay, {1995, 1, 31}, "Monthly 31");
    monthly.day = 31;
    monthly.extra = true;
    PlusRepeat fifth = Repeat(PlusRepeatKind::MonthlyWeekday, {1995, 3, 31}, "Fifth Friday");
    fifth.week = 5;
    fifth.weekday = 5;
    // The encoder numbers repeat notes from 2, so a 1 can get into the file just by being set
    // here.
    fifth.noteNumber = 1;
    PlusRepeat leap = Repeat(PlusRepeatKind::YearlyDay, {1992, 2, 29}, "Leap birthday");
    leap.month = 2;
    leap.day = 29;
    PlusRepeat thanks = Repeat(PlusRepeatKind::YearlyWeekday, {1990, 11, 22}, "Thanksgiving");
    thanks.month = 11;
    thanks.week = 4;
    thanks.weekday = 4;
    // Overrides the week: the second kind byte becomes 255 instead of 4, while month and weekday
    // stay.
    thanks.rawDayOrWeek = 255;
    repeats.repeats = {daily, weekly, monthly, fifth, leap, thanks};
    repeats.days = {Day(1995, 3, 2, "A day among the repeats")};
    seeds.push_back({"repeats.APP", repeats});

    // Starts from the sound days calendar and falsifies two sizes. The encoder writes 40 and 9000
    // into the size fields but still writes the full content, so the sizes disagree with what
    // follows them.
    PlusCalendar damaged = days;
    damaged.days[0].recordLength = 40;
    damaged.definitionsSize = 9000;
    damaged.repeats = {daily};
    seeds.push_back({"damaged.APP", damaged});
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-plus-seeds DIRECTORY\n");
        return 2;
    }
    // Creates missing parents as well and accepts a directory that already exists, so the program
    // can be run again over its own output.
    std::filesystem::create_directories(argv[1]);
    for (const auto& [name, calendar] : Seeds()) {
        auto bytes = EncodePlusFile(calendar);
        std::ofstream out(std::filesystem::path(argv[1]) / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "make-plus-seeds: cannot write %s\n", name.c_str());
            return 1;
        }
    }
    return 0;
}
