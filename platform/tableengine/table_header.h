#pragma once
// The check a table file passes before the table library sees it. The
// library trusts its header and block chain, so a damaged or foreign file
// could make it loop or read elsewhere; every field it relies on is checked
// here against the file's bytes and size.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/tableengine/table_engine.h"

namespace ovw {

// One data block of the chain: its number (the first block after the header
// is 1) and the rows it holds.
struct TableBlock {
    std::uint16_t number = 0;
    std::uint16_t rows = 0;
};

struct TableHeaderFacts {
    std::uint16_t recordSize = 0;
    std::uint16_t fields = 0;
    std::uint32_t records = 0;
    std::uint8_t sortOrder = 0;
    std::uint16_t headerSize = 0;
    std::uint32_t blockSize = 0;
    // The data blocks in chain order, as the check walked them.
    std::vector<TableBlock> chain;
    // The blocks in use that a salvaging check left out of the chain; 0
    // after the strict one.
    std::uint16_t lostBlocks = 0;
};

// Where the rows of a block start in the file: after the header and the
// block's own 6-byte head.
std::uint64_t BlockRowsOffset(const TableHeaderFacts& facts, std::uint16_t block);

// kEngOk with the header's facts, kEngCannotOpen when the file cannot be
// read, kEngNotATable when it is no table the library can read safely.
EngResult CheckTableFile(std::FILE* file, TableHeaderFacts& facts);

// The check for a table whose data blocks may be cut off or damaged. A file
// CheckTableFile accepts gets the same facts. Otherwise a header that is
// sound in itself and whole in the file gives the chain of the blocks that
// can be read, `records` the rows they hold and `lostBlocks` the blocks in
// use it could not give; kEngNotATable only for a header that is not.
EngResult SalvageTableFile(std::FILE* file, TableHeaderFacts& facts);

}  // namespace ovw
