#pragma once
// The export's side of the reader fuzz targets: the items a decoder makes of
// the input become iCalendar components, which are then dropped.

#include <functional>

#include "converter/export/ics_export.h"

namespace ovw::fuzz {

class NullExportSink : public ExportSink {
public:
    void begin(std::string_view) override {}
    void component(std::string_view, std::string_view, std::string_view) override {}
    void end() override {}
};

inline void ExportAndDrop(Edition format, const std::function<void(cal::CalendarVisitor&)>& decode) {
    ExportOptions options;
    options.edition = format;
    options.stamp = "19960704T000000Z";
    NullExportSink out;
    ExportItems(decode, options, out);
}

}  // namespace ovw::fuzz
