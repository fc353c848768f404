#include "platform/tableengine/px_table_engine.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <map>
#include <span>
#include <memory>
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
        if (at_ >= facts_.chain.size() || !load(at_)) return false;
        const std::size_t from = static_cast<std::size_t>(row - firstRowOfBlock_) * recordSize;
        std::copy_n(block_.begin() + static_cast<std::ptrdiff_t>(from), recordSize, out.begin());
        return true;
    }

private:
    // Reads the rows of the chain's block `index` unless they are the ones
    // held; the buffer never holds more than one block.
    bool load(std::size_t index) {
        if (loaded_ == index) return true;
        loaded_ = kNoBlock;
        const TableBlock& b = facts_.chain[index];
        block_.resize(std::size_t {b.rows} * facts_.recordSize);
        const std::uint64_t offset = BlockRowsOffset(facts_, b.number);
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
            std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 ||
            std::fread(block_.data(), 1, block_.size(), file_) != block_.size())
            return false;
        loaded_ = index;
        return true;
    }

    static constexpr std::size_t kNoBlock = static_cast<std::size_t>(-1);
    std::FILE* file_ = nullptr;
    TableHeaderFacts facts_;
    std::size_t at_ = 0;
    int firstRowOfBlock_ = 0;
    std::size_t loaded_ = kNoBlock;
    std::vector<char> block_;
};

struct OpenTable {
    // The library reads the very file that was checked, through this
    // stream; it outlives the document, which does not close it.
    FilePtr file {nullptr, &std::fclose};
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
        TableHeaderFacts h;
        FilePtr file(std::fopen(fileName.c_str(), "rb"), &std::fclose);
        if (!file) return kEngCannotOpen;
        if (EngResult r = CheckTableFile(file.get(), h); r != kEngOk) return r;
        if (h.fields != kCalendarColumnCount || h.recordSize != kCalendarRecordSize) return kEngWrongColumns;

        PxDoc doc(PX_new2(SilentErrors, nullptr, nullptr, nullptr));
        if (!doc) return kEngCannotOpen;
        if (std::fseek(file.get(), 0, SEEK_SET) != 0) return kEngCannotOpen;
        if (PX_open_fp(doc.get(), file.get()) < 0) {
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
        int records = PX_get_num_records(doc.get());
        t.records = std::clamp<int>(records, 0, static_cast<int>(h.records));
        t.recordSize = kCalendarRecordSize;
        t.current = 0;
        t.rows = ChainRowReader(file.get(), std::move(h));
        t.doc = std::move(doc);
        t.file = std::move(file);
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

std::unique_ptr<TableEngine> MakePxTableEngine() { return std::make_unique<PxTableEngine>(); }

}  // namespace ovw
