#include "converter/readers/classic/classic_reader.h"
#include "converter/readers/classic/classic_internal.h"

#include <algorithm>
#include <vector>

#include "common/byte_cursor.h"
#include "common/files.h"
#include "common/mapped_input.h"
#include "common/status.h"
#include "common/text.h"
#include "converter/readers/reader.h"
#include "converter/support/locate_file.h"

namespace ovw {
namespace {

// Stream reads come in blocks of whole records; memory stays fixed whatever
// the size of the file.
constexpr std::size_t kRecordsPerBlock = 2048;
// No record spells this key (a key has 24 bits): the key range of a range
// that holds no day.
constexpr std::uint32_t kNoKey = 0x1000000;
// The key of the last date a record can spell, for a range open at its end.
constexpr std::uint32_t kTopKey = 0xFFFFFF;

std::uint32_t KeyOfDay(DayNumber n) {
    DMY d = DayToDMY(n);
    return ClassicDateKey(static_cast<std::uint8_t>(d.year - kClassicYearBase), static_cast<std::uint8_t>(d.month),
                          static_cast<std::uint8_t>(d.day));
}

// Prepares the state; returns the path to read, or none when the file was not
// found (after its error line).
std::optional<std::string> ClassicOpen(TClassicReadState& state, DateRange range, StatusSink& sink) {
    ClassicPrepare(state, range.start, range.end);
    std::optional<std::string> found = LocateFile(state.fileName);
    if (found) state.fileName = *found;
    else ShowError(sink, state.fileName + " Not Found or Invalid Calendar File Specified.");
    StatusLine(sink, ": Orvella DOS 1.x to Orvella Windows Calendar Conversion Utility");
    return found;
}

// Hands every whole record of the piece that may lie in the range to
// ClassicAddRecord. This loop sees every record of the file, so it only
// compares date bytes: one unsigned comparison tests both ends of the range,
// as a key below the first wraps round above the width.
void ClassicTakeRecords(TClassicReadState& state, std::span<const std::uint8_t> bytes) {
    const std::uint32_t first = state.firstKey;
    const std::uint32_t width = state.lastKey - state.firstKey;
    const std::uint8_t* at = bytes.data();
    const std::uint8_t* end = at + (bytes.size() - bytes.size() % kClassicRecordSize);
    for (; at != end; at += kClassicRecordSize) {
        if (ClassicDateKey(at[0], at[1], at[2]) - first <= width) [[unlikely]]
            ClassicAddRecord(state, std::span<const std::uint8_t>(at, kClassicRecordSize));
    }
}

// The walk over the pieces of a source, up to the first piece that is no
// whole number of records (or none).
template <class NextPiece>
void ClassicWalk(TClassicReadState& state, StatusSink& sink, NextPiece nextPiece) {
    for (;;) {
        std::span<const std::uint8_t> piece = nextPiece();
        ClassicTakeRecords(state, piece);
        std::size_t partial = piece.size() % kClassicRecordSize;
        if (partial != 0) {
            // The short last piece would carry stale bytes of the record
            // before it; it is no appointment.
            WarningLine(sink, "Calendar File Ends in a Partial Record of " + std::to_string(partial) +
                                  " Bytes; it was Ignored.");
        }
        if (piece.empty() || partial != 0) break;
    }
}

}  // namespace

void ClassicPrepare(TClassicReadState& state, DayNumber startDay, DayNumber endDay) {
    state.waitPrompt = ReaderWaitPrompt();
    state.table = std::make_unique<TApptTable>();
    state.filler = std::make_unique<TableFiller>(*state.table);
    state.startDay = startDay;
    state.endDay = endDay;
    // An end that is no valid day lies above every day; a start that is none
    // leaves nothing in the range.
    state.firstKey = startDay == NoDay ? kNoKey : KeyOfDay(startDay);
    state.lastKey = endDay == NoDay ? kTopKey : KeyOfDay(endDay);
    if (state.firstKey > state.lastKey) state.firstKey = state.lastKey = kNoKey;
}

std::optional<TClassicAppt> ClassicDecodeRecord(std::span<const std::uint8_t> record) {
    ByteCursor in(record);
    TClassicAppt a;
    a.year = kClassicYearBase + in.u8();
    a.month = in.u8();
    a.day = in.u8();
    int slot = in.u8();
    int length = std::min<int>(in.u8(), kClassicTextMax);
    auto text = in.take(kClassicTextMax);
    if (in.failed()) return std::nullopt;
    a.dayNumber = DMYToDay(a.day, a.month, a.year);
    if (a.dayNumber == NoDay) return std::nullopt;
    // Slots past 23:30 name hours the packed time cannot hold; such a record
    // is as unusable as one with an invalid date.
    if (slot > kClassicLastSlot) return std::nullopt;
    if (slot >= 1) {
        a.hour = (slot - 1) / 2 + kClassicFirstHour;
        a.minute = slot % 2 == 1 ? 0 : 30;
        a.second = kTimedSecond;
        a.kind = kfTimed;
        a.duration = kClassicSlotQuarters;
    }
    a.text = std::string_view(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(length));
    return a;
}

void ClassicAddRecord(TClassicReadState& state, std::span<const std::uint8_t> record) {
    std::optional<TClassicAppt> a = ClassicDecodeRecord(record);
    if (!a || a->dayNumber < state.startDay || a->dayNumber > state.endDay) return;
    if (!state.filler->roomForOne()) return;
    TApptEntry e;
    e.Kind = a->kind;
    e.Note = NoNote;
    e.DateTime = PackDateTime(a->year, a->month, a->day, a->hour, a->minute, a->second);
    e.Duration = a->duration;
    e.Text = PadBlanks(a->text, kTextMax);
    state.filler->add(e);
}

void ClassicReadRecords(TClassicReadState& state, InputFile& source, StatusSink& sink) {
    std::vector<std::uint8_t> block(kClassicRecordSize * kRecordsPerBlock);
    bool ended = false;
    ClassicWalk(state, sink, [&]() -> std::span<const std::uint8_t> {
        // A short read only happens at the end of the file.
        if (ended) return {};
        std::size_t got = source.read(block);
        ended = got < block.size();
        return {block.data(), got};
    });
}

void ClassicReadRecords(TClassicReadState& state, MappedInput& source, StatusSink& sink) {
    ClassicWalk(state, sink, [&] { return source.next(); });
}

TablePtr ReadClassicCalendar(const std::string& fileName, DateRange range, StatusSink& sink) {
    TClassicReadState state;
    state.fileName = fileName;
    std::optional<std::string> path = ClassicOpen(state, range, sink);
    if (path) {
        MappedInput source(*path, kClassicRecordSize);
        ClassicReadRecords(state, source, sink);
    }
    if (FinishTable(*state.filler, sink)) WaitForEnter(sink, state.waitPrompt);
    return std::move(state.table);
}

}  // namespace ovw
