// The parts of the export's choices that need no libical: the programs
// work them out before they load the export module.
#include <array>
#include <cstdio>
#include <ctime>

#include "common/files.h"
#include "converter/export/export_run.h"

namespace ovw {

std::string StampOfDay(DayNumber day) {
    DMY d = DayToDMY(day);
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
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) dot = source.size();
    return std::string(source.substr(0, dot)) + ".ics";
}

bool LooksLikeOvwFile(const std::string& path) {
    // "YWYCALE30" or "YWYTASK30": the same first three and last two letters.
    constexpr std::size_t kSignatureSize = 9;
    std::array<std::uint8_t, kSignatureSize> head {};
    InputFile file(path);
    if (file.read(head) != head.size()) return false;
    std::string_view s(reinterpret_cast<const char*>(head.data()), head.size());
    return s == "YWYCALE30" || s == "YWYTASK30";
}

}  // namespace ovw
