/*
 * Builds the fixed parts of a calendar file as byte vectors and finds slots within a day. The
 * encoded parts go into the file in the order signature, directory, then a day index before each
 * year's records.
 */
#include "converter/ovwfile/calendar_format.h"

#include <algorithm>

#include "common/byte_cursor.h"

namespace ovw {

std::vector<std::uint8_t> EncodeSignature(std::string_view signature) {
    ByteSink out;
    out.text(signature.substr(0, kSignatureSize));
    out.zeros(kSignatureSize - out.size());
    return std::move(out.data());
}

std::vector<std::uint8_t> EncodeDirectory(std::span<const YearEntry> years) {
    ByteSink out;
    for (std::size_t i = 0; i < kMaxYears; ++i) {
        // Places without a year are written as zeros, which mark them unused; years past the tenth
        // are left out.
        YearEntry e = i < years.size() ? years[i] : YearEntry {};
        out.u16le(e.year);
        out.u32le(e.offset);
    }
    return std::move(out.data());
}

std::vector<std::uint8_t> EncodeDayIndex(const std::array<DayIndexEntry, kDaysInIndex>& index) {
    ByteSink out;
    out.data().reserve(kDayIndexSize);
    for (const DayIndexEntry& e : index) {
        out.u32le(e.offset);
        out.zeros(5);
        out.u32le(e.length);
        out.zeros(4);
    }
    return std::move(out.data());
}

int SlotNumber(int hour, int minute) {
    int quarter = (minute + 7) / 15;  // 0-7 -> 0, 8-22 -> 1, ..., 53-59 -> 4
    // 08:53 gives 32 + 4 + 1 = 37, the 09:00 slot; 23:53 gives 97 and is held at 96.
    return std::min(hour * 4 + quarter + 1, kSlotsPerDay);
}

std::size_t FindRecord(std::span<const std::uint8_t> records, int n) {
    std::size_t at = 0;
    for (int seen = 1; seen < n; ++seen) {
        // Header bytes carry bit 0x80, so the search cannot mistake one for the end byte.
        auto it = std::find(records.begin() + static_cast<std::ptrdiff_t>(at), records.end(), kSlotEnd);
        if (it == records.end()) return records.size();
        at = static_cast<std::size_t>(it - records.begin()) + 1;
    }
    return at;
}

}  // namespace ovw
