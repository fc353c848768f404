/*
 * Reads numbers and zero-ended strings from a byte buffer through one moving position, and appends
 * numbers to another buffer low byte first. A number for which take() gives nothing reads as 0,
 * the same as a stored 0.
 */
#include "converter/support/byte_cursor.h"

namespace ovw {

std::uint16_t ByteCursor::u16le() {
    auto b = take(2);
    return b.empty() ? 0 : GetU16(b, 0);
}

std::uint32_t ByteCursor::u32le() {
    auto b = take(4);
    return b.empty() ? 0 : GetU32(b, 0);
}

std::string_view ByteCursor::zstring(std::size_t max) {
    std::size_t start = pos_;
    // Comparing what is left with max avoids an overflow of pos_ + max. Without a zero before the
    // limit, the string simply ends there.
    std::size_t limit = bytes_.size() - pos_ < max ? bytes_.size() : pos_ + max;
    std::size_t end = start;
    while (end < limit && bytes_[end] != 0) ++end;
    std::string_view s(reinterpret_cast<const char*>(bytes_.data()) + start, end - start);
    pos_ = end;
    if (pos_ < limit) ++pos_;  // the terminating zero
    return s;
}

void ByteCursor::seek(std::size_t offset) {
    if (offset > bytes_.size()) {
        failed_ = true;
        pos_ = bytes_.size();
        return;
    }
    pos_ = offset;
}

void ByteSink::u16le(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void ByteSink::u32le(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace ovw
