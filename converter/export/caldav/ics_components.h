#pragma once
// Reads an .ics file (one VCALENDAR) back into the stream an export sink
// receives: its time zones, then each VEVENT and VTODO with its UID.

#include <istream>
#include <string>

#include "converter/export/export_sink.h"

namespace ovw::caldav {

// Throws FileError when the file cannot be read; other components than
// VTIMEZONE, VEVENT and VTODO are passed over.
void ReadIcsFile(const std::string& path, ExportSink& out);
void ReadIcsComponents(std::istream& in, ExportSink& out);

}  // namespace ovw::caldav
