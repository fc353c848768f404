// Note files and repeating rows of the 2.0 reader.
#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "converter/readers/v2/v2_reader.h"
#include "converter/support/files.h"
#include "converter/ui/status/status.h"

namespace ovw {
namespace {

// A block is the note file plus a two-byte length. A 4094-byte file gives 4096 and is kept whole;
// a 4095-byte one gives 4097, so its block is cut to 4095 and holds the first 4093 bytes.
constexpr std::uint64_t kLargestBlock = 4096;
constexpr std::uint16_t kCutBlockSize = 4095;
constexpr std::uint8_t kLongestDuration = 31;

struct Frequency {
    int days = 0, months = 0, years = 0;
    // When set, the month step only picks the month; the day within it is worked out from the
    // first date.
    bool sameWeekday = false;
};

std::optional<Frequency> FrequencyOf(std::int16_t code) {
    switch (code) {
    case 1: return Frequency {1, 0, 0, false};
    case 2: return Frequency {7, 0, 0, false};
    case 3: return Frequency {0, 1, 0, false};
    case 4: return Frequency {0, 0, 1, false};
    case 5: return Frequency {14, 0, 0, false};
    case 6: return Frequency {0, 1, 0, true};
    default: return std::nullopt;
    }
}

DayNumber EngineDay(TOv2ReadState& state, EngDate date) {
    std::int16_t month = 0, day = 0, year = 0;
    state.Engine->EngSplitDate(date, month, day, year);
    return DMYToDay(day, month, year);
}

// Adds the current day as an occurrence, or counts it when the table is full.
void AddOccurrence(TOv2ReadState& state) {
    TOv2Repeat& r = state.Repeat;
    if (!state.Filler->full() && r.OccurrenceOk) {
        TApptEntry e = r.Template;
        DMY d = DayToDMY(r.CurrentDay);
        e.DateTime = PackDateTime(d.year, d.month, d.day, r.Hour, r.Minute, r.Second);
        state.Filler->add(e);
    } else if (state.Filler->full()) {
        // A candidate with OccurrenceOk false is counted here too; while the table has room it is
        // passed over uncounted.
        state.Filler->countSkipped();
    }
}

bool WithinWalk(const TOv2ReadState& state) {
    const DayNumber day = state.Repeat.CurrentDay;
    // NoDay is ruled out by itself because a step can run out of dates; both end dates are
    // included.
    return day != NoDay && day <= state.EndDay && day <= state.Repeat.LastDay;
}

}  // namespace

std::string NoteDirectory(const std::string& fileName) {
    // The whole directory is kept: cutting a long one would look for the
    // notes somewhere else and lose them.
    return SplitName(fileName).directory;
}

// Days forward from weekday `start` to the nearest `target`, 0 to 6: target 1 from start 5 gives 7
// - 4 = 3.
int WeekdayGap(int target, int start) {
    if (target > start) return target - start;
    if (target < start) return 7 - (start - target);
    return 0;
}

void Ov2LoadNote(TOv2ReadState& state, const std::string& noteName, StatusSink& sink) {
    // Cleared first, so an early return below leaves NoNote and not the block of the row before.
    state.NoteBlock = NoNote;
    std::string path = state.NoteDir + noteName + ".TPN";
    std::optional<std::string> found = LocateFile(path);
    if (!found) {
        WarningLine(sink, "Note File(s) are missing! Note Processing Discontinued");
        WaitForEnter(sink, state.WaitPrompt);
        // Ov2AddRepeat checks this flag before loading, so later repeating rows neither search for
        // their files nor repeat the warning and the wait.
        state.NotesOn = false;
        return;
    }
    InputFile note(*found);
    std::uint64_t size = note.size() + 2;
    if (size > kLargestBlock) size = kCutBlockSize;
    const auto blockSize = static_cast<std::uint16_t>(size);
    std::vector<std::uint8_t> block;
    try {
        // The extra byte stays zero and ends the text; the stored length leaves it out.
        block.assign(std::size_t {blockSize} + 1, 0);
    } catch (const std::bad_alloc&) {
        WarningLine(sink, "Insufficient Memory to Process Notes");
        state.NotesOn = false;
        return;
    }
    // The length goes low byte first and includes its own two bytes: a 300-byte note gives 302,
    // stored as 0x2E 0x01.
    block[0] = static_cast<std::uint8_t>(blockSize);
    block[1] = static_cast<std::uint8_t>(blockSize >> 8);
    note.readExact(std::span<std::uint8_t>(block).subspan(2, blockSize - 2));
    state.NoteBlock = state.Table->addNoteBlock(std::move(block));
}

void Ov2AddRepeat(TOv2ReadState& state, StatusSink& sink) {
    const TOv2Row& row = state.Row;
    TOv2Repeat& r = state.Repeat;
    if (state.FirstRepeat) {
        state.FirstRepeat = false;
        StatusLine(sink, ": CALendar Repeats being processed ....");
    }
    r = TOv2Repeat {};
    r.FirstDay = EngineDay(state, row.RowDate);
    r.StartDayOfMonth = DayToDMY(r.FirstDay).day;
    r.TargetWeekday = Weekday(r.FirstDay);
    r.LastDay = EngineDay(state, row.RowLastDate);

    // A repeating row has no untimed form: "   -1" gives a timed 00:00.
    HMS t = ClockToHMS(PictureToClock("HH:mm", row.RowTime));
    r.Hour = t.hours;
    r.Minute = t.minutes;
    r.Second = 56;
    // Whole quarters, rounded toward zero: 50 minutes give 3. A negative length such as -15
    // becomes 255 as a byte, which the cap below turns into 31.
    auto quarters = static_cast<std::uint8_t>(row.RowMinutes / 15);

    TApptEntry& e = r.Template;
    e.Kind = kfTimed | kfRepeat;
    e.Note = NoNote;
    if (!row.RowNoteName.empty()) {
        // The bit says that the row names a note; it stays set even when no block could be loaded.
        e.Kind |= kfNote;
        if (state.NotesOn) {
            Ov2LoadNote(state, row.RowNoteName, sink);
            e.Note = state.NoteBlock;
        }
    }
    if (row.RowValue7 != 0) e.Kind |= kfMark04;
    if (row.RowValue11 == 0) e.Kind |= kfMark80;
    e.Duration = std::min(quarters, kLongestDuration);
    e.Text = PadBlanks(row.RowText, kTextMax).substr(0, kTextMax);

    if (r.FirstDay == NoDay) return;
    if (r.FirstDay <= state.EndDay && r.LastDay >= state.StartDay) Ov2ExpandRepeat(state);
}

void Ov2ExpandRepeat(TOv2ReadState& state) {
    TOv2Repeat& r = state.Repeat;
    r.CurrentDay = r.FirstDay;
    r.OccurrenceOk = true;
    std::optional<Frequency> f = FrequencyOf(state.Row.RowValue8);
    if (!f) {
        // A code without a step has only its first date.
        if (r.CurrentDay >= state.StartDay && WithinWalk(state)) AddOccurrence(state);
        return;
    }
    while (r.CurrentDay < state.StartDay) {
        // Ov2NextOccurrence only ever clears this flag, so it must be set again before each step,
        // or one skipped month would suppress every later date.
        r.OccurrenceOk = true;
        Ov2NextOccurrence(state, f->days, f->months, f->years, f->sameWeekday);
    }
    while (WithinWalk(state)) {
        AddOccurrence(state);
        r.OccurrenceOk = true;
        Ov2NextOccurrence(state, f->days, f->months, f->years, f->sameWeekday);
    }
}

void Ov2NextOccurrence(TOv2ReadState& state, int days, int months, int years, bool sameWeekday) {
    TOv2Repeat& r = state.Repeat;
    const int d0 = DayToDMY(r.CurrentDay).day;
    DayNumber next = ShiftDate(r.CurrentDay, days, months, years);
    // A changed day of the month shows that the target month was too short. Yearly steps have no
    // months and bypass this.
    if (months != 0 && next != NoDay && DayToDMY(next).day != d0) {
        // The month has no such day: the same-weekday rule only needs a day
        // of the next month; the plain monthly rule leaves that month out.
        next = sameWeekday ? ShiftDateClamped(r.CurrentDay, 1, years) : ShiftDate(r.CurrentDay, days, 2, years);
    }
    r.CurrentDay = next;
    if (!sameWeekday || next == NoDay) return;

    DMY at = DayToDMY(next);
    DayNumber monthStart = DMYToDay(1, at.month, at.year);
    int gap = WeekdayGap(r.TargetWeekday, Weekday(monthStart));
    // Weeks count from 0 in sevens of days, so a first date on the 15th gives 2. With a gap of 4
    // the offset is 18, the 19th.
    int week = (r.StartDayOfMonth - 1) / 7;
    int offset = 7 * week + gap;
    // The offset counts from the 1st, so it must stay below the month's length. Only a fifth week
    // can fail: 28 + 4 = 32 in a 29-day month is no occurrence and falls back to 25, the 26th.
    if (MonthDays(at.month, at.year) <= offset) {
        r.OccurrenceOk = false;
        offset -= 7;
    }
    // Set even for a month without an occurrence, so that the next step starts from a day in that
    // month.
    r.CurrentDay = ShiftDate(monthStart, offset, 0, 0);
}

}  // namespace ovw
