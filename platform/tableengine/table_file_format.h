#pragma once
// Fixed facts of the 2.0 edition's table files that both the header check
// before the table library and the converter's check of which edition wrote
// a source rely on. The header starts with the record size and the header
// size (words at 0 and 2), the file type (byte 4) and the block size in KiB
// (byte 5); the file version is a byte within the common header.

#include <cstddef>
#include <cstdint>

namespace ovw {

// The common header every table file starts with.
constexpr std::size_t kTableCommonHeaderSize = 0x58;
constexpr std::size_t kTableVersionAt = 0x39;

// The file versions the library knows: 3 and 4 without the data header, 5 to
// 12 with it.
constexpr std::uint8_t kTableOldestVersion = 3;
constexpr std::uint8_t kTableFirstDataHeaderVersion = 5;
constexpr std::uint8_t kTableNewestVersion = 12;  // also the one with long table names

// File types 0 and 2 are the two kinds of data table; the others are indexes.
constexpr std::uint8_t kTableIndexedData = 0;
constexpr std::uint8_t kTablePlainData = 2;
constexpr std::uint8_t kTableMaxBlockKiB = 32;

}  // namespace ovw
