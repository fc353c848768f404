#pragma once
// The iCalendar export: the items of a decoded calendar become VEVENT and
// VTODO components, built and serialised through libical one at a time and
// handed to an ExportSink.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "converter/calendar/calendar_model.h"
#include "converter/export/export_run.h"
#include "converter/export/export_sink.h"
#include "converter/formats/edition.h"
#include "converter/support/dates.h"

namespace ovw {

class StatusSink;

struct ExportOptions {
    // The edition the items came from, and the calendar's file name without
    // its folder (ExportCalendar takes the source's when it is empty): both
    // part of every item's UID.
    Edition edition = Edition::Classic;
    std::string calendarName;
    // About how many items the source holds, when known: room made ahead.
    std::size_t expectedItems = 0;
    // Appointments with an occurrence in the range are kept, a kept rule
    // whole. To-do items are always kept.
    DateRange range {0, kNoRangeDay};
    // The code page of the source's texts.
    int codePage = 437;  // a DOS code page, or 1252 for the Windows edition
    // A time zone of libical's built-in ones; empty: floating local times.
    std::string timezone;
    // DTSTAMP of every component, as "yyyymmddThhmmssZ".
    std::string stamp;
};

// True when libical has the named time zone built in.
bool KnownTimezone(const std::string& tzid);

// Decodes the source with `decoder` and hands every kept item to the sink as
// a finished component; begin comes before the first component and end after
// the last, neither when nothing was kept. File failures throw FileError.
ExportCounts ExportCalendar(cal::DecoderFunction decoder, const std::string& source, const ExportOptions& options,
                            ExportSink& out, StatusSink& sink);

// The same for any way of producing the items: `decode` hands them to the
// visitor it is given.
ExportCounts ExportItems(const std::function<void(cal::CalendarVisitor&)>& decode, const ExportOptions& options,
                         ExportSink& out);

// What an item is, as far as its UID goes: the calendar (its file name,
// case folded), the edition, the kind of item ('E' event, 'R' rule, 'T'
// to-do), its first date and time, its text and, for a rule, the rule. Not
// where it stands in the source, so that adding, removing or changing one
// item changes no other item's UID.
struct ItemIdentity {
    std::string_view calendar;
    Edition edition = Edition::Classic;
    char kind = 'E';
    RangeDay date = kNoRangeDay;
    std::optional<int> start;
    std::string_view text;
    std::string_view rule;
};
// "<16 hex digits>-<n>@<16 hex digits>.<edition>.ovconv": n counts the items
// identical in all of the identity, in the source's order, from 0; the part
// from "@" on is the calendar's (CalendarUidSuffix).
std::string ItemUid(const ItemIdentity& item, int sameBefore);

}  // namespace ovw
