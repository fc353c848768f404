#pragma once
// Reader of the OV Classic calendar: a flat run of 31-byte records.

#include <string>

#include "converter/appt/appt_table.h"

namespace ovw {

class StatusSink;

TablePtr ReadClassicCalendar(const std::string& fileName, const std::string& startText, const std::string& endText,
                             StatusSink& sink);

}  // namespace ovw
