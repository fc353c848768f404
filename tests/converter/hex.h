#pragma once
// Byte fixtures written out by hand as hex, field by field, from the
// description of each file format; nothing here comes from the makers in
// tools/, so a misreading shared by a maker and a reader shows up.

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ovw::test {

using Bytes = std::vector<std::uint8_t>;

// "5F 07 04": pairs of hex digits; blanks between them are ignored.
inline Bytes Hex(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        throw std::invalid_argument(std::string("not a hex digit: ") + c);
    };
    Bytes out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) throw std::invalid_argument("odd number of hex digits");
        out.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
        i += 2;
    }
    return out;
}

inline Bytes Join(std::initializer_list<Bytes> pieces) {
    Bytes out;
    for (const Bytes& p : pieces) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Times(int n, const Bytes& piece) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

inline Bytes Zeros(int n) { return Bytes(static_cast<std::size_t>(n), 0); }

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace ovw::test
