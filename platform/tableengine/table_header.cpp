#include "platform/tableengine/table_header.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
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
    std::uint16_t blocksInUse = 0;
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
    h.blocksInUse = in.u16le();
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

// The header's own structure, and the header whole within the file: what
// every open needs, also one that salvages the rows of a damaged table.
bool HeaderReadable(const HeaderWords& h, std::uint64_t fileSize) {
    if (h.fileType != kTableIndexedData && h.fileType != kTablePlainData) return false;
    if (h.blockKiB < 1 || h.blockKiB > kTableMaxBlockKiB) return false;
    if (h.version < kOldestVersion || h.version > kNewestVersion) return false;
    if (h.recordSize == 0 || !Unencrypted(h)) return false;
    return h.headerSize >= FixedHeaderBytes(h) && h.headerSize <= fileSize;
}

// The header's counts against the file's size: a cut-short file fails here.
bool CountsFitFile(const HeaderWords& h, std::uint64_t fileSize) {
    const std::uint64_t blockSize = std::uint64_t {h.blockKiB} * 1024;
    if (fileSize < h.headerSize + std::uint64_t {h.fileBlocks} * blockSize) return false;
    const std::uint64_t perBlock = (blockSize - kBlockHeaderSize) / h.recordSize;
    return h.records <= perBlock * h.fileBlocks;
}

std::uint64_t BlockOffset(const HeaderWords& h, std::uint16_t block) {
    return std::uint64_t {h.headerSize} + (std::uint64_t {block} - 1) * h.blockKiB * 1024;
}

// The rows a block holds by the last word of its head, which is the size of
// its rows less one row; none for a word that is no whole number of rows
// within the block.
std::optional<std::uint16_t> RowsOfSizeWord(const HeaderWords& h, std::uint16_t word) {
    const auto more = static_cast<std::int16_t>(word);
    const long room = static_cast<long>(std::uint32_t {h.blockKiB} * 1024 - kBlockHeaderSize);
    if (more < 0 || more % h.recordSize != 0 || more + h.recordSize > room) return std::nullopt;
    return static_cast<std::uint16_t>(more / h.recordSize + 1);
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
    BlockHeads heads(f);
    std::uint16_t block = h.firstBlock;
    std::uint64_t rows = 0;
    while (block != 0) {
        if (block > h.fileBlocks || seen[block]) return false;
        seen[block] = true;
        std::array<std::uint8_t, kBlockHeaderSize> head {};
        if (!heads.read(BlockOffset(h, block), head)) return false;
        const std::uint16_t number = block;
        block = GetU16(head, 0);
        const std::optional<std::uint16_t> blockRows = RowsOfSizeWord(h, GetU16(head, 4));
        if (!blockRows) return false;
        chain.push_back(TableBlock {number, *blockRows});
        rows += *blockRows;
    }
    // Every row the header counts must be in the chain, and no more.
    return rows == h.records;
}

// The chain of a table whose blocks are cut off or damaged, as far as it
// holds: the sound blocks along the links from the first block. Where a link
// leads to a block that is damaged, lies past the end of the file or was met
// before, the walk goes on at the block that followed it: the sound block
// whose back link (the second word of a block's head) names that block, or
// else the last sound one. Where no back link bridges the break (several
// damaged blocks in a row), it goes on at the next sound block whose back
// link names a block that cannot be read. Every step takes a block not
// taken before, so the walk ends after the file's blocks at most, and no
// block is read outside the file.
class ChainSalvage {
public:
    ChainSalvage(std::FILE* f, const HeaderWords& h, std::uint64_t fileSize)
        : h_(h), fileSize_(fileSize), heads_(f), taken_(std::size_t {h.fileBlocks} + 1, false) {}

    std::vector<TableBlock> walk() {
        std::vector<TableBlock> chain;
        std::uint16_t from = 0;  // the last block taken; 0 before the first
        std::uint16_t block = h_.firstBlock;
        while (block != 0) {
            const bool known = block <= h_.fileBlocks && !taken_[block];
            if (std::optional<BlockLinks> head = known ? soundHead(block) : std::nullopt) {
                taken_[block] = true;
                chain.push_back(TableBlock {block, head->rows});
                from = block;
                block = head->next;
                continue;
            }
            std::uint16_t resume = 0;
            if (known) {
                // A block of the chain that cannot be read: lost.
                taken_[block] = true;
                ++damaged_;
                resume = follower(block);
            }
            if (resume == 0) resume = follower(from);
            block = resume != 0 ? resume : nextStretch();
        }
        return chain;
    }

    // The blocks in use that the walk did not give: by the header's count,
    // and at least the damaged ones it met.
    std::uint16_t lostBlocks(std::size_t given) const {
        const std::size_t inUse = h_.blocksInUse <= h_.fileBlocks ? h_.blocksInUse : h_.fileBlocks;
        const std::size_t missing = inUse > given ? inUse - given : 0;
        return static_cast<std::uint16_t>(std::max<std::size_t>(missing, damaged_));
    }

private:
    struct BlockLinks {
        std::uint16_t next = 0, prev = 0, rows = 0;
    };

    // The block's head when the block can be read: its links name blocks of
    // the file, its size word whole rows, and those rows lie in the file.
    std::optional<BlockLinks> soundHead(std::uint16_t block) {
        const std::uint64_t at = BlockOffset(h_, block);
        std::array<std::uint8_t, kBlockHeaderSize> head {};
        if (at + head.size() > fileSize_ || !heads_.read(at, head)) return std::nullopt;
        const BlockLinks links {GetU16(head, 0), GetU16(head, 2), RowsOfSizeWord(h_, GetU16(head, 4)).value_or(0)};
        if (links.rows == 0 || links.next > h_.fileBlocks || links.prev > h_.fileBlocks) return std::nullopt;
        if (at + kBlockHeaderSize + std::uint64_t {links.rows} * h_.recordSize > fileSize_) return std::nullopt;
        return links;
    }

    // The first sound block not taken yet whose back link names `block`; 0
    // for none.
    std::uint16_t follower(std::uint16_t block) {
        if (!indexed_) indexBackLinks();
        std::uint32_t& at = nextFollower_[block];
        for (; at < firstFollower_[std::size_t {block} + 1]; ++at)
            if (!taken_[followers_[at]]) return followers_[at++];
        return 0;
    }

    // The first sound block not taken yet, in file order, whose back link
    // names a block that cannot be read; 0 for none.
    std::uint16_t nextStretch() {
        if (!indexed_) indexBackLinks();
        for (; nextStretch_ < stretches_.size(); ++nextStretch_)
            if (!taken_[stretches_[nextStretch_]]) return stretches_[nextStretch_++];
        return 0;
    }

    // The heads of the file's blocks, read once, when the walk first needs
    // them: the sound blocks sorted by their back links (a counting sort
    // into one array), and those whose back link names a block that cannot
    // be read.
    void indexBackLinks() {
        indexed_ = true;
        std::vector<bool> sound(std::size_t {h_.fileBlocks} + 1, false);
        std::vector<std::pair<std::uint16_t, std::uint16_t>> links;  // back link, block
        for (std::uint32_t b = 1; b <= h_.fileBlocks; ++b) {
            const auto block = static_cast<std::uint16_t>(b);
            // Blocks lie in the file in the order of their numbers: once one
            // starts past its end, so do all after it.
            if (BlockOffset(h_, block) >= fileSize_) break;
            if (std::optional<BlockLinks> head = soundHead(block)) {
                links.emplace_back(head->prev, block);
                sound[block] = true;
            }
        }
        firstFollower_.assign(std::size_t {h_.fileBlocks} + 2, 0);
        for (const auto& [prev, b] : links) {
            ++firstFollower_[std::size_t {prev} + 1];
            if (prev != 0 && !sound[prev]) stretches_.push_back(b);
        }
        for (std::size_t i = 1; i < firstFollower_.size(); ++i) firstFollower_[i] += firstFollower_[i - 1];
        nextFollower_.assign(firstFollower_.begin(), firstFollower_.end() - 1);
        followers_.resize(links.size());
        std::vector<std::uint32_t> fill = nextFollower_;
        for (const auto& [prev, b] : links) followers_[fill[prev]++] = b;
    }

    const HeaderWords& h_;
    std::uint64_t fileSize_;
    BlockHeads heads_;
    std::vector<bool> taken_;
    std::size_t damaged_ = 0;
    bool indexed_ = false;
    // followers_[firstFollower_[p] .. firstFollower_[p + 1]) are the blocks
    // whose back link is p, in file order; nextFollower_[p] is the first of
    // them not yet looked at, so that each is passed over once at most. The
    // same holds for stretches_ and nextStretch_.
    std::vector<std::uint32_t> firstFollower_, nextFollower_;
    std::vector<std::uint16_t> followers_;
    std::vector<std::uint16_t> stretches_;
    std::size_t nextStretch_ = 0;
};

// The header's words and the file's size.
EngResult ReadHeader(std::FILE* file, HeaderWords& h, std::uint64_t& fileSize) {
    std::array<std::uint8_t, kDataHeaderEnd> head {};
    if (std::fseek(file, 0, SEEK_SET) != 0) return kEngCannotOpen;
    const std::size_t got = std::fread(head.data(), 1, head.size(), file);
    if (std::ferror(file) || std::fseek(file, 0, SEEK_END) != 0) return kEngCannotOpen;
    const long end = std::ftell(file);
    if (end < 0) return kEngCannotOpen;
    if (got < kCommonHeaderSize) return kEngNotATable;
    // A file version without the data header may end inside those bytes;
    // the part not read stays zero and is not looked at.
    h = ReadHeaderWords(std::span<const std::uint8_t>(head.data(), got));
    fileSize = static_cast<std::uint64_t>(end);
    return kEngOk;
}

TableHeaderFacts FactsOf(const HeaderWords& h, std::vector<TableBlock> chain) {
    TableHeaderFacts facts;
    facts.recordSize = h.recordSize;
    facts.headerSize = h.headerSize;
    facts.blockSize = std::uint32_t {h.blockKiB} * 1024;
    facts.chain = std::move(chain);
    facts.fields = h.fields;
    facts.records = h.records;
    facts.sortOrder = h.sortOrder;
    return facts;
}

}  // namespace

std::uint64_t BlockRowsOffset(const TableHeaderFacts& facts, std::uint16_t block) {
    return std::uint64_t {facts.headerSize} + (std::uint64_t {block} - 1) * facts.blockSize + kBlockHeaderSize;
}

EngResult CheckTableFile(std::FILE* file, TableHeaderFacts& facts) {
    facts = TableHeaderFacts {};
    HeaderWords h;
    std::uint64_t fileSize = 0;
    if (EngResult r = ReadHeader(file, h, fileSize); r != kEngOk) return r;
    std::vector<TableBlock> chain;
    if (!HeaderReadable(h, fileSize) || !CountsFitFile(h, fileSize) || !BlockChainSound(file, h, chain))
        return kEngNotATable;
    facts = FactsOf(h, std::move(chain));
    return kEngOk;
}

EngResult SalvageTableFile(std::FILE* file, TableHeaderFacts& facts) {
    // A table the check accepts is read as the check found it.
    if (EngResult r = CheckTableFile(file, facts); r != kEngNotATable) return r;
    HeaderWords h;
    std::uint64_t fileSize = 0;
    if (EngResult r = ReadHeader(file, h, fileSize); r != kEngOk) return r;
    if (!HeaderReadable(h, fileSize)) return kEngNotATable;
    ChainSalvage salvage(file, h, fileSize);
    facts = FactsOf(h, salvage.walk());
    facts.records = 0;
    for (const TableBlock& b : facts.chain) facts.records += b.rows;
    facts.lostBlocks = salvage.lostBlocks(facts.chain.size());
    return kEngOk;
}

}  // namespace ovw
