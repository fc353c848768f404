// Feeds arbitrary bytes to the Plus conversion as a calendar file (day
// records, notes, the repeats record: the decoder's walk expanded into the
// table, then sorted and finished as a run does); then decodes the same bytes
// with the export's reading into the calendar model and builds the iCalendar
// components of what it found.
#include "converter/readers/plus/plus_decoder.h"
#include "converter/readers/plus/plus_internal.h"
#include "converter/readers/reader.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/null_export.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto input = ovw::fuzz::OpenInput(data, size, "fuzz.APP");
    if (!input) return 0;
    ovw::fuzz::NullSink sink;
    // The range the main window allows at its widest.
    ovw::PlusConvert(std::make_unique<ovw::InputFile>(std::move(*input)), size,
                     ovw::DateRange {ovw::DMYToDay(1, 1, 1990), ovw::DMYToDay(31, 12, 1999)}, sink);

    auto again = ovw::fuzz::OpenInput(data, size, "fuzz.APP");
    ovw::fuzz::ExportAndDrop(ovw::Edition::Plus, [&](ovw::cal::CalendarVisitor& v) {
        ovw::TPlusRecordWalk walk = ovw::PlusWalkOf(std::make_unique<ovw::InputFile>(std::move(*again)), size);
        ovw::PlusExportReading reading(sink);
        ovw::DecodePlusRecords(walk, ovw::DateRange {0, ovw::DMYToDay(31, 12, 2078)}, reading, v, sink);
    });
    return 0;
}
