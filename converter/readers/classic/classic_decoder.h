#pragma once
// The OV Classic calendar decoded into the neutral calendar model: one
// appointment for each record with a valid date and slot.

#include <string>

#include "converter/calendar/calendar_model.h"

namespace ovw {

class StatusSink;
class InputFile;

void DecodeClassicCalendar(const std::string& fileName, cal::CalendarVisitor& visitor, StatusSink& sink);
// The record loop over a stream, for the fuzz target.
void DecodeClassicRecords(InputFile& source, cal::CalendarVisitor& visitor, StatusSink& sink);

}  // namespace ovw
