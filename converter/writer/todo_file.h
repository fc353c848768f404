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
