#include "converter/readers/classic/classic_decoder.h"

#include <algorithm>
#include <vector>

#include "converter/readers/classic/classic_reader.h"
#include "converter/support/byte_cursor.h"
#include "converter/support/files.h"
#include "converter/ui/status/status.h"

namespace ovw {
namespace {

constexpr int kClassicTextMax = 26;
// Slots past 23:30 name hours no time of day holds.
constexpr int kClassicLastSlot = 32;
constexpr int kFirstSlotHour = 8;
constexpr std::uint8_t kTimedQuarters = 2;
constexpr int kSecondsOfTimed = 56;
constexpr std::size_t kRecordsPerBlock = 2048;

void DecodeRecord(std::span<const std::uint8_t> record, std::uint64_t number, cal::CalendarVisitor& visitor) {
    ByteCursor in(record);
    int year = 1900 + in.u8();
    int month = in.u8();
    int day = in.u8();
    int slot = in.u8();
    int length = std::min<int>(in.u8(), kClassicTextMax);
    auto text = in.take(kClassicTextMax);
    if (in.failed() || slot > kClassicLastSlot) return;
    DayNumber date = DMYToDay(day, month, year);
    if (date == NoDay) return;

    cal::Appointment a;
    a.place = {number, 0};
    a.date = date;
    a.text = std::string_view(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(length));
    if (slot >= 1) {
        a.start = ((slot - 1) / 2 + kFirstSlotHour) * 60 + (slot % 2 == 1 ? 0 : 30);
        a.kind = kfTimed;
        a.quarterHours = kTimedQuarters;
        a.seconds = kSecondsOfTimed;
    } else {
        a.kind = kfUntimed;
    }
    visitor.appointment(a);
}

}  // namespace

void DecodeClassicRecords(InputFile& source, cal::CalendarVisitor& visitor, StatusSink& sink) {
    std::vector<std::uint8_t> block(kClassicRecordSize * kRecordsPerBlock);
    std::uint64_t number = 0;
    for (;;) {
        std::size_t got = source.read(block);
        std::size_t whole = got - got % kClassicRecordSize;
        std::span<const std::uint8_t> bytes(block.data(), got);
        for (std::size_t at = 0; at < whole; at += kClassicRecordSize)
            DecodeRecord(bytes.subspan(at, kClassicRecordSize), number++, visitor);
        if (got < block.size()) {
            if (got != whole)
                WarningLine(sink, "Calendar File Ends in a Partial Record of " + std::to_string(got - whole) +
                                      " Bytes; it was Ignored.");
            break;
        }
    }
}

void DecodeClassicCalendar(const std::string& fileName, cal::CalendarVisitor& visitor, StatusSink& sink) {
    InputFile source(fileName);
    DecodeClassicRecords(source, visitor, sink);
}

}  // namespace ovw
