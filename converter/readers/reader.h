#pragma once
// What every source reader offers the conversion run, and the end of run
// they share.

#include <string>
#include <string_view>

#include "converter/appt/appt_table.h"
#include "converter/support/dates.h"

namespace ovw {

class StatusSink;

// Reads the source into a sorted table, or returns none when the reader has
// to stop. Status lines go to the sink; file failures throw FileError.
using ReaderFunction = TablePtr (*)(const std::string& fileName, DateRange range, StatusSink& sink);

// The end of every reader's run: the sorting line, the sort, the header, and
// the limit warning line when records were left out because the table was
// full. Returns true when that warning was written.
bool FinishTable(TableFiller& filler, StatusSink& sink);

}  // namespace ovw
