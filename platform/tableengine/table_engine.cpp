#include "platform/tableengine/table_engine.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

// The table library's header declares C functions without saying so.
extern "C" {
#include <paradox.h>
}

#include "converter/support/byte_cursor.h"

namespace ovw {
namespace {

// pxlib counts days from its own origin; the table stores them from
// 1 January of year 1, which is this many days later.
constexpr long kSdnOfDayZero = 1721425;

// Header fields checked before the library sees the file, so that a damaged
// or foreign file is refused by its bytes rather than trusted.
constexpr std::size_t kMinHeaderSize = 0x58;
constexpr std::size_t kBlockHeaderSize = 6;

struct HeaderFacts {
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
};

// The values a table without a password holds in its encryption word.
constexpr std::uint32_t kPlainTable = 0xFF00FF00;
constexpr std::uint32_t kPlainTableOld = 0;

HeaderFacts ReadHeaderFacts(std::span<const std::uint8_t> head) {
    ByteCursor in(head);
    HeaderFacts h;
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
    return h;
}

// Structure of the header against the file's size: a cut-short file or one
// that is no table of this format fails here.
bool HeaderFitsFile(const HeaderFacts& h, std::uint64_t fileSize) {
    // File types 0 and 2 are the two kinds of data table; the others are indexes.
    if (h.fileType != 0 && h.fileType != 2) return false;
    if (h.blockKiB < 1 || h.blockKiB > 32) return false;
    if (h.headerSize < kMinHeaderSize || h.recordSize == 0) return false;
    // A calendar has no password; the library's decryption of a damaged
    // encrypted table can run forever.
    if (h.encryption != kPlainTable && h.encryption != kPlainTableOld) return false;
    const std::uint64_t blockSize = std::uint64_t {h.blockKiB} * 1024;
    if (fileSize < h.headerSize + std::uint64_t {h.fileBlocks} * blockSize) return false;
    const std::uint64_t perBlock = (blockSize - kBlockHeaderSize) / h.recordSize;
    return h.records <= perBlock * h.fileBlocks;
}

// The data blocks form a chain through the first word of each block. The
// library follows it to its end, so a chain that loops or leaves the file
// would hold it forever or send it elsewhere; it is walked here first.
bool BlockChainSound(std::FILE* f, const HeaderFacts& h) {
    std::vector<bool> seen(std::size_t {h.fileBlocks} + 1, false);
    const long blockSize = long {h.blockKiB} * 1024;
    std::uint16_t block = h.firstBlock;
    std::uint64_t rows = 0;
    while (block != 0) {
        if (block > h.fileBlocks || seen[block]) return false;
        seen[block] = true;
        std::array<std::uint8_t, kBlockHeaderSize> head {};
        if (std::fseek(f, long {h.headerSize} + (long {block} - 1) * blockSize, SEEK_SET) != 0 ||
            std::fread(head.data(), 1, head.size(), f) != head.size())
            return false;
        block = GetU16(head, 0);
        // The last word is the size of the block's rows less one row.
        const auto more = static_cast<std::int16_t>(GetU16(head, 4));
        if (more < 0 || more % h.recordSize != 0 || more + h.recordSize > blockSize - long {kBlockHeaderSize})
            return false;
        rows += static_cast<std::uint64_t>(more / h.recordSize) + 1;
    }
    // Every row the header counts must be in the chain, and no more.
    return rows == h.records;
}

void SilentErrors(pxdoc_t*, int, const char*, void*) {}

struct PxCloser {
    void operator()(pxdoc_t* doc) const {
        PX_close(doc);
        PX_delete(doc);
    }
};
using PxDoc = std::unique_ptr<pxdoc_t, PxCloser>;

struct OpenTable {
    PxDoc doc;
    int records = 0;
    int current = 0;
    int recordSize = 0;
};

struct RecordBuffer {
    EngHandle table = 0;
    std::vector<char> bytes;
    bool holdsRow = false;
};

constexpr std::array<int, kCalendarColumnCount + 1> ColumnOffsets() {
    std::array<int, kCalendarColumnCount + 1> at {};
    for (int c = 0; c < kCalendarColumnCount; ++c) at[c + 1] = at[c] + kCalendarColumns[c].length;
    return at;
}
constexpr auto kColumnOffset = ColumnOffsets();
constexpr int kCalendarRecordSize = kColumnOffset[kCalendarColumnCount];

class PxTableEngine : public TableEngine {
public:
    ~PxTableEngine() override { EngStop(); }

    EngResult EngSetDefaults(std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t,
                             std::uint8_t sortOrder) override {
        sortOrder_ = sortOrder;
        return kEngOk;
    }

    EngResult EngStart(std::string_view, std::int16_t) override {
        if (!started_) PX_boot();
        started_ = true;
        return kEngOk;
    }

    EngResult EngOpenTable(const std::string& fileName, EngHandle& table, std::int16_t, std::int16_t) override {
        table = 0;
        if (!started_) return kEngNotStarted;
        OpenTable t;
        if (EngResult r = openChecked(fileName, t); r != kEngOk) return r;
        EngHandle h = nextHandle_;
        if (h == 0) return kEngTooManyHandles;
        ++nextHandle_;
        tables_.emplace(h, std::move(t));
        table = h;
        return kEngOk;
    }

    EngResult EngOpenRecord(EngHandle table, EngHandle& record) override {
        record = 0;
        auto t = tables_.find(table);
        if (t == tables_.end()) return kEngBadHandle;
        EngHandle h = nextHandle_;
        if (h == 0) return kEngTooManyHandles;
        ++nextHandle_;
        RecordBuffer buffer;
        buffer.table = table;
        buffer.bytes.assign(static_cast<std::size_t>(t->second.recordSize), 0);
        records_.emplace(h, std::move(buffer));
        record = h;
        return kEngOk;
    }

    EngResult EngFirst(EngHandle table) override {
        auto t = tables_.find(table);
        if (t == tables_.end()) return kEngBadHandle;
        t->second.current = 0;
        return t->second.records > 0 ? kEngOk : kEngNoRow;
    }

    EngResult EngFetch(EngHandle table, EngHandle record) override {
        auto t = tables_.find(table);
        auto r = records_.find(record);
        if (t == tables_.end() || r == records_.end() || r->second.table != table) return kEngBadHandle;
        RecordBuffer& buffer = r->second;
        buffer.holdsRow = false;
        std::fill(buffer.bytes.begin(), buffer.bytes.end(), 0);
        OpenTable& open = t->second;
        if (open.current >= open.records) return kEngNoRow;
        if (PX_get_record(open.doc.get(), open.current, buffer.bytes.data()) == nullptr) {
            std::fill(buffer.bytes.begin(), buffer.bytes.end(), 0);
            return kEngNoRow;
        }
        buffer.holdsRow = true;
        return kEngOk;
    }

    EngResult EngGetShort(EngHandle record, std::int16_t column, std::int16_t& value) override {
        value = 0;
        const char* at = nullptr;
        pxdoc_t* doc = nullptr;
        if (EngResult r = locate(record, column, EngColumnType::Short, at, doc); r != kEngOk) return r;
        short v = 0;
        if (PX_get_data_short(doc, const_cast<char*>(at), 2, &v) > 0) value = v;
        return kEngOk;
    }

    EngResult EngGetDate(EngHandle record, std::int16_t column, EngDate& value) override {
        value = 0;
        const char* at = nullptr;
        pxdoc_t* doc = nullptr;
        if (EngResult r = locate(record, column, EngColumnType::Date, at, doc); r != kEngOk) return r;
        long v = 0;
        if (PX_get_data_long(doc, const_cast<char*>(at), 4, &v) > 0 && !AllZero(at, 4))
            value = static_cast<EngDate>(v);
        return kEngOk;
    }

    EngResult EngGetText(EngHandle record, std::int16_t column, std::span<char> buffer) override {
        if (buffer.empty()) return kEngBadArgument;
        buffer[0] = '\0';
        const char* at = nullptr;
        pxdoc_t* doc = nullptr;
        if (EngResult r = locate(record, column, EngColumnType::Alpha, at, doc); r != kEngOk) return r;
        // The column's own bytes up to its first zero; no code page change,
        // so DOS texts reach the calendar as they were typed.
        const auto width = static_cast<std::size_t>(kCalendarColumns[column - 1].length);
        std::size_t n = 0;
        while (n < width && n + 1 < buffer.size() && at[n] != '\0') {
            buffer[n] = at[n];
            ++n;
        }
        buffer[n] = '\0';
        return kEngOk;
    }

    EngResult EngSplitDate(EngDate date, std::int16_t& month, std::int16_t& day, std::int16_t& year) override {
        month = day = year = 0;
        if (date == 0) return kEngOk;
        if (date < 0) return kEngBadArgument;
        int y = 0, m = 0, d = 0;
        PX_SdnToGregorian(static_cast<long>(date) + kSdnOfDayZero, &y, &m, &d);
        if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return kEngBadArgument;
        month = static_cast<std::int16_t>(m);
        day = static_cast<std::int16_t>(d);
        year = static_cast<std::int16_t>(y);
        return kEngOk;
    }

    EngResult EngNext(EngHandle table) override {
        auto t = tables_.find(table);
        if (t == tables_.end()) return kEngBadHandle;
        OpenTable& open = t->second;
        if (open.current + 1 >= open.records) {
            open.current = open.records;
            return kEngEndOfTable;
        }
        ++open.current;
        return kEngOk;
    }

    EngResult EngCloseTable(EngHandle table) override {
        auto t = tables_.find(table);
        if (t == tables_.end()) return kEngBadHandle;
        std::erase_if(records_, [table](const auto& r) { return r.second.table == table; });
        tables_.erase(t);
        return kEngOk;
    }

    EngResult EngStop() override {
        records_.clear();
        tables_.clear();
        if (started_) PX_shutdown();
        started_ = false;
        return kEngOk;
    }

private:
    static bool AllZero(const char* at, int n) {
        return std::all_of(at, at + n, [](char c) { return c == 0; });
    }

    EngResult openChecked(const std::string& fileName, OpenTable& t) const {
        std::array<std::uint8_t, kMinHeaderSize> head {};
        std::uint64_t fileSize = 0;
        HeaderFacts h;
        {
            std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(fileName.c_str(), "rb"), &std::fclose);
            if (!f) return kEngCannotOpen;
            std::size_t got = std::fread(head.data(), 1, head.size(), f.get());
            bool sized = std::fseek(f.get(), 0, SEEK_END) == 0;
            long end = sized ? std::ftell(f.get()) : -1;
            if (end < 0) return kEngCannotOpen;
            if (got < head.size()) return kEngNotATable;
            fileSize = static_cast<std::uint64_t>(end);
            h = ReadHeaderFacts(head);
            if (!HeaderFitsFile(h, fileSize) || !BlockChainSound(f.get(), h)) return kEngNotATable;
        }
        if (h.fields != kCalendarColumnCount || h.recordSize != kCalendarRecordSize) return kEngWrongColumns;

        PxDoc doc(PX_new2(SilentErrors, nullptr, nullptr, nullptr));
        if (!doc) return kEngCannotOpen;
        if (PX_open_file(doc.get(), fileName.c_str()) < 0) {
            // A document the library could not open is released without
            // closing a file it never held.
            PX_delete(doc.release());
            return kEngNotATable;
        }
        pxhead_t* head2 = doc->px_head;
        if (!head2 || head2->px_numfields != kCalendarColumnCount || head2->px_recordsize != kCalendarRecordSize)
            return kEngWrongColumns;
        for (int c = 0; c < kCalendarColumnCount; ++c) {
            pxfield_t* f = PX_get_field(doc.get(), c);
            if (!f || f->px_ftype != static_cast<char>(kCalendarColumns[c].type) ||
                f->px_flen != kCalendarColumns[c].length)
                return kEngWrongColumns;
        }
        if (h.sortOrder != sortOrder_) return kEngSortOrder;
        int records = PX_get_num_records(doc.get());
        t.records = std::clamp<int>(records, 0, static_cast<int>(h.records));
        t.recordSize = kCalendarRecordSize;
        t.current = 0;
        t.doc = std::move(doc);
        return kEngOk;
    }

    EngResult locate(EngHandle record, std::int16_t column, EngColumnType type, const char*& at,
                     pxdoc_t*& doc) const {
        auto r = records_.find(record);
        if (r == records_.end()) return kEngBadHandle;
        if (column < 1 || column > kCalendarColumnCount) return kEngNoColumn;
        if (kCalendarColumns[column - 1].type != type) return kEngWrongType;
        if (!r->second.holdsRow) return kEngNoRow;
        auto t = tables_.find(r->second.table);
        if (t == tables_.end()) return kEngBadHandle;
        at = r->second.bytes.data() + kColumnOffset[column - 1];
        doc = t->second.doc.get();
        return kEngOk;
    }

    bool started_ = false;
    std::uint8_t sortOrder_ = kEngDefaultSortOrder;
    EngHandle nextHandle_ = 1;
    std::map<EngHandle, OpenTable> tables_;
    std::map<EngHandle, RecordBuffer> records_;
};

}  // namespace

std::unique_ptr<TableEngine> MakeTableEngine() { return std::make_unique<PxTableEngine>(); }

EngDate EngDateOf(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
    return static_cast<EngDate>(PX_GregorianToSdn(year, month, day) - kSdnOfDayZero);
}

}  // namespace ovw
