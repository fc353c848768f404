// Feeds arbitrary bytes to the Plus reader's record walk as a calendar file
// (day records, notes, the repeats record), then sorts and finishes the
// table as a run would.
#include <cstdint>
#include <cstdio>

#include "converter/readers/plus/plus_reader.h"
#include "converter/support/files.h"
#include "converter/ui/status/status.h"

namespace {
class NullSink : public ovw::StatusSink {
public:
    void write(std::string_view) override {}
    void endLine() override {}
    void waitForEnter() override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    ovw::FileHandle stream(fmemopen(const_cast<std::uint8_t*>(data), size, "rb"));
    if (!stream) return 0;
    ovw::TPlusReadState state;
    // The range the main window allows at its widest.
    ovw::PlusPrepare(state, ovw::DMYToDay(1, 1, 1990), ovw::DMYToDay(31, 12, 1999));
    state.source = std::make_unique<ovw::InputFile>(std::move(stream), "fuzz.APP");
    state.fileSize = static_cast<std::int64_t>(size);
    NullSink sink;
    if (ovw::PlusReadRecords(state, sink)) ovw::FinishTable(*state.filler, sink);
    return 0;
}
