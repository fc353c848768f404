#pragma once
// Reader of the OV+ calendar: length-prefixed records (a file header, one
// record per day, and a closing repeats record), walked through one fixed
// read buffer and parsed in place.

#include <string>
#include <string_view>

#include "converter/appt/appt_table.h"
#include "converter/readers/reader.h"

namespace ovw {

class StatusSink;

TablePtr ReadPlusCalendar(const std::string& fileName, DateRange range, StatusSink& sink);
// The same for the range's texts, as "mm/dd/yyyy".
inline TablePtr ReadPlusCalendar(const std::string& fileName, std::string_view startText, std::string_view endText,
                                 StatusSink& sink) {
    return ReadPlusCalendar(fileName, ParseRange(startText, endText), sink);
}

}  // namespace ovw
