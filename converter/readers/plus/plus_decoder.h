#pragma once
// The OV+ calendar decoded into the neutral calendar model: day texts and
// timed items with their notes, and the repeating appointments as rules.

#include <string>

#include "converter/calendar/calendar_model.h"

namespace ovw {

class StatusSink;
struct TPlusReadState;
class PlusConversionHooks;

void DecodePlusCalendar(const std::string& fileName, cal::CalendarVisitor& visitor, StatusSink& sink);
// The one walk over a source already open in the state (state.source,
// state.fileSize), for the conversion, the fuzz target and the tests. Only
// days in the state's range give items. The conversion passes its hooks
// (plus_internal.h), which decide what depends on its table and make the
// walk read as the conversion does.
void DecodePlusRecords(TPlusReadState& state, cal::CalendarVisitor& visitor, StatusSink& sink,
                       PlusConversionHooks* hooks = nullptr);

}  // namespace ovw
