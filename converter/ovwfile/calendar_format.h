#pragma once
// Layout of the Windows edition's calendar file and of its to-do file: a
// 26-byte signature field, a directory of ten years, and per year a day
// index of 366 entries followed by that year's day records.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "converter/formats/ovw_signatures.h"

namespace ovw {

constexpr std::size_t kSignatureSize = 26;
constexpr std::size_t kYearEntrySize = 6;
constexpr std::size_t kMaxYears = 10;
constexpr std::size_t kDirectorySize = kYearEntrySize * kMaxYears;        // 60
constexpr std::size_t kFileHeaderSize = kSignatureSize + kDirectorySize;  // 86
constexpr std::size_t kDayEntrySize = 17;
constexpr std::size_t kDaysInIndex = 366;
constexpr std::size_t kDayIndexSize = kDayEntrySize * kDaysInIndex;  // 6222
constexpr int kSlotsPerDay = 96;

constexpr std::uint8_t kTextEnd = 0x7F;
constexpr std::uint8_t kSlotEnd = 0x09;
constexpr std::array<std::uint8_t, 6> kFreeSlot = {0x80, 0x80, 0x80, 0x80, kTextEnd, kSlotEnd};

// Header bits of a slot: four bytes, each over the base bit.
constexpr std::size_t kSlotHeaderSize = 4;
constexpr std::uint8_t kSlotBase = 0x80;
constexpr std::uint8_t kSlotHoldsAppointment = 0x20;  // byte 2
constexpr std::uint8_t kSlotDurationBits = 0x1F;      // byte 2: the quarter hours the appointment lasts
constexpr std::uint8_t kSlotCovered = 0x02;           // byte 1
// The Windows edition's two marks: an entry with kfMark04 sets both of
// these bytes, one with kfMark80 the bit of byte 1 that follows.
constexpr std::uint8_t kSlotMark04Byte1 = 0x88;
constexpr std::uint8_t kSlotMark04Byte3 = 0x92;
constexpr std::uint8_t kSlotMark80 = 0x04;  // byte 1

struct DayIndexEntry {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

struct YearEntry {
    std::uint16_t year = 0;  // year - 1900
    std::uint32_t offset = 0;
};

// The 26-byte signature field.
std::vector<std::uint8_t> EncodeSignature(std::string_view signature);
std::vector<std::uint8_t> EncodeDirectory(std::span<const YearEntry> years);
std::vector<std::uint8_t> EncodeDayIndex(const std::array<DayIndexEntry, kDaysInIndex>& index);

// Slot number 1..96 of a time of day: quarter hours rounded to the nearest,
// 23:53 and later staying in the day's last slot.
int SlotNumber(int hour, int minute);

// Offset of record n (1-based) in a run of records that each end in 0x09;
// the buffer's size when there are fewer records.
std::size_t FindRecord(std::span<const std::uint8_t> records, int n);

}  // namespace ovw
