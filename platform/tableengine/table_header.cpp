#include "platform/tableengine/table_header.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <vector>

#include "common/byte_cursor.h"
#include "platform/tableengine/table_file_format.h"

namespace ovw {
namespace {

// The fixed part of the header: the common header (0x58 bytes) and, in the
// file versions that have it, the data header up to 0x78.
constexpr std::size_t kCommonHeaderSize = kTableCommonHeaderSize;
constexpr std::size_t kDataHeaderEnd = 0x78;
constexpr std::size_t kBlockHeaderSize = 6;

// pxlib accepts versions 13 to 15 too but reads them as if they had no data
// header, whatever they hold.
constexpr std::uint8_t kOldestVersion = kTableOldestVersion;
constexpr std::uint8_t kFirstDataHeaderVersion = kTableFirstDataHeaderVersion;
constexpr std::uint8_t kNewestVersion = kTableNewestVersion;

// The words a table without a password holds in its first encryption word;
// the newer one says "see the data header's word".
constexpr std::uint32_t kEncryptionInDataHeader = 0xFF00FF00;
constexpr std::uint32_t kNoEncryption = 0;

struct HeaderWords {
    std::uint16_t recordSize = 0;
    std::uint16_t headerSize = 0;
    std::uint8_t fileType = 0;
    std::uint8_t blockKiB = 0;
    std::uint32_t records = 0;
    std::uint16_t fileBlocks = 0;
    std::uint16_t firstBlock = 0;
    std::uint16_t fields = 0;
    std::uint32_t encryption = 0;
    std::uint8_t sortOrder = 0;
    std::uint8_t version = 0;
    std::uint32_t dataHeaderEncryption = 0;
};

HeaderWords ReadHeaderWords(std::span<const std::uint8_t> head) {
    ByteCursor in(head);
    HeaderWords h;
    h.recordSize = in.u16le();
    h.headerSize = in.u16le();
    h.fileType = in.u8();
    h.blockKiB = in.u8();
    h.records = in.u32le();
    in.seek(0x0C);
    h.fileBlocks = in.u16le();
    h.firstBlock = in.u16le();
    in.seek(0x21);
    h.fields = in.u16le();
    in.seek(0x25);
    h.encryption = in.u32le();
    h.sortOrder = in.u8();
    in.seek(kTableVersionAt);
    h.version = in.u8();
    in.seek(0x5C);
    h.dataHeaderEncryption = in.u32le();
    return h;
}

bool HasDataHeader(const HeaderWords& h) { return h.version >= kFirstDataHeaderVersion; }

// The bytes the library reads at fixed places before the column names: the
// headers, a type and length per column, the table name's pointer, one
// pointer per column name and the table name itself. A header shorter than
// this would have the library fill its descriptions from the data blocks or
// from beyond the end of the file.
std::uint64_t FixedHeaderBytes(const HeaderWords& h) {
    const std::uint64_t start = HasDataHeader(h) ? kDataHeaderEnd : kCommonHeaderSize;
    const std::uint64_t tableName = h.version == kNewestVersion ? 261 : 79;
    return start + std::uint64_t {h.fields} * (2 + 4) + 4 + tableName;
}

// The library takes the password word from the data header when the first
// word says so, and from whatever its buffer held when the file version has
// no data header. Decrypting a damaged table can run forever, and a calendar
// has no password, so every form of encryption is refused.
bool Unencrypted(const HeaderWords& h) {
    if (h.encryption == kNoEncryption) return true;
    return h.encryption == kEncryptionInDataHeader && HasDataHeader(h) && h.dataHeaderEncryption == kNoEncryption;
}

// Structure of the header against the file's size: a cut-short file or one
// that is no table of this format fails here.
bool HeaderFitsFile(const HeaderWords& h, std::uint64_t fileSize) {
    if (h.fileType != kTableIndexedData && h.fileType != kTablePlainData) return false;
    if (h.blockKiB < 1 || h.blockKiB > kTableMaxBlockKiB) return false;
    if (h.version < kOldestVersion || h.version > kNewestVersion) return false;
    if (h.recordSize == 0 || !Unencrypted(h)) return false;
    if (h.headerSize < FixedHeaderBytes(h)) return false;
    const std::uint64_t blockSize = std::uint64_t {h.blockKiB} * 1024;
    if (fileSize < h.headerSize + std::uint64_t {h.fileBlocks} * blockSize) return false;
    const std::uint64_t perBlock = (blockSize - kBlockHeaderSize) / h.recordSize;
    return h.records <= perBlock * h.fileBlocks;
}

// Reads the heads of blocks through a window of the file, so that a chain
// that runs through the file in order costs one read per window rather than
// a seek and a read per block.
class BlockHeads {
public:
    explicit BlockHeads(std::FILE* f) : file_(f) {}

    bool read(std::uint64_t offset, std::array<std::uint8_t, kBlockHeaderSize>& head) {
        if (offset < start_ || offset + head.size() > start_ + window_.size()) {
            window_.assign(kWindowSize, 0);
            start_ = offset;
            if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
                std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
                window_.clear();
                return false;
            }
            window_.resize(std::fread(window_.data(), 1, window_.size(), file_));
            if (window_.size() < head.size()) return false;
        }
        std::copy_n(window_.begin() + static_cast<std::ptrdiff_t>(offset - start_), head.size(), head.begin());
        return true;
    }

private:
    static constexpr std::size_t kWindowSize = 64 * 1024;
    std::FILE* file_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> window_;
};

// The data blocks form a chain through the first word of each block. The
// library follows it to its end, so a chain that loops or leaves the file
// would hold it forever or send it elsewhere; it is walked here first.
bool BlockChainSound(std::FILE* f, const HeaderWords& h, std::vector<TableBlock>& chain) {
    std::vector<bool> seen(std::size_t {h.fileBlocks} + 1, false);
    const std::uint64_t blockSize = std::uint64_t {h.blockKiB} * 1024;
    BlockHeads heads(f);
    std::uint16_t block = h.firstBlock;
    std::uint64_t rows = 0;
    while (block != 0) {
        if (block > h.fileBlocks || seen[block]) return false;
        seen[block] = true;
        std::array<std::uint8_t, kBlockHeaderSize> head {};
        if (!heads.read(std::uint64_t {h.headerSize} + (std::uint64_t {block} - 1) * blockSize, head)) return false;
        const std::uint16_t number = block;
        block = GetU16(head, 0);
        // The last word is the size of the block's rows less one row.
        const auto more = static_cast<std::int16_t>(GetU16(head, 4));
        if (more < 0 || more % h.recordSize != 0 ||
            more + h.recordSize > static_cast<long>(blockSize - kBlockHeaderSize))
            return false;
        const auto blockRows = static_cast<std::uint16_t>(more / h.recordSize + 1);
        chain.push_back(TableBlock {number, blockRows});
        rows += blockRows;
    }
    // Every row the header counts must be in the chain, and no more.
    return rows == h.records;
}

}  // namespace

std::uint64_t BlockRowsOffset(const TableHeaderFacts& facts, std::uint16_t block) {
    return std::uint64_t {facts.headerSize} + (std::uint64_t {block} - 1) * facts.blockSize + kBlockHeaderSize;
}

EngResult CheckTableFile(std::FILE* file, TableHeaderFacts& facts) {
    facts = TableHeaderFacts {};
    std::array<std::uint8_t, kDataHeaderEnd> head {};
    if (std::fseek(file, 0, SEEK_SET) != 0) return kEngCannotOpen;
    const std::size_t got = std::fread(head.data(), 1, head.size(), file);
    if (std::ferror(file) || std::fseek(file, 0, SEEK_END) != 0) return kEngCannotOpen;
    const long end = std::ftell(file);
    if (end < 0) return kEngCannotOpen;
    if (got < kCommonHeaderSize) return kEngNotATable;
    // A file version without the data header may end inside those bytes;
    // the part not read stays zero and is not looked at.
    const HeaderWords h = ReadHeaderWords(std::span<const std::uint8_t>(head.data(), got));
    std::vector<TableBlock> chain;
    if (!HeaderFitsFile(h, static_cast<std::uint64_t>(end)) || !BlockChainSound(file, h, chain)) return kEngNotATable;
    facts.recordSize = h.recordSize;
    facts.headerSize = h.headerSize;
    facts.blockSize = std::uint32_t {h.blockKiB} * 1024;
    facts.chain = std::move(chain);
    facts.fields = h.fields;
    facts.records = h.records;
    facts.sortOrder = h.sortOrder;
    return kEngOk;
}

}  // namespace ovw
