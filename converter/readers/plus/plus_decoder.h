#pragma once
// The OV+ calendar decoded into the neutral calendar model: day texts and
// timed items with their notes, and the repeating appointments as rules.

#include <string>

#include "converter/calendar/calendar_model.h"

namespace ovw {

class StatusSink;
struct TPlusReadState;

void DecodePlusCalendar(const std::string& fileName, cal::CalendarVisitor& visitor, StatusSink& sink);
// The walk over a source already open in the state (state.source,
// state.fileSize), for the fuzz target and the tests.
void DecodePlusRecords(TPlusReadState& state, cal::CalendarVisitor& visitor, StatusSink& sink);

}  // namespace ovw
