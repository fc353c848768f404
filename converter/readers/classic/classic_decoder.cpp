#include "converter/readers/classic/classic_decoder.h"

#include <algorithm>
#include <vector>

#include "common/byte_cursor.h"
#include "common/files.h"
#include "common/mapped_input.h"
#include "common/status.h"
#include "converter/readers/classic/classic_internal.h"
#include "converter/readers/decode_losses.h"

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

// The key of a day; kNoKey for none and past the last year a record can
// spell.
std::uint32_t KeyOfDay(RangeDay n) {
    if (n == kNoRangeDay) return kNoKey;
    DMY d = DateOfRangeDay(n);
    if (d.year - kClassicYearBase > 0xFF) return kNoKey;
    return ClassicDateKey(static_cast<std::uint8_t>(d.year - kClassicYearBase), static_cast<std::uint8_t>(d.month),
                          static_cast<std::uint8_t>(d.day));
}

// The range's first and last day as the records spell a date (see
// ClassicDateKey).
struct KeyRange {
    std::uint32_t first = kNoKey;
    std::uint32_t last = kNoKey;
};

KeyRange KeysOf(DateRange range) {
    KeyRange keys;
    // A range from day 0 also takes the records spelling month 0 of 1900,
    // to count them.
    keys.first = range.start == 0 ? 0 : KeyOfDay(range.start);
    keys.last = range.end == kNoRangeDay ? kTopKey : std::min(KeyOfDay(range.end), kTopKey);
    if (keys.first > keys.last) keys.first = keys.last = kNoKey;
    return keys;
}

// The time a slot names, also past 23:30, for the warning lines.
int SlotMinutes(int slot) { return ((slot - 1) / 2 + kClassicFirstHour) * 60 + (slot % 2 == 1 ? 0 : 30); }

// A record whose key lies in the range's keys spells a date in the range:
// a fault there is a loss of the run.
void DecodeRecord(std::span<const std::uint8_t> record, std::uint64_t number, DateRange range,
                  cal::CalendarVisitor& visitor, DecodeLosses& losses) {
    std::optional<TClassicAppt> r = ClassicDecodeRecord(record);
    if (!r) return;
    const std::optional<int> minutes = r->slot >= 1 ? std::optional<int>(SlotMinutes(r->slot)) : std::nullopt;
    if (r->fault == ClassicFault::Date) {
        if (SpelledInRange(range, r->day, r->month, r->year))
            losses.invalidDate.add(LossWhen(r->month, r->day, r->year, minutes), r->text);
        return;
    }
    if (r->date < range.start || r->date > range.end) return;
    if (r->fault == ClassicFault::Slot) {
        losses.invalidTime.add(LossWhen(r->month, r->day, r->year, minutes), r->text);
        return;
    }
    cal::Appointment a;
    a.place = {number, 0};
    a.date = r->date;
    if (r->kind & kfTimed) {
        a.start = r->hour * 60 + r->minute;
        a.length = r->duration * kMinutesPerQuarter;
    }
    a.text = r->text;
    visitor.appointment(a);
}

// Hands on the appointment of every whole record of the piece that lies in
// the range; returns the number of the record after them. This loop sees
// every record of the file, so it only compares date bytes: one unsigned
// comparison tests both ends of the range, as a key below the first wraps
// round above the width.
std::uint64_t DecodePiece(std::span<const std::uint8_t> piece, std::uint64_t number, DateRange range,
                          const KeyRange& keys, cal::CalendarVisitor& visitor, DecodeLosses& losses) {
    const std::uint32_t first = keys.first;
    const std::uint32_t width = keys.last - keys.first;
    const std::uint8_t* begin = piece.data();
    const std::uint8_t* end = begin + (piece.size() - piece.size() % kClassicRecordSize);
    for (const std::uint8_t* at = begin; at != end; at += kClassicRecordSize) {
        if (ClassicDateKey(at[0], at[1], at[2]) - first <= width) [[unlikely]]
            DecodeRecord(std::span<const std::uint8_t>(at, kClassicRecordSize),
                         number + static_cast<std::uint64_t>(at - begin) / kClassicRecordSize, range, visitor, losses);
    }
    return number + static_cast<std::uint64_t>(end - begin) / kClassicRecordSize;
}

// The walk over the pieces of a source, up to the first piece that is no
// whole number of records (or none).
template <class NextPiece>
void DecodeWalk(DateRange range, cal::CalendarVisitor& visitor, StatusSink& sink, NextPiece nextPiece) {
    const KeyRange keys = KeysOf(range);
    DecodeLosses losses;
    std::uint64_t number = 0;
    for (;;) {
        std::span<const std::uint8_t> piece = nextPiece();
        number = DecodePiece(piece, number, range, keys, visitor, losses);
        std::size_t partial = piece.size() % kClassicRecordSize;
        if (partial != 0) {
            // The short last piece would carry stale bytes of the record
            // before it; it is no appointment.
            WarningLine(sink, "Calendar File Ends in a Partial Record of " + std::to_string(partial) +
                                  " Bytes; it was Ignored.");
        }
        if (piece.empty() || partial != 0) break;
    }
    losses.report(sink);
}

}  // namespace

std::optional<TClassicAppt> ClassicDecodeRecord(std::span<const std::uint8_t> record) {
    ByteCursor in(record);
    TClassicAppt a;
    a.year = kClassicYearBase + in.u8();
    a.month = in.u8();
    a.day = in.u8();
    const int slot = a.slot = in.u8();
    int length = std::min<int>(in.u8(), kClassicTextMax);
    auto text = in.take(kClassicTextMax);
    if (in.failed()) return std::nullopt;
    a.text = std::string_view(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(length));
    a.date = RangeDayOfDate(a.day, a.month, a.year);
    if (a.date == kNoRangeDay) a.fault = ClassicFault::Date;
    else if (slot > kClassicLastSlot) a.fault = ClassicFault::Slot;
    if (a.fault != ClassicFault::None) return a;
    if (slot >= 1) {
        a.hour = (slot - 1) / 2 + kClassicFirstHour;
        a.minute = slot % 2 == 1 ? 0 : 30;
        a.second = kTimedSecond;
        a.kind = kfTimed;
        a.duration = kClassicSlotQuarters;
    }
    return a;
}

void DecodeClassicRecords(InputFile& source, DateRange range, cal::CalendarVisitor& visitor, StatusSink& sink) {
    std::vector<std::uint8_t> block(kClassicRecordSize * kRecordsPerBlock);
    bool ended = false;
    DecodeWalk(range, visitor, sink, [&]() -> std::span<const std::uint8_t> {
        // A short read only happens at the end of the file.
        if (ended) return {};
        std::size_t got = source.read(block);
        ended = got < block.size();
        return {block.data(), got};
    });
}

void DecodeClassicRecords(MappedInput& source, DateRange range, cal::CalendarVisitor& visitor, StatusSink& sink) {
    DecodeWalk(range, visitor, sink, [&] { return source.next(); });
}

void DecodeClassicCalendar(const std::string& fileName, cal::CalendarVisitor& visitor, StatusSink& sink) {
    MappedInput source(fileName, kClassicRecordSize);
    // Every day a record can spell.
    DecodeClassicRecords(source, DateRange {0, kNoRangeDay}, visitor, sink);
}

}  // namespace ovw
