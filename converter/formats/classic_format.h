#pragma once
// Numbers of the OV Classic calendar file, shared by its reader and the
// maker in tools/: a flat run of fixed records of single bytes (year - 1900,
// month, day, half-hour slot, text length, text).

#include <cstddef>

namespace ovw {

constexpr std::size_t kClassicRecordSize = 31;
// The text field's room; a longer length byte still takes only this much.
constexpr int kClassicTextMax = 26;
constexpr int kClassicYearBase = 1900;
// Slot 0 is a day entry; slots 1 to 32 are the half hours from 08:00 on,
// so 32 is 23:30, the last time the packed time can hold.
constexpr int kClassicFirstHour = 8;
constexpr int kClassicLastSlot = 32;
// One slot is half an hour: two of the table's quarter hours. A day entry
// is filed with the table's shortest length, one quarter hour.
constexpr int kClassicSlotQuarters = 2;
constexpr int kClassicDayQuarters = 1;

}  // namespace ovw
