// Feeds arbitrary bytes to the Classic reader's record loop as a calendar
// file, then sorts and finishes the table as a run would.
#include <cstdint>
#include <cstdio>

#include "converter/readers/classic/classic_reader.h"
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
    ovw::InputFile source(std::move(stream), "fuzz.APP");
    ovw::TClassicReadState state;
    state.table = std::make_unique<ovw::TApptTable>();
    state.filler = std::make_unique<ovw::TableFiller>(*state.table);
    state.startDay = 0;
    state.endDay = 0xFFFE;
    NullSink sink;
    ovw::ClassicReadRecords(state, source, sink);
    ovw::FinishTable(*state.filler, sink);
    return 0;
}
