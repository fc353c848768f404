/*
 * Builds a version block in memory and reads the version text back out of such a block.
 * VersionText takes the library's own block, has VersionTextOf check its key and format the file
 * version, and copies the result into the caller's buffer. Writer and reader share the offset
 * constants, so a change of layout reaches both.
 */
#include "addin/src/version_resource.h"

#include <string_view>

#include "addin/src/texts.h"
#include "common/byte_cursor.h"

namespace ovw::addin {
namespace {

constexpr std::string_view kVersionKey = "VS_VERSION_INFO";
constexpr std::size_t kKeyOffset = 4;
constexpr std::size_t kFixedInfoOffset = 20;
constexpr std::size_t kFixedInfoSize = 52;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;

// Cutting at three characters bounds the whole text: four parts and three dots make at most 15
// characters, which with the terminator fill VersionText's 16 bytes.
std::string Part(std::uint32_t value) { return std::to_string(value).substr(0, 3); }

}  // namespace

std::array<std::uint8_t, kVersionResourceSize> MakeVersionResource(std::uint32_t fileMs, std::uint32_t fileLs,
                                                                   std::uint32_t productMs, std::uint32_t productLs) {
    std::array<std::uint8_t, kVersionResourceSize> block {};
    PutU16(block, 0, kVersionResourceSize);
    PutU16(block, 2, kFixedInfoSize);
    // The 15 characters end at byte 18. Byte 19 stays zero from the initialisation and terminates
    // the key just before the fixed information at byte 20.
    for (std::size_t i = 0; i < kVersionKey.size(); ++i)
        block[kKeyOffset + i] = static_cast<std::uint8_t>(kVersionKey[i]);
    const std::size_t f = kFixedInfoOffset;
    PutU32(block, f + 0, kFixedInfoSignature);
    PutU32(block, f + 4, 0x00000000);  // structure version of 16-bit Windows
    PutU32(block, f + 8, fileMs);
    PutU32(block, f + 12, fileLs);
    PutU32(block, f + 16, productMs);
    PutU32(block, f + 20, productLs);
    // The fields not written here, such as the file flags at f + 28 and the file date at the end,
    // stay zero.
    PutU32(block, f + 24, 0x3F);        // file flags mask
    PutU32(block, f + 32, 0x00010001);  // VOS_DOS_WINDOWS16
    PutU32(block, f + 36, 0x00000002);  // VFT_DLL
    return block;
}

std::span<const std::uint8_t> LibraryVersionResource() {
    static const auto block = MakeVersionResource(0x00020000, 0x0000000A, 0, 0);
    return block;
}

std::string VersionTextOf(std::span<const std::uint8_t> resource) {
    // The last value read ends at byte 36, so a shorter block is refused before anything is
    // accessed.
    if (resource.size() < kFixedInfoOffset + 16) return {};
    // The loop runs one step past the key to require its terminator, so a longer key with the same
    // start is refused.
    for (std::size_t i = 0; i <= kVersionKey.size(); ++i) {
        const char expected = i < kVersionKey.size() ? kVersionKey[i] : '\0';
        if (resource[kKeyOffset + i] != static_cast<std::uint8_t>(expected)) return {};
    }
    const std::uint32_t ms = GetU32(resource, kFixedInfoOffset + 8);
    const std::uint32_t ls = GetU32(resource, kFixedInfoOffset + 12);
    return Part(ms >> 16) + "." + Part(ms & 0xFFFF) + "." + Part(ls >> 16) + "." + Part(ls & 0xFFFF);
}

char* VersionText(char* buffer) {
    CopyText(buffer, 16, VersionTextOf(LibraryVersionResource()));
    return buffer;
}

}  // namespace ovw::addin
