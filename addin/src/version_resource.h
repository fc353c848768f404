#pragma once
// The library's version resource (a 16-bit Windows VS_VERSION_INFO block
// without a string table) and the text shown in the install dialog.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace ovw::addin {

inline constexpr std::size_t kVersionResourceSize = 72;

// Builds the block: wLength, wValueLength, the key "VS_VERSION_INFO" padded to
// byte 20, then the 52-byte fixed file information.
std::array<std::uint8_t, kVersionResourceSize> MakeVersionResource(std::uint32_t fileMs, std::uint32_t fileLs,
                                                                   std::uint32_t productMs, std::uint32_t productLs);

// The library's own resource: file version 2.0.0.10, product version 0.0.0.0.
std::span<const std::uint8_t> LibraryVersionResource();

// "a.b.c.d" from the file version of a version resource, each part cut to
// three characters; empty when the block is not a VS_VERSION_INFO block.
std::string VersionTextOf(std::span<const std::uint8_t> resource);

// Writes the library's version text into a 16-byte buffer; returns buffer.
char* VersionText(char* buffer);

}  // namespace ovw::addin
