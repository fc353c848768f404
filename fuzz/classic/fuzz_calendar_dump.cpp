// The dump's structure check must survive any file.
#include <cstdint>
#include <sstream>

#include "converter/ovwfile/calendar_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ostringstream out;
    (void)ovw::DumpCalendarFile({data, size}, out);
    return 0;
}
