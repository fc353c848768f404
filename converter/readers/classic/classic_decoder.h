#pragma once
// The OV Classic calendar decoded into the neutral calendar model: one
// appointment for each record with a valid date and slot.

#include <string>

#include "converter/calendar/calendar_model.h"
#include "converter/readers/reader.h"
#include "converter/support/dates.h"

namespace ovw {

class StatusSink;
class InputFile;
class MappedInput;

void DecodeClassicCalendar(const std::string& fileName, cal::CalendarVisitor& visitor, StatusSink& sink);
// The record loop over an open source and the days whose records it hands
// on: the conversion maps the file, the fuzz target hands in a stream over
// memory. Records outside the range are ruled out on their three date bytes
// and never decoded, so a conversion over a short range of a long calendar
// costs little more than reading it.
void DecodeClassicRecords(InputFile& source, DateRange range, cal::CalendarVisitor& visitor, StatusSink& sink);
void DecodeClassicRecords(MappedInput& source, DateRange range, cal::CalendarVisitor& visitor, StatusSink& sink);

}  // namespace ovw
