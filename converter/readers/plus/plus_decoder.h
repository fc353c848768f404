#pragma once
// The OV+ calendar decoded into the neutral calendar model: day texts and
// timed items with their notes, and the repeating appointments as rules.

#include <string>

#include "converter/calendar/calendar_model.h"

namespace ovw {

class StatusSink;

void DecodePlusCalendar(const std::string& fileName, cal::CalendarVisitor& visitor, StatusSink& sink);

}  // namespace ovw
