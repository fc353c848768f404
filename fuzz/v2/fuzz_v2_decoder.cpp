// Feeds arbitrary bytes as a 2.0 calendar table to the decoder, through the
// table engine as the front ends read it (the engine module built with this
// program, loaded on first use): once for the export, building the iCalendar
// components of the rows it finds, and once for the conversion, which fills
// the appointment table from the same walk. The notes the rows name are
// looked up beside the table, in the temporary directory.
#include <cstdint>

#include "common/file_error.h"
#include "converter/readers/v2/v2_decoder.h"
#include "converter/readers/v2/v2_reader.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/null_export.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ovw::fuzz::InputAsFile input(data, size, "fuzz_v2_decoder");
    ovw::fuzz::NullSink sink;
    try {
        ovw::fuzz::ExportAndDrop(ovw::Edition::V2,
                                 [&](ovw::cal::CalendarVisitor& v) { ovw::DecodeV2Calendar(input.path(), v, sink); });
    } catch (const ovw::FileError&) {
        // A note that cannot be read ends the export with a file error, as
        // in the front ends.
    }
    try {
        ovw::ReadV2Calendar(input.path(), "01/01/1990", "12/31/1999", sink);
    } catch (const ovw::FileError&) {
        // The same for the conversion.
    }
    return 0;
}
