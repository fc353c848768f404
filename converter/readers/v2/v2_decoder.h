#pragma once
// The OV 2.0 calendar decoded into the neutral calendar model: single and
// repeating appointments and to-do items, with the notes of their .TPN
// files.

#include <string>

#include "converter/calendar/calendar_model.h"

namespace ovw {

class StatusSink;

void DecodeV2Calendar(const std::string& fileName, cal::CalendarVisitor& visitor, StatusSink& sink);

}  // namespace ovw
