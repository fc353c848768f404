#pragma once
// The output side of the iCalendar export: it receives the calendar one
// finished component at a time, so no output ever holds the whole calendar.
// The .ics file writer implements it; so can an uploader that sends each
// component to a server.

#include <string_view>

namespace ovw {

// The lines that open and close the one VCALENDAR of an export.
constexpr std::string_view kIcsProductId = "-//Orvella Tools//ovconv 1.00//EN";

class ExportSink {
public:
    virtual ~ExportSink() = default;
    // Before the first component. `timezone` is the serialised VTIMEZONE
    // component of the export's time zone (lines ending in CRLF), or empty
    // when times are floating.
    virtual void begin(std::string_view timezone) = 0;
    // One finished component: its UID, its kind ("VEVENT" or "VTODO") and
    // its serialised text from "BEGIN:" to its "END:" line, lines ending in
    // CRLF and folded as RFC 5545 wants. The views are valid only during the
    // call.
    virtual void component(std::string_view uid, std::string_view kind, std::string_view text) = 0;
    // After the last component; a sink that stages its output completes it
    // here. Not called when the export fails.
    virtual void end() = 0;
};

}  // namespace ovw
