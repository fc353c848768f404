#include "converter/readers/classic/classic_reader.h"

#include <array>
#include <vector>
#include <optional>

#include "converter/support/byte_cursor.h"
#include "converter/support/files.h"
#include "converter/ui/status/status.h"

namespace ovw {
namespace {

constexpr int kClassicTextMax = 26;
constexpr int kClassicLastSlot = 32;
// Records are read in blocks of whole records; memory stays fixed whatever
// the size of the file.
constexpr std::size_t kRecordsPerBlock = 2048;


// Prepares the state; returns the path to read, or none when the file was not
// found (after its error line).
std::optional<std::string> ClassicOpen(TClassicReadState& state, const std::string& startText,
                                       const std::string& endText, StatusSink& sink) {
    ClassicPrepare(state, PictureToDay("mm/dd/yyyy", startText), PictureToDay("mm/dd/yyyy", endText));
    std::optional<std::string> found = LocateFile(state.fileName);
    if (found) state.fileName = *found;
    else ShowError(sink, state.fileName + " Not Found or Invalid Calendar File Specified.");
    StatusLine(sink, ": Orvella DOS 1.x to Orvella Windows Calendar Conversion Utility");
    return found;
}

}  // namespace

void ClassicPrepare(TClassicReadState& state, DayNumber startDay, DayNumber endDay) {
    state.waitPrompt = ReaderWaitPrompt();
    state.table = std::make_unique<TApptTable>();
    state.filler = std::make_unique<TableFiller>(*state.table);
    state.startDay = startDay;
    state.endDay = endDay;
    // A range end that is no valid day keeps every year in play; the day
    // comparison then decides.
    state.startYear = startDay == NoDay ? 0 : DayToDMY(startDay).year;
    state.endYear = endDay == NoDay ? 9999 : DayToDMY(endDay).year;
}

void ClassicAddRecord(TClassicReadState& state, std::span<const std::uint8_t> record) {
    ByteCursor in(record);
    int year = 1900 + in.u8();
    int month = in.u8();
    int day = in.u8();
    int slot = in.u8();
    int length = std::min<int>(in.u8(), kClassicTextMax);
    auto text = in.take(kClassicTextMax);
    if (in.failed()) return;
    if (year < state.startYear || year > state.endYear) return;

    DayNumber n = DMYToDay(day, month, year);
    if (n == NoDay || n < state.startDay || n > state.endDay) return;
    // Slots past 23:30 name hours the packed time cannot hold; such a record
    // is as unusable as one with an invalid date.
    if (slot > kClassicLastSlot) return;

    int hour = 0, minute = 0, second = 0;
    std::uint8_t kind = kfUntimed;
    std::uint8_t duration = 1;
    if (slot >= 1) {
        hour = (slot - 1) / 2 + 8;
        minute = slot % 2 == 1 ? 0 : 30;
        second = 56;
        kind = kfTimed;
        duration = 2;
    }
    if (state.filler->full()) {
        state.filler->countSkipped();
        return;
    }
    TApptEntry e;
    e.Kind = kind;
    e.Note = NoNote;
    e.DateTime = PackDateTime(year, month, day, hour, minute, second);
    e.Duration = duration;
    e.Text = PadBlanks(std::string(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(length)),
                       kTextMax);
    state.filler->add(e);
}

void ClassicReadRecords(TClassicReadState& state, InputFile& source, StatusSink& sink) {
    std::vector<std::uint8_t> block(kClassicRecordSize * kRecordsPerBlock);
    for (;;) {
        // A short read only happens at the end of the file.
        std::size_t got = source.read(block);
        std::size_t whole = got - got % kClassicRecordSize;
        std::span<const std::uint8_t> bytes(block.data(), got);
        for (std::size_t at = 0; at < whole; at += kClassicRecordSize) {
            // The year byte alone rules out most records of a long calendar.
            int year = 1900 + bytes[at];
            if (year < state.startYear || year > state.endYear) continue;
            ClassicAddRecord(state, bytes.subspan(at, kClassicRecordSize));
        }
        if (got < block.size()) {
            if (got != whole) {
                // The short last piece would carry stale bytes of the record
                // before it; it is no appointment.
                WarningLine(sink, "Calendar File Ends in a Partial Record of " + std::to_string(got - whole) +
                                      " Bytes; it was Ignored.");
            }
            break;
        }
    }
}

TablePtr ReadClassicCalendar(const std::string& fileName, const std::string& startText,
                             const std::string& endText, StatusSink& sink) {
    TClassicReadState state;
    state.fileName = fileName;
    std::optional<std::string> path = ClassicOpen(state, startText, endText, sink);
    if (path) {
        InputFile source(*path);
        ClassicReadRecords(state, source, sink);
    }
    if (FinishTable(*state.filler, sink)) WaitForEnter(sink, state.waitPrompt);
    return std::move(state.table);
}

}  // namespace ovw
