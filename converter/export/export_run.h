#pragma once
// The export run shared by the command line and the main window: the
// decoder of the chosen source type, the export through libical into an
// .ics file, and the summary lines.

#include <string>
#include <string_view>

#include "converter/appt/dates.h"
#include "converter/calendar/calendar_model.h"

namespace ovw {

class StatusSink;

enum class ExportType { Classic, Plus, V2, Ovw };

// The code page number of the Windows edition's texts.
constexpr int kWindows1252 = 1252;

// The decoder of a source type.
cal::DecoderFunction DecoderFor(ExportType type);

struct ExportChoices {
    ExportType type = ExportType::Classic;
    std::string source;
    std::string target;  // "-": standard output
    DayNumber from = 0;
    DayNumber to = NoDay;
    int codePage = 437;  // a DOS code page, or 1252 for the Windows edition
    std::string timezone;
    // DTSTAMP as "yyyymmddThhmmssZ"; empty: the current time.
    std::string stamp;
};

enum class ExportOutcome { Written, NothingToExport };

// Writes the status lines of the run to the sink; a file failure throws
// FileError and leaves no partial target behind.
ExportOutcome RunExport(const ExportChoices& choices, StatusSink& sink);

// The stamp of midnight UTC of a day, and of the current moment.
std::string StampOfDay(DayNumber day);
std::string StampNow();

// True when the file begins with the signature of the Windows edition's
// calendar or to-do file.
bool LooksLikeOvwFile(const std::string& path);

// The source's name with its extension replaced by ".ics".
std::string DefaultIcsName(std::string_view source);

}  // namespace ovw
