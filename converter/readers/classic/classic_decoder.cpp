#include "converter/readers/classic/classic_decoder.h"

#include <vector>

#include "common/files.h"
#include "common/mapped_input.h"
#include "common/status.h"
#include "converter/readers/classic/classic_internal.h"

namespace ovw {
namespace {

constexpr std::size_t kRecordsPerBlock = 2048;

// Hands on the appointment of every whole record of the piece; returns the
// number of the record after them.
std::uint64_t DecodePiece(std::span<const std::uint8_t> piece, std::uint64_t number, cal::CalendarVisitor& visitor) {
    std::size_t whole = piece.size() - piece.size() % kClassicRecordSize;
    for (std::size_t at = 0; at < whole; at += kClassicRecordSize, ++number) {
        std::optional<TClassicAppt> r = ClassicDecodeRecord(piece.subspan(at, kClassicRecordSize));
        if (!r) continue;
        cal::Appointment a;
        a.place = {number, 0};
        a.date = r->dayNumber;
        if (r->kind & kfTimed) a.start = r->hour * 60 + r->minute;
        a.quarterHours = r->duration;
        a.kind = r->kind;
        a.seconds = static_cast<std::uint8_t>(r->second);
        a.text = r->text;
        visitor.appointment(a);
    }
    return number;
}

template <class NextPiece>
void DecodeWalk(cal::CalendarVisitor& visitor, StatusSink& sink, NextPiece nextPiece) {
    std::uint64_t number = 0;
    for (;;) {
        std::span<const std::uint8_t> piece = nextPiece();
        number = DecodePiece(piece, number, visitor);
        std::size_t partial = piece.size() % kClassicRecordSize;
        if (partial != 0)
            WarningLine(sink, "Calendar File Ends in a Partial Record of " + std::to_string(partial) +
                                  " Bytes; it was Ignored.");
        if (piece.empty() || partial != 0) break;
    }
}

}  // namespace

void DecodeClassicRecords(InputFile& source, cal::CalendarVisitor& visitor, StatusSink& sink) {
    std::vector<std::uint8_t> block(kClassicRecordSize * kRecordsPerBlock);
    bool ended = false;
    DecodeWalk(visitor, sink, [&]() -> std::span<const std::uint8_t> {
        if (ended) return {};
        std::size_t got = source.read(block);
        ended = got < block.size();
        return {block.data(), got};
    });
}

void DecodeClassicCalendar(const std::string& fileName, cal::CalendarVisitor& visitor, StatusSink& sink) {
    MappedInput source(fileName, kClassicRecordSize);
    DecodeWalk(visitor, sink, [&] { return source.next(); });
}

}  // namespace ovw
