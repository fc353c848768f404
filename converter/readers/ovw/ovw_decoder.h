#pragma once
// A calendar file of the Windows edition (YWYCALE30) and, beside it, its
// to-do file (YWYTASK30) decoded into the calendar model. Texts and notes
// stay Windows-1252 bytes. A damaged file gives warning lines and every
// appointment and to-do that could still be read.

#include <cstdint>
#include <span>
#include <string>

#include "converter/calendar/calendar_model.h"

namespace ovw {

class StatusSink;

// Reads fileName and, when fileName is a calendar file, the to-do file the
// conversion writes beside it (its name as the writer gives it) if that
// exists. A file that cannot be read throws FileError.
void DecodeOvwCalendar(const std::string& fileName, cal::CalendarVisitor& visitor, StatusSink& sink);

// One calendar or to-do file already in memory; name is for the warnings.
// Returns true when it was a calendar file (not a to-do file or unreadable).
bool DecodeOvwFile(std::span<const std::uint8_t> file, const std::string& name, cal::CalendarVisitor& visitor,
                   StatusSink& sink);

}  // namespace ovw
