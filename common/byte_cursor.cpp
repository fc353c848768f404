/*
 * Reads and writes multi-byte numbers lowest byte first, and moves the read position.
 */
#include "common/byte_cursor.h"

namespace ovw {

std::uint16_t ByteCursor::u16le() {
    auto b = take(2);
    return b.empty() ? 0 : GetU16(b, 0);
}

std::uint32_t ByteCursor::u32le() {
    auto b = take(4);
    return b.empty() ? 0 : GetU32(b, 0);
}

// An offset equal to the size is allowed and leaves nothing to read. A later seek within range
// does not clear failed_.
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
