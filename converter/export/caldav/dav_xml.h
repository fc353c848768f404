#pragma once
// Reads the few WebDAV and CalDAV answers the upload needs from a
// multistatus body. Names are matched by namespace (DAV: and
// urn:ietf:params:xml:ns:caldav), whatever prefixes the server chose.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ovw::caldav {

struct CollectionProps {
    bool parsed = false;      // the body was a well-formed multistatus
    bool collection = false;  // resourcetype holds DAV:collection
    bool calendar = false;    // resourcetype holds caldav:calendar
    // The component kinds the calendar accepts; none when the server did
    // not name them, which means it accepts every kind.
    std::optional<std::set<std::string>> components;
};

// The answer to a Depth 0 PROPFIND for resourcetype and
// supported-calendar-component-set.
CollectionProps ParseCollectionProps(std::string_view multistatus);

struct CalendarResource {
    std::string href;
    std::string etag;
    std::string calendarData;
};

// The resources of a calendar-query REPORT with getetag and calendar-data.
std::vector<CalendarResource> ParseCalendarQuery(std::string_view multistatus);

}  // namespace ovw::caldav
