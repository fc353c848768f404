#include "platform/tableengine/px_table_engine.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <vector>

// The table library's header declares C functions without saying so.
extern "C" {
#include <paradox.h>
}

#include "platform/tableengine/table_header.h"

namespace ovw {
namespace {

// pxlib counts days from its own origin; the table stores them from
// 1 January of year 1, which is this many days later.
constexpr long kSdnOfDayZero = 1721425;

void SilentErrors(pxdoc_t*, int, const char*, void*) {}

struct PxCloser {
    void operator()(pxdoc_t* doc) const {
        PX_close(doc);
        PX_delete(doc);
    }
};
using PxDoc = std::unique_ptr<pxdoc_t, PxCloser>;

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Hands out the rows of a table in chain order, reading each data block
// once. The library's own record lookup walks the chain from its first block
// for every record, which makes reading a whole table quadratic in its size.
class ChainRowReader {
public:
    ChainRowReader() = default;
    ChainRowReader(std::FILE* file, TableHeaderFacts facts) : file_(file), facts_(std::move(facts)) {}

    // Back to the first row.
    void rewind() {
        at_ = 0;
        firstRowOfBlock_ = 0;
    }

    // Copies row `row` (counted from 0 along the chain) into `out`, one
    // record long. Rows are asked for in order after a rewind, so the
    // block holding them is found by moving forward along the chain.
    bool read(int row, std::span<char> out) {
        const std::size_t recordSize = facts_.recordSize;
        if (row < firstRowOfBlock_ || out.size() != recordSize) return false;
        while (at_ < facts_.chain.size() && row >= firstRowOfBlock_ + facts_.chain[at_].rows) {
            firstRowOfBlock_ += facts_.chain[at_].rows;
            ++at_;
        }
        if (at_ >= facts_.chain.size()) return false;
        const TableBlock& b = facts_.chain[at_];
        const std::uint64_t from =
            BlockRowsOffset(facts_, b.number) + static_cast<std::uint64_t>(row - firstRowOfBlock_) * recordSize;
        if (!cover(BlockRowsOffset(facts_, b.number), std::uint64_t {b.rows} * recordSize)) return false;
        std::copy_n(window_.begin() + static_cast<std::ptrdiff_t>(from - windowStart_), recordSize, out.begin());
        return true;
    }

private:
    // Makes the window hold the file's bytes [offset, offset + length). A
    // new window starts there and reaches on over the blocks that follow,
    // which in most tables are the next ones of the chain too.
    bool cover(std::uint64_t offset, std::uint64_t length) {
        if (offset >= windowStart_ && offset + length <= windowStart_ + window_.size()) return true;
        window_.clear();
        windowStart_ = offset;
        const std::uint64_t wanted = std::max<std::uint64_t>(length, kWindowSize);
        window_.resize(static_cast<std::size_t>(wanted));
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
            std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
            window_.clear();
            return false;
        }
        // The last window of the file is shorter; it must still hold the block.
        window_.resize(std::fread(window_.data(), 1, window_.size(), file_));
        return window_.size() >= length;
    }

    // Large enough to take many blocks per read, small enough to keep the
    // memory flat whatever the table's size.
    static constexpr std::uint64_t kWindowSize = 64 * 1024;
    std::FILE* file_ = nullptr;
    TableHeaderFacts facts_;
    std::size_t at_ = 0;
    int firstRowOfBlock_ = 0;
    std::uint64_t windowStart_ = 0;
    std::vector<char> window_;
};

struct OpenTable {
    // The rows are read from the very file that was checked, through this
    // stream. The library decodes the checked header from a copy of it
    // (`headerStream` over `header`); both outlive the document, which
    // does not close its stream.
    FilePtr file {nullptr, &std::fclose};
    std::vector<char> header;
    FilePtr headerStream {nullptr, &std::fclose};
    PxDoc doc;
    ChainRowReader rows;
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

// Header words that describe the data blocks: the row count, the blocks in
// use, the file's blocks, the first and the last block.
constexpr std::size_t kRecordCountAt = 0x06;
constexpr std::size_t kBlockWordsAt = 0x0A;
constexpr std::size_t kBlockWordsEnd = 0x12;

// The header as checked, with the words that describe the data blocks set
// to zero: the library then reads the header and the column descriptions
// and leaves the blocks alone. It walks the whole chain at open otherwise,
// a seek and a read per block, which the check has done already.
bool CopyHeaderWithoutBlocks(std::FILE* file, const TableHeaderFacts& h, std::vector<char>& header) {
    header.assign(h.headerSize, 0);
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(header.data(), 1, header.size(), file) != header.size())
        return false;
    std::fill(header.begin() + kRecordCountAt, header.begin() + kRecordCountAt + 4, 0);
    std::fill(header.begin() + kBlockWordsAt, header.begin() + kBlockWordsEnd, 0);
    return true;
}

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
        std::uint16_t lostBlocks = 0;
        return open(fileName, CheckTableFile, table, lostBlocks);
    }

    EngResult EngOpenTableSalvaging(const std::string& fileName, EngHandle& table, std::uint16_t& lostBlocks) override {
        return open(fileName, SalvageTableFile, table, lostBlocks);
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
        t->second.rows.rewind();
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
        if (!open.rows.read(open.current, buffer.bytes)) {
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
        if (PX_get_data_long(doc, const_cast<char*>(at), 4, &v) > 0 && !AllZero(at, 4)) value = static_cast<EngDate>(v);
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
        const std::size_t room =
            std::min(static_cast<std::size_t>(kCalendarColumns[column - 1].length), buffer.size() - 1);
        const void* zero = std::memchr(at, '\0', room);
        const std::size_t n = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - at) : room;
        std::memcpy(buffer.data(), at, n);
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

    // The check a table passes before the library sees it: strict, or
    // salvaging the blocks that can be read.
    using FileCheck = EngResult (*)(std::FILE*, TableHeaderFacts&);

    EngResult open(const std::string& fileName, FileCheck check, EngHandle& table, std::uint16_t& lostBlocks) {
        table = 0;
        lostBlocks = 0;
        if (!started_) return kEngNotStarted;
        OpenTable t;
        std::uint16_t lost = 0;
        if (EngResult r = openChecked(fileName, check, t, lost); r != kEngOk) return r;
        EngHandle h = nextHandle_;
        if (h == 0) return kEngTooManyHandles;
        ++nextHandle_;
        tables_.emplace(h, std::move(t));
        table = h;
        lostBlocks = lost;
        return kEngOk;
    }

    EngResult openChecked(const std::string& fileName, FileCheck check, OpenTable& t, std::uint16_t& lostBlocks) const {
        TableHeaderFacts h;
        FilePtr file(std::fopen(fileName.c_str(), "rb"), &std::fclose);
        if (!file) return kEngCannotOpen;
        if (EngResult r = check(file.get(), h); r != kEngOk) return r;
        if (h.fields != kCalendarColumnCount || h.recordSize != kCalendarRecordSize) return kEngWrongColumns;

        PxDoc doc(PX_new2(SilentErrors, nullptr, nullptr, nullptr));
        if (!doc) return kEngCannotOpen;
        if (!CopyHeaderWithoutBlocks(file.get(), h, t.header)) return kEngCannotOpen;
        t.headerStream.reset(fmemopen(t.header.data(), t.header.size(), "rb"));
        if (!t.headerStream) return kEngCannotOpen;
        if (PX_open_fp(doc.get(), t.headerStream.get()) < 0) {
            // A document the library could not open is released without
            // closing a stream it never held.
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
        t.records = static_cast<int>(h.records);
        lostBlocks = h.lostBlocks;
        t.recordSize = kCalendarRecordSize;
        t.current = 0;
        t.rows = ChainRowReader(file.get(), std::move(h));
        t.doc = std::move(doc);
        t.file = std::move(file);
        return kEngOk;
    }

    EngResult locate(EngHandle record, std::int16_t column, EngColumnType type, const char*& at, pxdoc_t*& doc) const {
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

std::unique_ptr<TableEngine> MakePxTableEngine() { return std::make_unique<PxTableEngine>(); }

}  // namespace ovw
