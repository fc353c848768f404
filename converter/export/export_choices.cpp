// The parts of the export's choices that need no libical: the programs
// work them out before they load the export module.
#include <cstdio>
#include <ctime>
#include <utility>

#include "common/fnv_hash.h"
#include "converter/export/export_run.h"

namespace ovw {

std::string StampOfDay(DayNumber day) {
    DMY d = DayToDMY(day);
    // The sixteen characters of "yyyymmddT000000Z" and the closing null take 17 bytes; zero
    // padding makes 5 March 1994 "19940305T000000Z".
    char text[20];
    std::snprintf(text, sizeof text, "%04d%02d%02dT000000Z", d.year, d.month, d.day);
    return text;
}

std::string StampNow() {
    std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    char text[20];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

std::string DefaultIcsName(std::string_view source) {
    std::size_t slash = source.find_last_of('/');
    std::size_t dot = source.rfind('.');
    // A dot before the last slash belongs to a folder, so nothing is cut there: "a.b/plan" becomes
    // "a.b/plan.ics", and "a.b/plan.dat" does too.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) dot = source.size();
    return std::string(source.substr(0, dot)) + ".ics";
}

std::string CalendarNameOf(std::string_view source) {
    const std::size_t slash = source.find_last_of('/');
    std::string name(slash == std::string_view::npos ? source : source.substr(slash + 1));
    // Done by hand for A to Z alone, so the result does not depend on the locale and other bytes
    // stay as they are.
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

std::string CalendarUidSuffix(std::string_view calendar, Edition edition) {
    // The name is hashed as given: for "PLAN.DAT" and "plan.dat" to share a suffix, the caller
    // must pass them through CalendarNameOf first.
    const std::uint64_t h = Fnv1a(kFnvOffset, calendar);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return "@" + std::string(hex) + "." + std::string(NamesOf(edition).uidName) + ".ovconv";
}

std::optional<ExportRefusal> CheckExportChoices(ExportChoices& choices, std::optional<Edition> chosen,
                                                bool codePageChosen) {
    using Kind = ExportRefusal::Kind;
    const std::optional<Edition> seen = DetectEdition(choices.source);
    if (!chosen) {
        if (!seen) return ExportRefusal {Kind::EditionUnknown};
        chosen = seen;
    } else if (auto conflict = CheckEdition(*chosen, seen, choices.source)) {
        return ExportRefusal {Kind::Conflict, std::move(*conflict)};
    }
    // The Windows edition's entry reads its calendar and its to-do file.
    choices.type = seen && IsWindowsEdition(*seen) ? *seen : *chosen;
    // Tests the type just settled, not the user's choice, so a code page is also refused when the
    // edition was only detected. On that refusal choices.type is already set while
    // choices.codePage is unchanged.
    if (IsWindowsEdition(choices.type)) {
        if (codePageChosen) return ExportRefusal {Kind::CodePageOfWindowsEdition};
        choices.codePage = kWindows1252;
    }
    return std::nullopt;
}

}  // namespace ovw
