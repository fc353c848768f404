#pragma once
// Bounds-checked little-endian reading and writing over byte spans. Every
// reader of a binary format parses through ByteCursor, every writer builds
// through ByteSink, so no file byte is ever read outside its record.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ovw {

class ByteCursor {
public:
    explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Each read past the end yields 0 (or an empty piece) and sets failed().
    std::uint8_t u8() {
        if (pos_ >= bytes_.size()) {
            failed_ = true;
            return 0;
        }
        return bytes_[pos_++];
    }
    std::uint16_t u16le();
    std::uint32_t u32le();
    // Characters up to a zero byte, at most max of them, never past the end;
    // the zero byte itself is consumed when it lies within max.
    std::string_view zstring(std::size_t max) {
        std::size_t limit = bytes_.size() - pos_ < max ? bytes_.size() : pos_ + max;
        const std::uint8_t* base = bytes_.data() + pos_;
        const void* zero = limit > pos_ ? std::memchr(base, 0, limit - pos_) : nullptr;
        std::size_t length =
            zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - base) : limit - pos_;
        std::string_view s(reinterpret_cast<const char*>(base), length);
        pos_ += length;
        if (pos_ < limit) ++pos_;  // the terminating zero
        return s;
    }
    // Exactly n bytes, or an empty span and failed() when fewer remain.
    std::span<const std::uint8_t> take(std::size_t n) {
        if (n > bytes_.size() - pos_) {
            failed_ = true;
            pos_ = bytes_.size();
            return {};
        }
        auto piece = bytes_.subspan(pos_, n);
        pos_ += n;
        return piece;
    }
    void skip(std::size_t n) { (void)take(n); }
    void seek(std::size_t offset);

    bool failed() const { return failed_; }
    std::size_t offset() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    std::size_t size() const { return bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

class ByteSink {
public:
    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16le(std::uint16_t v);
    void u32le(std::uint32_t v);
    void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void text(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
    void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }

    const std::vector<std::uint8_t>& data() const { return out_; }
    std::vector<std::uint8_t>& data() { return out_; }
    std::size_t size() const { return out_.size(); }

private:
    std::vector<std::uint8_t> out_;
};

// Little-endian helpers for fixed positions inside a fixed-size record.
inline std::uint16_t GetU16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t GetU32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline void PutU16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace ovw
