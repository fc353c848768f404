#pragma once
// The 64-bit FNV-1a hash, over bytes and over numbers as little-endian
// bytes: small, stable across builds and machines, for identities that
// must come out the same in every run (the export's UIDs).

#include <cstdint>
#include <string_view>

namespace ovw {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

constexpr std::uint64_t Fnv1a(std::uint64_t h, std::string_view bytes) {
    for (unsigned char c : bytes) {
        h ^= c;
        h *= kFnvPrime;
    }
    return h;
}

constexpr std::uint64_t Fnv1aNumber(std::uint64_t h, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= kFnvPrime;
    }
    return h;
}

}  // namespace ovw
