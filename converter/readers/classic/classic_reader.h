#pragma once
// Reader of the OV Classic calendar: a flat run of 31-byte records.

#include <string>
#include <string_view>

#include "converter/appt/appt_table.h"
#include "converter/readers/reader.h"

namespace ovw {

class StatusSink;

TablePtr ReadClassicCalendar(const std::string& fileName, DateRange range, StatusSink& sink);
// The same for the range's texts, as "mm/dd/yyyy".
inline TablePtr ReadClassicCalendar(const std::string& fileName, std::string_view startText, std::string_view endText,
                                    StatusSink& sink) {
    return ReadClassicCalendar(fileName, ParseRange(startText, endText), sink);
}

}  // namespace ovw
