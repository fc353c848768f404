#pragma once
// The OV+ calendar decoded into the neutral calendar model: day texts and
// timed items with their notes, and the repeating appointments as rules.

#include <string>

#include "converter/calendar/calendar_model.h"
#include "converter/readers/reader.h"

namespace ovw {

class StatusSink;
struct TPlusRecordWalk;
class PlusDecodePolicy;

// The export's decode: the whole file, every item read whole.
void DecodePlusCalendar(const std::string& fileName, cal::CalendarVisitor& visitor, StatusSink& sink);
// The one walk over the records of a source (plus_internal.h), for the
// export, the conversion's table fill, the fuzz target and the tests. Only
// days in the range give items; the policy says how the walk reads where the
// conversion and the export differ. False when an oversized record stopped
// the walk.
bool DecodePlusRecords(TPlusRecordWalk& walk, DateRange range, PlusDecodePolicy& policy, cal::CalendarVisitor& visitor,
                       StatusSink& sink);

}  // namespace ovw
