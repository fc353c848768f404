#include "tools/rescuetree/tree_calendars.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "common/file_error.h"
#include "common/files.h"
#include "common/status.h"
#include "common/text.h"
#include "converter/formats/classic_format.h"
#include "converter/ovwfile/target_writer.h"
#include "converter/run/conversion_run.h"
#include "platform/tableengine/table_header.h"
#include "tools/plusgen/plus_file.h"
#include "tools/samplegen/classic_file.h"
#include "tools/v2gen/v2_table_file.h"

namespace ovw::rescue {
namespace {

// Every calendar keeps to the years the conversion reads, so that the same
// makers serve the Windows edition's files, which are converted.
constexpr int kFirstYear = 1990;
constexpr int kLastYear = 1999;
// Days up to the 28th are in every month: a monthly or yearly rule from
// one of them has an occurrence in every period.
constexpr int kDaysInEveryMonth = 28;
// The to-do file's date bytes tell 1990 to 1997 apart without the flag of
// the later years.
constexpr int kLastToDoYear = 1997;
// The calendar of the Windows edition holds ten years from its first; its
// appointments stay well inside them.
constexpr int kFirstWindowsYear = 1993;
constexpr int kLastWindowsYear = 1996;
// The gap between two days of a calendar's run of days, at most; with at
// most kMostDays of them a run stays within a year.
constexpr int kLongestGap = 5;
constexpr int kMostDays = 60;
// The to-do file holds at most 96 to-dos; a tree's lists are far shorter.
constexpr int kMostWindowsToDos = 4;
// The cut table: enough rows for four data blocks of the calendar's
// columns, so that a cut at two thirds leaves whole blocks before it.
constexpr int kCutRowsAtLeast = 95;
constexpr int kCutRowsAtMost = 118;

int Pick(Random& random, int low, int high) {
    return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1));
}

// One time in `times`.
bool OneIn(Random& random, int times) { return random() % static_cast<unsigned>(times) == 0; }

RangeDay RandomDay(Random& random, int firstYear, int lastYear) {
    return RangeDayOfDate(Pick(random, 1, kDaysInEveryMonth), Pick(random, 1, 12), Pick(random, firstYear, lastYear));
}

// `count` distinct days in ascending order, from a day of the years given;
// the run may reach into the year after the last.
std::vector<RangeDay> RunOfDays(Random& random, int count, int firstYear, int lastYear) {
    if (count > kMostDays) throw std::invalid_argument("a run of days too long for its years");
    std::vector<RangeDay> days;
    RangeDay day = RandomDay(random, firstYear, lastYear);
    for (int i = 0; i < count; ++i) {
        days.push_back(day);
        day += Pick(random, 1, kLongestGap);
    }
    return days;
}

std::string Numbered(std::string_view what, int n) { return std::string(what) + " " + std::to_string(n); }

std::string SlashDate(RangeDay day) {
    const DMY d = DateOfRangeDay(day);
    return DMYToPicture(kRangePicture, d.day, d.month, d.year);
}

void WriteBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
    OutputFile out(path);
    out.write(bytes);
    out.close();
}

void WriteText(const std::string& path, std::string_view text) {
    WriteBytes(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::string DirectoryOf(const std::string& path) { return SplitName(path).directory; }

// ---- OV+ ----

samples::PlusDate PlusDateOf(RangeDay day) {
    const DMY d = DateOfRangeDay(day);
    return {d.year, d.month, d.day};
}

void AddPlusDays(samples::PlusCalendar& calendar, Random& random, Tally& tally) {
    int item = 0;
    for (RangeDay day : RunOfDays(random, Pick(random, 2, 12), kFirstYear, kLastYear - 1)) {
        samples::PlusDay& d = calendar.days.emplace_back();
        d.date = PlusDateOf(day);
        // A day without a text has timed items; a day note goes only with
        // a day text (alone it would title the day by its first line).
        const bool withText = !OneIn(random, 4);
        if (withText) {
            d.text = Numbered("Day", ++item);
            tally.appointments++;
            tally.day(day);
            if (OneIn(random, 3)) {
                d.note = "Note of the day's entry";
                tally.note(Tally::Note::Found);
            }
        }
        for (int n = Pick(random, withText ? 0 : 1, 3); n > 0; --n) {
            samples::PlusTimedItem& t = d.items.emplace_back();
            t.hour = Pick(random, 8, 20);
            t.minute = OneIn(random, 2) ? 30 : 0;
            t.text = Numbered("Item", ++item);
            tally.appointments++;
            tally.day(day);
            if (OneIn(random, 3)) {
                t.note = "Note of " + t.text;
                tally.note(Tally::Note::Found);
            }
        }
    }
}

// Rules whose first occurrence is their first date: daily, weekly on the
// first date's weekday, monthly on its day.
void AddPlusRepeats(samples::PlusCalendar& calendar, Random& random, Tally& tally) {
    using Kind = samples::PlusRepeatKind;
    constexpr Kind kKinds[] = {Kind::Daily, Kind::Weekly, Kind::MonthlyDay};
    for (int n = Pick(random, 1, 3), i = 1; i <= n; ++i) {
        samples::PlusRepeat& r = calendar.repeats.emplace_back();
        r.kind = kKinds[random() % std::size(kKinds)];
        const RangeDay first = RandomDay(random, kFirstYear, kLastYear - 1);
        r.first = PlusDateOf(first);
        r.weekday = WeekdayOfRangeDay(first);
        r.startHour = Pick(random, 8, 18);
        r.endHour = r.startHour + 1;
        r.text = Numbered("Repeat", i);
        tally.repeating++;
        tally.day(first);
        if (OneIn(random, 2)) {
            const RangeDay last = first + Pick(random, 0, 300);
            r.last = PlusDateOf(last);
            tally.day(last);
        }
        if (OneIn(random, 3)) {
            r.note = "Note of " + r.text;
            tally.note(Tally::Note::Found);
        }
    }
}

// ---- OV 2.0 ----

struct V2Row {
    std::string statement;  // without its note
    const V2Note* note = nullptr;
};

std::string TimeFields(Random& random) {
    if (OneIn(random, 3)) return "time=untimed";
    char time[8];
    std::snprintf(time, sizeof time, "%02d:%02d", Pick(random, 8, 20), 15 * Pick(random, 0, 3));
    return std::string("time=") + time + " minutes=" + std::to_string(15 * Pick(random, 1, 8));
}

V2Row SingleRow(Random& random, RangeDay day, int n, Tally& tally) {
    tally.appointments++;
    tally.day(day);
    return {"appointment date=" + SlashDate(day) + " " + TimeFields(random) + " text=\"" + Numbered("Single", n) +
            "\""};
}

V2Row RepeatRow(Random& random, int n, Tally& tally) {
    // Every frequency code of the table; from a day up to the 28th each
    // has its first occurrence on the first date.
    constexpr const char* kEvery[] = {"daily", "weekly", "monthly", "yearly", "biweekly", "monthly-weekday"};
    const RangeDay first = RandomDay(random, kFirstYear, kLastYear - 1);
    tally.repeating++;
    tally.day(first);
    std::string last = "none";
    if (OneIn(random, 2)) {
        const RangeDay end = first + Pick(random, 0, 400);
        last = SlashDate(end);
        tally.day(end);
    }
    return {"repeat date=" + SlashDate(first) + " last=" + last + " every=" + kEvery[random() % std::size(kEvery)] +
            " time=10:00 minutes=60 text=\"" + Numbered("Rule", n) + "\""};
}

// Open to-dos: a completed one would be written all the same, but with a
// status the tree does not need.
V2Row ToDoRow(Random& random, RangeDay day, RangeDay due, int n) {
    return {"todo date=" + SlashDate(day) + " due=" + SlashDate(due) +
            " priority=" + std::to_string(Pick(random, 0, 2)) + " done=0 text=\"" + Numbered("Task", n) + "\""};
}

std::string TableText(const std::vector<V2Row>& rows) {
    std::string text;
    for (const V2Row& row : rows) {
        text += row.statement;
        if (row.note) text += " note=" + row.note->rowName;
        text += "\n";
    }
    return text;
}

void WriteV2Notes(const std::string& tablePath, const std::vector<V2Note>& notes, Made& made) {
    for (const V2Note& note : notes) {
        if (note.fileName.empty()) continue;
        const std::string path = DirectoryOf(tablePath) + note.fileName;
        WriteText(path, note.text);
        made.extraFiles.push_back(path);
    }
}

class QuietSink : public StatusSink {
public:
    void write(std::string_view) override {}
    void endLine() override {}
    void waitForEnter() override {}
};

// Writes a 2.0 table in the scratch folder and converts it to `target`.
void Convert(const std::string& tableText, const std::string& scratchDir, const std::string& target) {
    const std::string source = scratchDir + "/SOURCE.DB";
    v2gen::TableDescription table = v2gen::ParseTableDescription(tableText);
    v2gen::WriteTable(table, source);
    RunChoices choices;
    choices.type = Edition::V2;
    choices.source = source;
    choices.target = target;
    choices.range = {RangeDayOfDate(1, 1, kFirstRunYear), RangeDayOfDate(31, 12, kLastRunYear)};
    QuietSink sink;
    RunLosses losses;
    const RunOutcome outcome = RunConversion(choices, sink, &losses);
    RemoveFile(source);
    for (const v2gen::NoteFile& note : table.notes) RemoveFile(v2gen::NotePathBeside(source, note.name));
    if (outcome != RunOutcome::Written || losses.total() != 0)
        throw std::logic_error("the conversion to " + target + " did not write every item");
}

}  // namespace

void Tally::day(RangeDay d) {
    if (d == kNoRangeDay) return;
    if (first == kNoRangeDay || d < first) first = d;
    if (last == kNoRangeDay || d > last) last = d;
}

void Tally::note(Note n) {
    if (n == Note::Found) ++notes;
    if (n == Note::Missing) ++missingNotes;
}

Made WriteClassic(const std::string& path, Random& random) {
    Made made;
    std::vector<samples::ClassicRecord> records;
    for (int n = Pick(random, 3, 40), i = 1; i <= n; ++i) {
        samples::ClassicRecord& r = records.emplace_back();
        r.year = Pick(random, kFirstYear, kLastYear);
        r.month = Pick(random, 1, 12);
        r.day = Pick(random, 1, kDaysInEveryMonth);
        r.slot = Pick(random, 0, kClassicLastSlot);
        r.text = Numbered("Appointment", i);
        made.tally.appointments++;
        made.tally.day(RangeDayOfDate(r.day, r.month, r.year));
    }
    WriteBytes(path, samples::EncodeClassicFile(records));
    return made;
}

Made WritePlus(const std::string& path, Random& random) {
    Made made;
    samples::PlusCalendar calendar;
    AddPlusDays(calendar, random, made.tally);
    AddPlusRepeats(calendar, random, made.tally);
    WriteBytes(path, samples::EncodePlusFile(calendar));
    return made;
}

Made WriteV2(const std::string& path, Random& random, const std::vector<V2Note>& notes) {
    Made made;
    std::vector<V2Row> rows;
    int n = 0;
    for (RangeDay day : RunOfDays(random, Pick(random, 2, 10), kFirstYear, kLastYear - 1))
        rows.push_back(SingleRow(random, day, ++n, made.tally));
    for (int count = Pick(random, 1, 3); count > 0; --count) rows.push_back(RepeatRow(random, ++n, made.tally));
    for (int count = Pick(random, 1, 3); count > 0; --count) {
        const RangeDay day = RandomDay(random, kFirstYear, kLastYear - 1);
        const RangeDay due = day + Pick(random, 0, 60);
        rows.push_back(ToDoRow(random, day, due, ++n));
        made.tally.toDos++;
        made.tally.day(day);
        made.tally.day(due);
    }
    // Each note to a row of its own, wherever it falls; more notes than
    // rows get single rows of their own.
    std::vector<std::size_t> free(rows.size());
    for (std::size_t i = 0; i < free.size(); ++i) free[i] = i;
    for (const V2Note& note : notes) {
        if (free.empty()) {
            free.push_back(rows.size());
            rows.push_back(SingleRow(random, RandomDay(random, kFirstYear, kLastYear), ++n, made.tally));
        }
        const std::size_t at = random() % free.size();
        rows[free[at]].note = &note;
        free.erase(free.begin() + static_cast<std::ptrdiff_t>(at));
        // An empty note file is found but gives no note.
        made.tally.note(note.fileName.empty() ? Tally::Note::Missing
                        : note.text.empty()   ? Tally::Note::None
                                              : Tally::Note::Found);
    }
    v2gen::WriteTableFromText(TableText(rows), path);
    WriteV2Notes(path, notes, made);
    return made;
}

Made WriteCutV2(const std::string& path, Random& random) {
    const int rows = Pick(random, kCutRowsAtLeast, kCutRowsAtMost);
    const RangeDay start = RandomDay(random, kFirstYear, kLastYear - 1);
    std::string text;
    for (int i = 0; i < rows; ++i)
        text += "appointment date=" + SlashDate(start + i) + " time=09:00 minutes=30 text=\"" + Numbered("Row", i + 1) +
                "\"\n";
    v2gen::WriteTableFromText(text, path);

    TableHeaderFacts facts;
    {
        FileHandle file(std::fopen(path.c_str(), "rb"));
        if (!file) throw FileError(path, "cannot open", errno);
        if (CheckTableFile(file.get(), facts) != kEngOk) throw std::logic_error(path + " is no sound table");
    }
    // The table library fills its blocks in the order of the file and the
    // rows in the order they were put: the rows before the cut are the
    // first ones. The cut leaves a block's head and half a row after the
    // whole blocks, so that no row of that block is whole.
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(path, error);
    if (error) throw FileError(path, "cannot read", error.value());
    const std::uint64_t wholeBlocks = (size * 2 / 3 - facts.headerSize) / facts.blockSize;
    if (wholeBlocks < 1 || wholeBlocks >= facts.chain.size())
        throw std::logic_error(path + " has too few blocks to be cut");
    long kept = 0;
    for (std::size_t i = 0; i < facts.chain.size(); ++i) {
        if (facts.chain[i].number != i + 1) throw std::logic_error(path + "'s blocks are not in file order");
        if (i < wholeBlocks) kept += facts.chain[i].rows;
    }
    const auto lastWhole = static_cast<std::uint16_t>(wholeBlocks);
    std::filesystem::resize_file(path, BlockRowsOffset(facts, lastWhole + 1) + facts.recordSize / 2, error);
    if (error) throw FileError(path, "cannot cut", error.value());

    Made made;
    made.tally.appointments = kept;
    made.tally.day(start);
    made.tally.day(start + static_cast<RangeDay>(kept) - 1);
    return made;
}

MadeWindows WriteWindowsPair(const std::string& path, const std::string& scratchDir, Random& random) {
    MadeWindows made;
    std::vector<V2Row> rows;
    std::string notes;
    int n = 0;
    auto maybeNote = [&](V2Row& row, std::initializer_list<Tally*> tallies) {
        if (!OneIn(random, 3)) return;
        const std::string name = "NOTE" + std::to_string(n);
        notes += "note name=" + name + " text=\"Note of item " + std::to_string(n) + "\"\n";
        row.statement += " note=" + name;
        for (Tally* t : tallies) t->note(Tally::Note::Found);
    };
    // One appointment a day: each has its slots to itself.
    for (RangeDay day : RunOfDays(random, Pick(random, 2, 10), kFirstWindowsYear, kLastWindowsYear)) {
        V2Row& row = rows.emplace_back(SingleRow(random, day, ++n, made.calendar));
        maybeNote(row, {&made.calendar});
    }
    // The to-do file keeps a to-do's date; its due date is not written.
    for (int count = Pick(random, 1, kMostWindowsToDos); count > 0; --count) {
        const RangeDay day = RandomDay(random, kFirstWindowsYear, kLastToDoYear - 1);
        V2Row& row = rows.emplace_back(ToDoRow(random, day, day + Pick(random, 0, 30), ++n));
        for (Tally* t : {&made.calendar, &made.toDos}) {
            t->toDos++;
            t->day(day);
        }
        maybeNote(row, {&made.calendar, &made.toDos});
    }
    Convert(TableText(rows) + notes, scratchDir, path);
    made.toDoPath = ToDoName(path);
    if (!FileExists(made.toDoPath)) throw std::logic_error("the conversion wrote no to-do file " + made.toDoPath);
    return made;
}

}  // namespace ovw::rescue
