#pragma once
// Reader of the OV 2.0 calendar: a table read row by row through the table
// engine, with note files (.TPN) beside it and repeating rows expanded into
// one entry per occurrence.

#include <string>
#include <string_view>

#include "converter/appt/appt_table.h"
#include "converter/readers/reader.h"

namespace ovw {

class StatusSink;

TablePtr ReadV2Calendar(const std::string& fileName, DateRange range, StatusSink& sink);
// The same for the range's texts, as "mm/dd/yyyy".
inline TablePtr ReadV2Calendar(const std::string& fileName, std::string_view startText, std::string_view endText,
                               StatusSink& sink) {
    return ReadV2Calendar(fileName, ParseRange(startText, endText), sink);
}

}  // namespace ovw
