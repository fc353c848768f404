#pragma once
// The to-do file: the calendar file's header, directory and day index, with
// every to-do filed as one list under the conversion day.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/support/clock.h"

namespace ovw {

struct PackedParts;

// A to-do record: twelve header bytes, then text, 0x7F, note and 0x09 as
// in a calendar slot. The list is filled up to 96 records with free ones.
constexpr std::size_t kToDoHeaderSize = 12;
constexpr int kToDoRecords = 96;
constexpr std::size_t kToDoPriorityAt = 3;  // header byte of the priority
constexpr std::size_t kToDoMadeAt = 4;      // two bytes: the conversion day
constexpr std::size_t kToDoDateAt = 6;      // two bytes: the to-do's own date
constexpr std::uint8_t kToDoMarker = 0xA0;  // header byte 2 of every to-do
// The date bytes hold the years from 1990 on in three bits, month - 1 and
// the day each over the base bit 0x80.
constexpr int kToDoFirstYear = 1990;
constexpr int kToDoYearsInBits = 8;
constexpr std::uint8_t kToDoMonthBits = 0x0F;
constexpr std::uint8_t kToDoDayBits = 0x1F;
// Set in the day byte for a year past the three bits, as the Windows
// edition's own converter did.
constexpr std::uint8_t kToDoLateYear = 0xC0;

class ToDoList {
public:
    explicit ToDoList(CivilDate conversionDay);
    // Fills the next record with a to-do's header, text and note.
    void add(const PackedParts& date, std::string_view text, std::string_view note);
    // The complete file: signature, directory, day index and records.
    std::vector<std::uint8_t> fileBytes() const;
    const std::vector<std::uint8_t>& records() const { return records_; }

private:
    CivilDate day_;
    std::vector<std::uint8_t> records_;
    int next_ = 1;
};

// Bytes 4 and 5 (or 6 and 7) of a to-do record header for one date.
struct ToDoDateBytes {
    std::uint8_t yearMonth;
    std::uint8_t day;
};
ToDoDateBytes EncodeToDoDate(int year, int month, int day);
std::uint8_t PriorityByte(int seconds);

}  // namespace ovw
