/*
 * Finishes a reader's filled table in place, sorting its entries before closing it, and then
 * reports any skipped records.
 */
#include "converter/readers/reader.h"

#include "common/status.h"
#include "common/text.h"

namespace ovw {

bool FinishTable(TableFiller& filler, StatusSink& sink) {
    StatusLine(sink, ": CALendar Appointments being sorted ....");
    SortEntries(filler.table(), filler.entries());
    CloseTable(filler);
    // The table is already sorted and closed here, so skipped records add a warning but do not
    // stop the run.
    if (filler.skipped() == 0) return false;
    WarningLine(sink,
                "Appointment Limit Exceeded. " + RightAligned(filler.skipped(), 3) + " Appointment Records Skipped!");
    return true;
}

}  // namespace ovw
