#pragma once
// Reader of the OV+ calendar: length-prefixed records (a file header, one
// record per day, and a closing repeats record), walked through one fixed
// read buffer and parsed in place.

#include <string>

#include "converter/appt/appt_table.h"

namespace ovw {

class StatusSink;

TablePtr ReadPlusCalendar(const std::string& fileName, const std::string& startText, const std::string& endText,
                          StatusSink& sink);

}  // namespace ovw
