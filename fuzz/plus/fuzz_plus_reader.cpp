// Feeds arbitrary bytes to the Plus conversion as a calendar file (day
// records, notes, the repeats record: the decoder's walk expanded into the
// table), then sorts and finishes the table as a run would; then decodes the
// same bytes into the calendar model for the export and builds the iCalendar
// components of what it found.
#include "converter/readers/plus/plus_decoder.h"
#include "converter/readers/plus/plus_internal.h"
#include "converter/readers/reader.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/null_export.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto input = ovw::fuzz::OpenInput(data, size, "fuzz.APP");
    if (!input) return 0;
    ovw::TPlusReadState state;
    // The range the main window allows at its widest.
    ovw::PlusPrepare(state, ovw::DMYToDay(1, 1, 1990), ovw::DMYToDay(31, 12, 1999));
    state.source = std::make_unique<ovw::InputFile>(std::move(*input));
    state.fileSize = static_cast<std::int64_t>(size);
    ovw::fuzz::NullSink sink;
    if (ovw::PlusReadRecords(state, sink)) ovw::FinishTable(*state.filler, sink);

    auto again = ovw::fuzz::OpenInput(data, size, "fuzz.APP");
    ovw::TPlusReadState model;
    ovw::PlusPrepare(model, 0, ovw::DMYToDay(31, 12, 2078));
    model.source = std::make_unique<ovw::InputFile>(std::move(*again));
    model.fileSize = static_cast<std::int64_t>(size);
    ovw::fuzz::ExportAndDrop(ovw::cal::SourceFormat::Plus,
                             [&](ovw::cal::CalendarVisitor& v) { ovw::DecodePlusRecords(model, v, sink); });
    return 0;
}
