#pragma once
// Reader of the OV 2.0 calendar: a table read row by row through the table
// engine, with note files (.TPN) beside it and repeating rows expanded into
// one entry per occurrence.

#include <string>

#include "converter/appt/appt_table.h"

namespace ovw {

class StatusSink;

TablePtr ReadV2Calendar(const std::string& fileName, const std::string& startText, const std::string& endText,
                        StatusSink& sink);

}  // namespace ovw
