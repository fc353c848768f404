// Feeds arbitrary bytes to the Classic reader's record loop as a calendar
// file, then sorts and finishes the table as a run would; then decodes the
// same bytes into the calendar model and builds the iCalendar components of
// what it found.
#include "converter/readers/classic/classic_decoder.h"
#include "converter/readers/classic/classic_internal.h"
#include "converter/readers/reader.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/null_export.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto source = ovw::fuzz::OpenInput(data, size, "fuzz.APP");
    if (!source) return 0;
    ovw::TClassicReadState state;
    // Every valid day is in range.
    ovw::ClassicPrepare(state, ovw::DateRange {0, ovw::DMYToDay(31, 12, 2078)});
    ovw::fuzz::NullSink sink;
    ovw::ClassicReadRecords(state, *source, sink);
    ovw::FinishTable(*state.filler, sink);

    auto again = ovw::fuzz::OpenInput(data, size, "fuzz.APP");
    ovw::fuzz::ExportAndDrop(ovw::Edition::Classic, [&](ovw::cal::CalendarVisitor& v) {
        ovw::DecodeClassicRecords(*again, ovw::DateRange {0, ovw::NoDay}, v, sink);
    });
    return 0;
}
