#pragma once
// The scan: finds the calendars among the files and folders given, by their
// content whatever their names, and tells for each what an export of it
// with no range would write. A file is read no further than telling its
// edition needs until it is one; a calendar is then read by its edition's
// decoder, through the export module, so that the counts are the export's.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/export/export_run.h"
#include "converter/formats/edition.h"
#include "converter/support/dates.h"

namespace ovw {

struct ScanChoices {
    // Files and folders, as the user gave them.
    std::vector<std::string> paths;
    // Folders are searched to every depth; without it only their own files.
    bool recursive = false;
    // Whether each calendar found is read for its counts; without it only
    // its edition is told (a batch export reads each one as it exports it).
    bool readCalendars = true;
};

// One calendar found.
struct ScannedCalendar {
    // As given, or the folder as given joined with the names below it.
    std::string path;
    Edition edition = Edition::Classic;
    // What `ovconv export` of the file with no range writes: appointments +
    // repeating VEVENTs and toDos VTODOs, their first and last day (none
    // when nothing is written; a rule without an end counts with its first
    // occurrence only), the items with a note and those whose note file is
    // missing.
    ExportCounts counts;
    // The decode's warning lines without their "  *** Warning: " lead, and
    // the damage of a calendar that could not be read to its end.
    std::vector<std::string> warnings;
    // The file is a calendar of this edition but could not be read whole:
    // the warnings say how.
    bool damaged = false;
};

// Called once per file found to be a calendar, before it is read: the
// front end's progress.
using ScanProgress = std::function<void(const std::string& path)>;

// Scans the paths in order, the entries of a folder in name order. A path
// that does not exist or cannot be read, and a folder or file below one
// that cannot be, is named in `problems` and the scan goes on. Throws
// ExportChoiceError when the export module cannot be loaded.
std::vector<ScannedCalendar> ScanCalendars(const ScanChoices& choices, std::vector<std::string>& problems,
                                           const ScanProgress& progress = {});

// The scan's table for a terminal: a header line and one line per calendar,
// each warning on a line of its own below it.
std::string ScanTable(const std::vector<ScannedCalendar>& calendars);

// The scan as one JSON object:
// {"calendars": [{"path", "edition", "appointments", "repeating", "todos",
//   "first", "last", "notes", "missing_notes", "warnings", "damaged"}]}
std::string ScanJson(const std::vector<ScannedCalendar>& calendars);

// A path or text as a terminal may show it: bytes of no UTF-8 sequence as
// U+FFFD, control characters as '?'.
std::string TerminalText(std::string_view text);

// A text as a JSON string, quotes included: valid UTF-8 whatever the text
// (a byte of no UTF-8 sequence as U+FFFD), '"', '\\' and control characters
// escaped. The scan's JSON and the web service's answers share it.
std::string JsonQuoted(std::string_view text);

}  // namespace ovw
