#pragma once
// The check a table file passes before the table library sees it. The
// library trusts its header and block chain, so a damaged or foreign file
// could make it loop or read elsewhere; every field it relies on is checked
// here against the file's bytes and size.

#include <cstdint>
#include <cstdio>

#include "platform/tableengine/table_engine.h"

namespace ovw {

struct TableHeaderFacts {
    std::uint16_t recordSize = 0;
    std::uint16_t fields = 0;
    std::uint32_t records = 0;
    std::uint8_t sortOrder = 0;
};

// kEngOk with the header's facts, kEngCannotOpen when the file cannot be
// read, kEngNotATable when it is no table the library can read safely.
EngResult CheckTableFile(std::FILE* file, TableHeaderFacts& facts);

}  // namespace ovw
