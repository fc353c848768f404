// The 2.0 reader over an engine that fails part way: it must end, keep
// what it read before the failure and write the lines it always writes.
#include <gtest/gtest.h>

#include <fstream>

#include "common/text.h"
#include "converter/support/dates.h"
#include "tests/converter/readers/v2/fake_table_engine.h"
#include "tests/converter/readers/v2/v2_fixture.h"

namespace ovw::test {
namespace {

const std::string kBanner = "OVWCnvt 1.00: Orvella DOS 2.x to Orvella Windows Calendar Conversion Utility";
const std::string kReading = "OVWCnvt 1.00: CALendar Appointments being read ....";
const std::string kSorting = "OVWCnvt 1.00: CALendar Appointments being sorted ....";

std::vector<FakeRow> FourRows() {
    std::vector<FakeRow> rows;
    for (const char* text : {"one", "two", "three", "four"})
        rows.push_back({.kind = 0,
                        .year = 1995,
                        .month = 3,
                        .day = static_cast<int>(rows.size()) + 1,
                        .time = "09:00",
                        .minutes = 30,
                        .text = text});
    return rows;
}

std::vector<std::string> Texts(const TApptTable& table) {
    std::vector<std::string> texts;
    for (const TApptEntry& e : Entries(table)) texts.push_back(TrimBlanks(e.Text));
    return texts;
}

class EngineFailures : public V2Calendar {
protected:
    // The reader only needs a file it can find; the fake engine holds the rows.
    void SetUp() override {
        V2Calendar::SetUp();
        std::ofstream(db) << "rows are in the fake engine";
    }
    TablePtr ReadThrough(std::unique_ptr<FakeTableEngine> engine) {
        return ReadV2Calendar(db, ParseRange("01/01/1990", "12/31/1999"), sink, std::move(engine));
    }
    FakeTableEngine::Calls calls;
};

TEST_F(EngineFailures, AFailedStepEndsTheTableAndKeepsTheRowsBefore) {
    struct Case {
        std::size_t failAt;
        EngResult result;
        std::vector<std::string> kept;
    };
    // The row just read when the step fails is still converted.
    const Case cases[] = {
        {0, kEngNoRow, {"one"}},
        {1, kEngNoRow, {"one", "two"}},
        {2, kEngBadHandle, {"one", "two", "three"}},
        {1, kEngNotATable, {"one", "two"}},
    };
    for (const Case& c : cases) {
        calls = {};
        sink = CaptureSink {};
        auto engine = std::make_unique<FakeTableEngine>(FourRows(), calls);
        engine->failNextAt = c.failAt;
        engine->failure = c.result;
        auto table = ReadThrough(std::move(engine));
        EXPECT_EQ(calls.nextsAfterFailure, 0) << "result " << c.result << " at row " << c.failAt;
        EXPECT_EQ(Texts(*table), c.kept) << "result " << c.result << " at row " << c.failAt;
        EXPECT_TRUE(calls.closed && calls.stopped);
        // The engine's result on a step is not reported: the lines are those of a whole run.
        EXPECT_EQ(sink.lines(), (std::vector<std::string> {kBanner, kReading, kSorting}));
    }
}

TEST_F(EngineFailures, ARowThatCannotBeFetchedIsPassedOver) {
    auto engine = std::make_unique<FakeTableEngine>(FourRows(), calls);
    engine->failFetchAt = 1;
    auto table = ReadThrough(std::move(engine));
    EXPECT_EQ(Texts(*table), (std::vector<std::string> {"one", "three", "four"}));
    EXPECT_EQ(calls.fetches, 4);
}

TEST_F(EngineFailures, OpenFailuresWriteTheirLinesAndReadNoRow) {
    const std::vector<std::string> sortOrder = {"  *** ERROR! - " + db + "'s Sort Order Not = OVCONV2 Defaults",
                                                "      Change Sort Order in OVSETUP", ""};
    struct Case {
        EngResult result;
        bool sortOrderLines;
        std::string meaning;
    };
    // 8 comes from no engine of this system, yet it means a sort order that
    // does not suit, like 13.
    const Case cases[] = {
        {kEngSortOrder, true, "13: the table's sort order is not the accepted one"},
        {kEngSortOrderOther, true, "8: " + std::string(EngResultMeaning(kEngSortOrderOther))},
        {kEngWrongColumns, false, "4: " + std::string(EngResultMeaning(kEngWrongColumns))},
    };
    for (const Case& c : cases) {
        calls = {};
        sink = CaptureSink {};
        auto engine = std::make_unique<FakeTableEngine>(FourRows(), calls);
        engine->openResult = c.result;
        auto table = ReadThrough(std::move(engine));
        EXPECT_EQ(table->Count(), 0) << c.result;
        EXPECT_EQ(calls.fetches, 0) << c.result;
        // The conversion opens strictly: it never asks for what can be salvaged.
        EXPECT_EQ(calls.salvagingOpens, 0) << c.result;
        std::vector<std::string> expected = c.sortOrderLines ? sortOrder : std::vector<std::string> {};
        expected.insert(expected.end(),
                        {">>> Error: " + std::to_string(c.result) + " Opening OV2 Appointment File - " + db,
                         "    " + c.meaning, "  *** ERROR! - OVCONV2 Aborted", "", kBanner, kReading, kSorting});
        EXPECT_EQ(sink.lines(), expected) << c.result;
    }
}

}  // namespace
}  // namespace ovw::test
