#pragma once
// What a calendar's export shows over some days: the occurrences of its
// VEVENTs, expanded by libical from their RRULE less their EXDATEs, and
// its VTODOs, for the page's preview.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "converter/support/dates.h"

namespace ovw::web {

// One occurrence of a VEVENT.
struct PreviewEvent {
    std::string uid;
    // Local times as the file holds them, "YYYY-MM-DDTHH:MM", or
    // "YYYY-MM-DD" for an all-day event; `end` is DTEND's (for an all-day
    // event the day after its last), the start itself when there is none.
    std::string start, end;
    bool allDay = false;
    std::string summary;
    std::optional<std::string> description;
    // The RRULE's text of a repeating event.
    std::optional<std::string> rule;
};

struct PreviewToDo {
    std::string uid;
    std::string summary;
    std::optional<std::string> description;
    std::optional<std::string> due, start;  // as PreviewEvent::start
    std::optional<long> priority;           // none: PRIORITY 0 or none
    bool completed = false;
};

struct IcsPreview {
    // The days shown: those asked for, or the first month with a start.
    // Start 0 and end kNoRangeDay are the open ends.
    DateRange range {0, kNoRangeDay};
    // The occurrences starting in the range, by their start (events of one
    // start in the file's order); at most the number asked for.
    std::vector<PreviewEvent> events;
    // More occurrences start in the range than the events hold.
    bool truncated = false;
    // Every VTODO, in the file's order.
    std::vector<PreviewToDo> toDos;
};

// The preview of an iCalendar text over `range`, or, when none is given,
// over the month of the earliest DTSTART of its VEVENTs and VTODOs (a
// VTODO's DUE when it has no DTSTART). Throws std::runtime_error when
// libical cannot parse the text.
IcsPreview PreviewOfIcs(const std::string& ics, std::optional<DateRange> range, std::size_t mostEvents);

}  // namespace ovw::web
