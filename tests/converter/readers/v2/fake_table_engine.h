#pragma once
// A table engine over rows held in memory that fails where it is told to:
// its open, the fetch of one row, or the step past one row. It answers the
// calls the 2.0 reader makes and records what the reader asked of it.

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/tableengine/table_engine.h"

namespace ovw::test {

struct FakeRow {
    std::int16_t kind = 0;
    int year = 0, month = 0, day = 0;  // 0: an empty date
    std::string time = "   -1";
    std::int16_t minutes = 0;
    std::int16_t value7 = 0;
    std::int16_t value11 = 1;
    std::string text;
};

class FakeTableEngine : public TableEngine {
public:
    struct Calls {
        int fetches = 0;
        int nextsAfterFailure = 0;  // steps asked for after a step had failed
        bool closed = false;
        bool stopped = false;
        int salvagingOpens = 0;
    };

    FakeTableEngine(std::vector<FakeRow> rows, Calls& calls) : rows_(std::move(rows)), calls_(calls) {}

    EngResult openResult = kEngOk;
    std::optional<std::size_t> failFetchAt;  // row index, 0-based
    std::optional<std::size_t> failNextAt;
    EngResult failure = kEngNoRow;

    EngResult EngSetDefaults(std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t,
                             std::uint8_t) override {
        return kEngOk;
    }
    EngResult EngStart(std::string_view, std::int16_t) override { return kEngOk; }
    EngResult EngOpenTable(const std::string&, EngHandle& table, std::int16_t, std::int16_t) override {
        table = 1;
        return openResult;
    }
    // The conversion never salvages: a call here is counted, and opens as
    // EngOpenTable does, with nothing lost.
    EngResult EngOpenTableSalvaging(const std::string& fileName, EngHandle& table, std::uint16_t& lostBlocks) override {
        ++calls_.salvagingOpens;
        lostBlocks = 0;
        return EngOpenTable(fileName, table, 0, 0);
    }
    EngResult EngOpenRecord(EngHandle, EngHandle& record) override {
        record = 1;
        return kEngOk;
    }
    EngResult EngFirst(EngHandle) override {
        at_ = 0;
        return rows_.empty() ? kEngEndOfTable : kEngOk;
    }
    EngResult EngFetch(EngHandle, EngHandle) override {
        ++calls_.fetches;
        if (at_ >= rows_.size()) return kEngNoRow;
        if (failFetchAt == at_) return failure;
        fetched_ = rows_[at_];
        return kEngOk;
    }
    EngResult EngGetShort(EngHandle, std::int16_t column, std::int16_t& value) override {
        const std::map<int, std::int16_t> shorts = {
            {1, fetched_.kind}, {4, fetched_.minutes}, {7, fetched_.value7}, {8, 0}, {11, fetched_.value11}};
        auto found = shorts.find(column);
        if (found == shorts.end()) return kEngNoColumn;
        value = found->second;
        return kEngOk;
    }
    EngResult EngGetDate(EngHandle, std::int16_t column, EngDate& value) override {
        value = column == 2 ? fetched_.year * 10000 + fetched_.month * 100 + fetched_.day : 0;
        return kEngOk;
    }
    EngResult EngGetText(EngHandle, std::int16_t column, std::span<char> buffer) override {
        std::string text = column == 3 ? fetched_.time : column == 12 ? fetched_.text : "";
        std::size_t n = std::min(text.size(), buffer.size() - 1);
        std::memcpy(buffer.data(), text.data(), n);
        buffer[n] = '\0';
        return kEngOk;
    }
    // This engine's dates are yyyymmdd.
    EngResult EngSplitDate(EngDate date, std::int16_t& month, std::int16_t& day, std::int16_t& year) override {
        year = static_cast<std::int16_t>(date / 10000);
        month = static_cast<std::int16_t>(date / 100 % 100);
        day = static_cast<std::int16_t>(date % 100);
        return kEngOk;
    }
    EngResult EngNext(EngHandle) override {
        if (failed_) {
            // A reader that asks again would ask for ever; end the table so
            // that the test reports it instead of hanging.
            return ++calls_.nextsAfterFailure > 100 ? kEngEndOfTable : failure;
        }
        if (failNextAt == at_) {
            failed_ = true;
            return failure;
        }
        if (++at_ >= rows_.size()) return kEngEndOfTable;
        return kEngOk;
    }
    EngResult EngCloseTable(EngHandle) override {
        calls_.closed = true;
        return kEngOk;
    }
    EngResult EngStop() override {
        calls_.stopped = true;
        return kEngOk;
    }

private:
    std::vector<FakeRow> rows_;
    Calls& calls_;
    std::size_t at_ = 0;
    bool failed_ = false;
    FakeRow fetched_;
};

}  // namespace ovw::test
