#pragma once
// The export run shared by the command line and the main window: the
// decoder of the chosen source type, the export through libical into an
// .ics file, and the summary lines.

#include <optional>
#include <string>
#include <string_view>

#include "converter/calendar/calendar_model.h"
#include "converter/formats/edition.h"
#include "converter/support/dates.h"

namespace ovw {

class StatusSink;

// The code page number of the Windows edition's texts.
constexpr int kWindows1252 = 1252;

// The decoder of an edition.
cal::DecoderFunction DecoderFor(Edition edition);

struct ExportChoices {
    Edition type = Edition::Classic;
    std::string source;
    std::string target;  // "-": standard output
    DateRange range {0, kNoRangeDay};
    int codePage = 437;  // a DOS code page, or 1252 for the Windows edition
    std::string timezone;
    // DTSTAMP as "yyyymmddThhmmssZ"; empty: the current time.
    std::string stamp;
    // Whether a file at the target may be replaced: the user said so. Without
    // it a file that appears there during the run is kept, and the run fails.
    bool replaceExisting = false;
    // The target is an upload's scratch file, removed after the upload: no
    // status line names it.
    bool forUpload = false;
    // Nothing is written and no line of the export's own is shown: the
    // items are only counted (the decode's warnings still come), for the
    // scan.
    bool countOnly = false;
};

enum class ExportOutcome { Written, NothingToExport };

// What an export wrote (or, counting only, would write).
struct ExportCounts {
    long appointments = 0;
    long repeating = 0;
    long toDos = 0;
    // The first and last day of what was written: an appointment's date, a
    // rule's first occurrence and its end when it has one, a to-do's date
    // and due date. kNoRangeDay while nothing dated was written.
    RangeDay first = kNoRangeDay;
    RangeDay last = kNoRangeDay;
    // Written items with a note, and written items whose source names a
    // note that could not be found.
    long notes = 0;
    long missingNotes = 0;
    long total() const { return appointments + repeating + toDos; }
    void addDay(RangeDay day);
};

// Writes the status lines of the run to the sink; a file failure throws
// FileError and leaves no partial target behind. When `counts` is given it
// receives what was written.
ExportOutcome RunExport(const ExportChoices& choices, StatusSink& sink, ExportCounts* counts = nullptr);

// The stamp of midnight UTC of a day, and of the current moment.
std::string StampOfDay(DayNumber day);
std::string StampNow();

// Why the export's choices cannot be taken as they are.
struct ExportRefusal {
    enum class Kind {
        // The content contradicts the edition chosen: `conflict` says how.
        Conflict,
        // No edition was chosen and the content shows none.
        EditionUnknown,
        // A code page was chosen for a file of the Windows edition, whose
        // texts are Windows-1252.
        CodePageOfWindowsEdition,
    };
    Kind kind = Kind::Conflict;
    EditionConflict conflict {};
};

// The export's check of its choices against the source, for the command
// line and the window alike: the edition chosen (none: the one the content
// shows) must agree with the content of the existing source, and a file of
// the Windows edition is read in Windows-1252. Completes choices.type and,
// for the Windows edition, choices.codePage. The file is read once; throws
// FileError when it cannot be.
std::optional<ExportRefusal> CheckExportChoices(ExportChoices& choices, std::optional<Edition> chosen,
                                                bool codePageChosen);

// The file name an export's UIDs carry: without its folder, ASCII letters
// in lower case.
std::string CalendarNameOf(std::string_view source);
// The end every UID of a calendar's export shares, from its "@" on
// ("@<16 hex digits>.<edition>.ovconv"): what tells the calendar's resources
// on a CalDAV server from any other's.
std::string CalendarUidSuffix(std::string_view calendar, Edition edition);

// The source's name with its extension replaced by ".ics".
std::string DefaultIcsName(std::string_view source);

}  // namespace ovw
