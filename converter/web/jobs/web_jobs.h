#pragma once
// The work behind the web service's API, apart from HTTP: each job takes the
// private folder that holds one request's files (at their paths relative to
// the folder the user dropped) and the request's form fields, and gives the
// whole answer. The jobs read through the same decoders, the scan and the
// export as the command line; the service runs each in a child process of
// its own.

#include <string>
#include <string_view>

namespace ovw::web {

// The form fields of a request besides its files, as they came.
struct JobOptions {
    // One calendar, relative to the upload; empty: none (preview, convert:
    // the one calendar when the upload holds only one; export: every one).
    std::string path;
    // "YYYY-MM-DD" or "MM/DD/YYYY"; empty: the job's default.
    std::string from;
    std::string to;
    std::string codepage;  // "437", "850", ...; empty: the default
    std::string timezone;  // one of libical's built-in zones; empty: floating
    std::string today;     // a date for DTSTAMP; empty: now
};

struct JobAnswer {
    int status = 200;
    std::string contentType;  // "application/json", "text/calendar", "application/zip"
    std::string body;
    // For a download: the file name the answer is saved under; empty: none.
    std::string fileName;
    // When not empty, the body is this file's content and `body` is empty:
    // a path relative to the upload, of a file the job left there for the
    // one who takes the answer (an export may be many MiB, not to be copied
    // about). It goes with the upload.
    std::string bodyFile;
};

// The answer's body, from its file when it has one.
std::string AnswerBody(const std::string& upload, const JobAnswer& answer);

// {"error": TEXT} with a 4xx status; TEXT in plain words. The jobs answer
// 400 for a field or path that cannot be read, 404 for a path that names no
// file of the upload, 422 for a file that is no calendar, holds nothing to
// write or fails to be read, and 500 for a fault of the server (a missing
// export module); no TEXT names a folder of the server.
JobAnswer ErrorAnswer(int status, std::string_view text);

// The scan of the upload: the object `ovconv scan --json` prints, paths
// relative to the upload. 422 when no calendar is found.
JobAnswer ScanJob(const std::string& upload);

// {"events": [{"uid", "start", "end", "allDay", "summary", "description",
// "rule"}], "todos": [...], "warnings": [...]}: the occurrences within from..to
// of what the export of `path` writes, expanded by libical (default range:
// the calendar's first month with entries; at most kMostPreviewEvents).
// Besides: "from" and "to", the days shown ("YYYY-MM-DD", null for an open
// end), and "truncated", true when more occurrences fell in them. Times are
// the calendar's own local ones ("YYYY-MM-DDTHH:MM", "YYYY-MM-DD" all-day;
// an all-day "end" is the day after, as in iCalendar); the timezone field is
// not used. A to-do is {"uid", "summary", "description", "due", "start",
// "priority", "completed"}; absent texts, dates and priorities are null.
JobAnswer PreviewJob(const std::string& upload, const JobOptions& options);
constexpr int kMostPreviewEvents = 5000;

// text/calendar of one calendar, byte for byte what `ovconv export` writes
// for it with the same options; application/zip of one .ics per calendar
// when no path is given.
JobAnswer ExportJob(const std::string& upload, const JobOptions& options);

// application/zip: the .OVW conversion of one calendar (the calendar file,
// the to-do file when there is one, and the status lines as status.txt).
JobAnswer ConvertJob(const std::string& upload, const JobOptions& options);

}  // namespace ovw::web
