#pragma once
// What every source reader offers the conversion run, and the end of run
// they share.

#include <string>
#include <string_view>

#include "converter/appt/appt_table.h"
#include "converter/appt/dates.h"

namespace ovw {

class StatusSink;

// The days a run converts, both ends included. An end that is no day
// (NoDay) sets no upper bound; a start that is none keeps nothing.
struct DateRange {
    DayNumber start = NoDay;
    DayNumber end = NoDay;
};
// The range of the date texts the front ends hand to a run (kRangePicture),
// parsed once for the whole run; a text that does not parse gives NoDay.
DateRange ParseRange(std::string_view startText, std::string_view endText);

// Reads the source into a sorted table, or returns none when the reader has
// to stop. Status lines go to the sink; file failures throw FileError.
using ReaderFunction = TablePtr (*)(const std::string& fileName, DateRange range, StatusSink& sink);

// The end of every reader's run: the sorting line, the sort, the header, and
// the limit warning line when records were left out because the table was
// full. Returns true when that warning was written.
bool FinishTable(TableFiller& filler, StatusSink& sink);

}  // namespace ovw
