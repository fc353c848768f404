#pragma once
// The OV Classic calendar decoded into the neutral calendar model: one
// appointment for each record with a valid date and slot.

#include <string>

#include "converter/appt/dates.h"
#include "converter/calendar/calendar_model.h"

namespace ovw {

class StatusSink;
class InputFile;
class MappedInput;

// The days whose records a decode hands on. Records outside are ruled out on
// their three date bytes and never decoded, so a conversion over a short
// range of a long calendar costs little more than reading it. An end of
// NoDay leaves the range open above; a start of NoDay keeps no day.
struct ClassicDayRange {
    DayNumber first = 0;
    DayNumber last = NoDay;
};

void DecodeClassicCalendar(const std::string& fileName, cal::CalendarVisitor& visitor, StatusSink& sink);
// The record loop over an open source and a range: the conversion maps the
// file, the fuzz target hands in a stream over memory.
void DecodeClassicRecords(InputFile& source, const ClassicDayRange& range, cal::CalendarVisitor& visitor,
                          StatusSink& sink);
void DecodeClassicRecords(MappedInput& source, const ClassicDayRange& range, cal::CalendarVisitor& visitor,
                          StatusSink& sink);

}  // namespace ovw
