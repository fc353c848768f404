#pragma once
// What every source reader offers the conversion run.

#include <string>

#include "converter/appt/appt_table.h"

namespace ovw {

class StatusSink;

// Reads the source into a sorted table, or returns none when the reader has
// to stop. Status lines go to the sink; file failures throw FileError.
using ReaderFunction = TablePtr (*)(const std::string& fileName, const std::string& startText,
                                    const std::string& endText, StatusSink& sink);

}  // namespace ovw
