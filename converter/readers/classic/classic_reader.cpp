#include "converter/readers/classic/classic_reader.h"

#include <array>
#include <optional>

#include "converter/support/byte_cursor.h"
#include "converter/support/files.h"
#include "converter/ui/status/status.h"

namespace ovw {
namespace {

constexpr int kClassicTextMax = 26;
constexpr int kClassicLastSlot = 32;

// Prepares the state; returns the path to read, or none when the file was not
// found (after its error line).
std::optional<std::string> ClassicOpen(TClassicReadState& state, const std::string& startText,
                                       const std::string& endText, StatusSink& sink) {
    state.waitPrompt = ReaderWaitPrompt();
    state.table = std::make_unique<TApptTable>();
    state.filler = std::make_unique<TableFiller>(*state.table);
    state.startDay = PictureToDay("mm/dd/yyyy", startText);
    state.endDay = PictureToDay("mm/dd/yyyy", endText);
    std::optional<std::string> found = LocateFile(state.fileName);
    if (found) state.fileName = *found;
    else ShowError(sink, state.fileName + " Not Found or Invalid Calendar File Specified.");
    StatusLine(sink, ": Orvella DOS 1.x to Orvella Windows Calendar Conversion Utility");
    return found;
}

}  // namespace

void ClassicAddRecord(TClassicReadState& state, std::span<const std::uint8_t> record) {
    ByteCursor in(record);
    int year = 1900 + in.u8();
    int month = in.u8();
    int day = in.u8();
    int slot = in.u8();
    int length = std::min<int>(in.u8(), kClassicTextMax);
    auto text = in.take(kClassicTextMax);
    if (in.failed()) return;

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
    std::array<std::uint8_t, kClassicRecordSize> record {};
    for (;;) {
        std::size_t got = source.read(record);
        if (got == 0) break;
        if (got < record.size()) {
            // The short last piece would carry stale bytes of the record
            // before it; it is no appointment.
            WarningLine(sink, "Calendar File Ends in a Partial Record of " + std::to_string(got) +
                                  " Bytes; it was Ignored.");
            break;
        }
        ClassicAddRecord(state, record);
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
