// The table engine layer over real tables written by the table library.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "converter/support/dates.h"
#include "platform/tableengine/table_engine.h"
#include "tests/support/temp_dir.h"
#include "tools/v2gen/v2_table_file.h"

namespace ovw {
namespace {

class TableEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine->EngSetDefaults(64, 2, 2, 1, 2, kEngDefaultSortOrder);
        engine->EngStart("OV2CalR", 2);
    }
    void TearDown() override { engine->EngStop(); }

    EngResult Open(const std::string& path) { return engine->EngOpenTable(path, table, 0, 0); }
    void OpenWith(std::string_view description) {
        v2gen::WriteTableFromText(description, db);
        ASSERT_EQ(Open(db), kEngOk);
        ASSERT_EQ(engine->EngOpenRecord(table, record), kEngOk);
    }

    test::TempDir dir;
    std::string db = dir.file("CAL.DB");
    std::unique_ptr<TableEngine> engine = MakeTableEngine();
    EngHandle table = 0, record = 0;
};

void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST_F(TableEngineTest, OpenResultsTellWhatIsWrongWithTheFile) {
    struct Case {
        const char* what;
        const char* description;  // empty: the file is made by hand below
        EngResult expected;
    };
    const Case cases[] = {
        {"a calendar table", "appointment date=01/05/1995 text=\"x\"", kEngOk},
        {"an empty calendar table", "# no rows", kEngOk},
        {"another sort order", "sortorder code=74\nappointment date=01/05/1995", kEngSortOrder},
        {"column 4 as text", "column number=4 type=alpha length=5", kEngWrongColumns},
        {"column 12 shorter", "column number=12 type=alpha length=40", kEngWrongColumns},
        {"twelve columns", "columns count=12", kEngWrongColumns},
    };
    for (const Case& c : cases) {
        v2gen::WriteTableFromText(c.description, db);
        EXPECT_EQ(Open(db), c.expected) << c.what;
        if (c.expected == kEngOk) engine->EngCloseTable(table);
        else EXPECT_EQ(table, 0) << c.what;
    }
}

// Header words the tests damage, by their place in the header.
constexpr std::size_t kHeaderSizeWord = 0x02;
constexpr std::size_t kVersionByte = 0x39;
constexpr std::size_t kDataHeaderPassword = 0x5C;

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string WithWord(std::string bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
    return bytes;
}

TEST_F(TableEngineTest, DamagedFilesAreRefusedAtOpen) {
    std::string rows;
    for (int i = 0; i < 60; ++i) rows += "appointment date=01/05/1995 time=09:00 minutes=30 text=\"row\"\n";
    v2gen::WriteTableFromText(rows, db);
    const std::string good = FileText(db);
    const auto size = good.size();
    v2gen::WriteTableFromText("# no rows", db);
    const std::string empty = FileText(db);
    struct Case {
        const char* what;
        std::string bytes;
        EngResult expected;
    };
    std::string wrongType = good;
    wrongType[4] = 1;  // an index file, not a data table
    std::string hugeCount = good;
    hugeCount[6] = hugeCount[7] = hugeCount[8] = '\x7f';
    // The first block's link word pointing back at itself: a chain that loops.
    std::string looped = good;
    looped[2048] = 1;
    looped[2049] = 0;
    std::string encrypted = good;
    encrypted[0x26] = 0;
    std::string oddBlocks = good;
    oddBlocks[5] = 33;
    // The first password word says "see the data header", which holds one:
    // the library would decrypt the blocks and follow a chain of noise.
    std::string dataHeaderPassword = good;
    dataHeaderPassword[kDataHeaderPassword] = 0x0D;
    // A file version without a data header, whose first word still sends the
    // library to the data header's password word, which it never reads.
    std::string oldVersionPassword = good;
    oldVersionPassword[kVersionByte] = 4;
    // A version pxlib lets through but reads as if it had no data header.
    std::string unknownVersion = good;
    unknownVersion[kVersionByte] = 14;
    // A header that ends before its column descriptions and table name do.
    const std::string shortHeader = WithWord(empty.substr(0, 0x100), kHeaderSizeWord, 0x100);
    const Case cases[] = {
        {"empty file", "", kEngNotATable},
        {"block chain loops", looped, kEngNotATable},
        {"blocks of 33 KiB", oddBlocks, kEngNotATable},
        {"encrypted", encrypted, kEngNotATable},
        {"password in the data header", dataHeaderPassword, kEngNotATable},
        {"password word of a version without data header", oldVersionPassword, kEngNotATable},
        {"file version 14", unknownVersion, kEngNotATable},
        {"plain text", "This is no table, only a letter to the bank.\n", kEngNotATable},
        {"cut inside the rows", good.substr(0, size - 1000), kEngNotATable},
        {"cut inside the header", good.substr(0, 300), kEngNotATable},
        {"header shorter than its descriptions", shortHeader, kEngNotATable},
        {"header says index file", wrongType, kEngNotATable},
        {"more rows than blocks hold", hugeCount, kEngNotATable},
    };
    for (const Case& c : cases) {
        WriteBytes(db, c.bytes);
        EXPECT_EQ(Open(db), c.expected) << c.what;
    }
    EXPECT_EQ(Open(dir.file("NOWHERE.DB")), kEngCannotOpen);
}

TEST_F(TableEngineTest, OpeningNeedsAStartedEngine) {
    v2gen::WriteTableFromText("appointment date=01/05/1995", db);
    auto fresh = MakeTableEngine();
    EXPECT_EQ(fresh->EngOpenTable(db, table, 0, 0), kEngNotStarted);
    std::uint16_t lost = 99;
    EXPECT_EQ(fresh->EngOpenTableSalvaging(db, table, lost), kEngNotStarted);
    EXPECT_EQ(lost, 0);
}

TEST_F(TableEngineTest, ColumnsReadByTypeAndPosition) {
    OpenWith(
        "repeat date=02/29/1992 last=none every=yearly time=09:30 minutes=-15 value7=1 value11=0 "
        "text=\"Leap day\" note=LEAPNOTE");
    ASSERT_EQ(engine->EngFirst(table), kEngOk);
    ASSERT_EQ(engine->EngFetch(table, record), kEngOk);

    std::int16_t s = -1;
    struct ShortCase {
        std::int16_t column;
        std::int16_t value;
    };
    for (ShortCase c : {ShortCase {1, 1}, ShortCase {4, -15}, ShortCase {7, 1}, ShortCase {8, 4}, ShortCase {11, 0}}) {
        EXPECT_EQ(engine->EngGetShort(record, c.column, s), kEngOk) << c.column;
        EXPECT_EQ(s, c.value) << c.column;
    }

    EngDate date = 0;
    ASSERT_EQ(engine->EngGetDate(record, 2, date), kEngOk);
    std::int16_t m = 0, d = 0, y = 0;
    ASSERT_EQ(engine->EngSplitDate(date, m, d, y), kEngOk);
    EXPECT_EQ((std::array<int, 3> {m, d, y}), (std::array<int, 3> {2, 29, 1992}));
    EXPECT_EQ(date, EngDateOf(1992, 2, 29));

    // An empty date is 0 and splits into 0, 0, 0, which is no day.
    ASSERT_EQ(engine->EngGetDate(record, 6, date), kEngOk);
    EXPECT_EQ(date, 0);
    EXPECT_EQ(engine->EngSplitDate(date, m, d, y), kEngOk);
    EXPECT_EQ(DMYToDay(d, m, y), NoDay);

    std::array<char, 61> text {};
    ASSERT_EQ(engine->EngGetText(record, 12, text), kEngOk);
    EXPECT_STREQ(text.data(), "Leap day");
    ASSERT_EQ(engine->EngGetText(record, 3, std::span<char>(text.data(), 6)), kEngOk);
    EXPECT_STREQ(text.data(), "09:30");
    // The buffer size bounds the text: at most size - 1 characters.
    ASSERT_EQ(engine->EngGetText(record, 13, std::span<char>(text.data(), 5)), kEngOk);
    EXPECT_STREQ(text.data(), "LEAP");
}

TEST_F(TableEngineTest, WrongColumnReadsFailWithEmptyValues) {
    OpenWith("appointment date=01/05/1995 time=09:30 minutes=30 text=\"x\"");
    std::int16_t s = 77;
    EngDate date = 77;
    std::array<char, 8> text {'g', 'a', 'r', 'b', 'a', 'g', 'e', 0};

    // Before any fetch there is no row to read.
    EXPECT_EQ(engine->EngGetShort(record, 1, s), kEngNoRow);
    EXPECT_EQ(s, 0);
    ASSERT_EQ(engine->EngFetch(table, record), kEngOk);

    EXPECT_EQ(engine->EngGetShort(record, 12, s = 77), kEngWrongType);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(engine->EngGetDate(record, 1, date), kEngWrongType);
    EXPECT_EQ(date, 0);
    EXPECT_EQ(engine->EngGetText(record, 2, text), kEngWrongType);
    EXPECT_STREQ(text.data(), "");
    for (std::int16_t column : {std::int16_t {0}, std::int16_t {14}, std::int16_t {-1}}) {
        EXPECT_EQ(engine->EngGetShort(record, column, s = 77), kEngNoColumn) << column;
        EXPECT_EQ(s, 0);
    }
    EXPECT_NE(engine->EngGetText(record, 12, std::span<char>()), kEngOk);
    EXPECT_EQ(engine->EngGetShort(record + 5, 1, s), kEngBadHandle);
}

TEST_F(TableEngineTest, NextPastTheLastRowFails) {
    OpenWith("appointment date=01/05/1995 text=\"one\"\nappointment date=01/06/1995 text=\"two\"");
    ASSERT_EQ(engine->EngFirst(table), kEngOk);
    EXPECT_EQ(engine->EngNext(table), kEngOk);
    EXPECT_EQ(engine->EngFetch(table, record), kEngOk);
    std::array<char, 61> text {};
    engine->EngGetText(record, 12, text);
    EXPECT_STREQ(text.data(), "two");
    EXPECT_NE(engine->EngNext(table), kEngOk);
    EXPECT_NE(engine->EngNext(table), kEngOk);
    EXPECT_NE(engine->EngFetch(table, record), kEngOk);
}

// The texts of every row, fetched from the first row on.
std::vector<std::string> AllTexts(TableEngine& engine, EngHandle table, EngHandle record) {
    std::vector<std::string> texts;
    if (engine.EngFirst(table) != kEngOk) return texts;
    do {
        std::array<char, 61> text {};
        if (engine.EngFetch(table, record) != kEngOk) break;
        engine.EngGetText(record, 12, text);
        texts.emplace_back(text.data());
    } while (engine.EngNext(table) == kEngOk);
    return texts;
}

TEST_F(TableEngineTest, RowsComeInTheOrderOfTheBlockChain) {
    // 70 rows fill two blocks of 30 and part of a third. The chain is then
    // turned round (3, 2, 1), so chain order is not file order.
    std::string rows;
    for (int i = 1; i <= 70; ++i) rows += "appointment date=01/05/1995 text=\"row " + std::to_string(i) + "\"\n";
    v2gen::WriteTableFromText(rows, db);
    std::string bytes = FileText(db);
    constexpr std::size_t kFirstBlockWord = 0x0E, kHeaderSize = 2048, kBlockSize = 3 * 1024;
    ASSERT_EQ(static_cast<unsigned char>(bytes[5]), 3);  // blocks of 3 KiB
    auto linkAt = [&](int block) { return kHeaderSize + static_cast<std::size_t>(block - 1) * kBlockSize; };
    bytes = WithWord(bytes, kFirstBlockWord, 3);
    bytes = WithWord(bytes, linkAt(3), 2);
    bytes = WithWord(bytes, linkAt(2), 1);
    bytes = WithWord(bytes, linkAt(1), 0);
    WriteBytes(db, bytes);
    ASSERT_EQ(Open(db), kEngOk);
    ASSERT_EQ(engine->EngOpenRecord(table, record), kEngOk);

    std::vector<std::string> expected;
    for (int first : {61, 31, 1})
        for (int i = first; i < first + (first == 61 ? 10 : 30); ++i) expected.push_back("row " + std::to_string(i));
    EXPECT_EQ(AllTexts(*engine, table, record), expected);
    // EngFirst starts again from the first block of the chain.
    EXPECT_EQ(AllTexts(*engine, table, record), expected);
}

TEST_F(TableEngineTest, AnEmptyTableHasNoRowToFetch) {
    OpenWith("# no rows");
    engine->EngFirst(table);
    EXPECT_NE(engine->EngFetch(table, record), kEngOk);
    EXPECT_NE(engine->EngNext(table), kEngOk);
}

TEST_F(TableEngineTest, ClosedTablesAndTheirRecordsAreGone) {
    OpenWith("appointment date=01/05/1995");
    ASSERT_EQ(engine->EngCloseTable(table), kEngOk);
    EXPECT_EQ(engine->EngFetch(table, record), kEngBadHandle);
    EXPECT_EQ(engine->EngNext(table), kEngBadHandle);
    EXPECT_EQ(engine->EngCloseTable(table), kEngBadHandle);
}

// The layout of the table the salvage tests damage: 500 rows of 100 bytes
// in blocks of 3 KiB after a 2 KiB header, 30 rows a block, 17 blocks.
constexpr std::size_t kSalvageHeader = 2048, kSalvageBlock = 3 * 1024, kRowsPerBlock = 30;
constexpr int kSalvageRows = 500, kSalvageBlocks = 17;

std::size_t BlockAt(int block) { return kSalvageHeader + static_cast<std::size_t>(block - 1) * kSalvageBlock; }

// The texts of the 500 rows but those of the blocks named.
std::vector<std::string> RowsWithout(std::vector<int> lostBlocks) {
    std::vector<std::string> texts;
    for (int i = 1; i <= kSalvageRows; ++i) {
        const int block = (i - 1) / static_cast<int>(kRowsPerBlock) + 1;
        if (std::find(lostBlocks.begin(), lostBlocks.end(), block) == lostBlocks.end())
            texts.push_back("row " + std::to_string(i));
    }
    return texts;
}

// A table whose data blocks are cut off or damaged opens strictly as no
// table, and salvaging with the rows of the blocks that can be read, in
// chain order, and the count of the blocks lost; a damaged header stays
// refused either way.
TEST_F(TableEngineTest, SalvagingOpenReadsTheBlocksThatHold) {
    std::string rows;
    for (int i = 1; i <= kSalvageRows; ++i)
        rows += "appointment date=01/05/1995 text=\"row " + std::to_string(i) + "\"\n";
    v2gen::WriteTableFromText(rows, db);
    const std::string good = FileText(db);
    ASSERT_EQ(good.size(), BlockAt(kSalvageBlocks + 1));
    ASSERT_EQ(static_cast<unsigned char>(good[5]), 3);  // blocks of 3 KiB
    // A block's head with one of its words (0 link, 2 back link, 4 size) set.
    auto withHead = [&](int block, std::size_t word, std::uint16_t value, std::string bytes) {
        return WithWord(std::move(bytes), BlockAt(block) + word, value);
    };
    std::string garbled = good;
    std::fill_n(garbled.begin() + static_cast<std::ptrdiff_t>(BlockAt(6)), 6, '\xFF');
    std::string twoGarbled = garbled;
    std::fill_n(twoGarbled.begin() + static_cast<std::ptrdiff_t>(BlockAt(7)), 6, '\xA5');
    std::string wrongType = good;
    wrongType[4] = 1;
    // The last block holds 20 rows: 2006 of its 3072 bytes.
    const std::size_t lastRowsEnd = BlockAt(kSalvageBlocks) + 6 + 20 * 100;
    struct Case {
        const char* what;
        std::string bytes;
        EngResult strict, salvaged;
        std::uint16_t lost;
        std::vector<int> lostBlocks;
    };
    const Case cases[] = {
        {"intact", good, kEngOk, kEngOk, 0, {}},
        // Two thirds of the file end inside block 12.
        {"cut to two thirds", good.substr(0, good.size() * 2 / 3), kEngNotATable, kEngOk, 6, {12, 13, 14, 15, 16, 17}},
        {"cut after the last row", good.substr(0, lastRowsEnd), kEngNotATable, kEngOk, 0, {}},
        {"cut inside the last row", good.substr(0, lastRowsEnd - 1), kEngNotATable, kEngOk, 1, {17}},
        {"cut after the header",
         good.substr(0, kSalvageHeader),
         kEngNotATable,
         kEngOk,
         17,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
        {"head of block 6 garbage", garbled, kEngNotATable, kEngOk, 1, {6}},
        {"heads of blocks 6 and 7 garbage", twoGarbled, kEngNotATable, kEngOk, 2, {6, 7}},
        {"block 6 holds no whole rows", withHead(6, 4, 2901, good), kEngNotATable, kEngOk, 1, {6}},
        {"block 6 links past the file's blocks", withHead(6, 0, 40, good), kEngNotATable, kEngOk, 1, {6}},
        // The strict check does not look at back links, and what it accepts
        // is read as it is.
        {"block 6's back link past the file's blocks", withHead(6, 2, 40, good), kEngOk, kEngOk, 0, {}},
        // A link that loops loses no row: the block that names block 6 as
        // its predecessor carries the chain on.
        {"block 6 links back to block 2", withHead(6, 0, 2, good), kEngNotATable, kEngOk, 0, {}},
        {"last block links to the first", withHead(kSalvageBlocks, 0, 1, good), kEngNotATable, kEngOk, 0, {}},
        {"cut inside the header", good.substr(0, 300), kEngNotATable, kEngNotATable, 0, {}},
        {"header says index file", wrongType, kEngNotATable, kEngNotATable, 0, {}},
        {"plain text", "This is no table, only a letter to the bank.\n", kEngNotATable, kEngNotATable, 0, {}},
    };
    for (const Case& c : cases) {
        WriteBytes(db, c.bytes);
        EXPECT_EQ(Open(db), c.strict) << c.what;
        if (c.strict == kEngOk) engine->EngCloseTable(table);
        std::uint16_t lost = 99;
        ASSERT_EQ(engine->EngOpenTableSalvaging(db, table, lost), c.salvaged) << c.what;
        EXPECT_EQ(lost, c.lost) << c.what;
        if (c.salvaged != kEngOk) {
            EXPECT_EQ(table, 0) << c.what;
            continue;
        }
        ASSERT_EQ(engine->EngOpenRecord(table, record), kEngOk);
        EXPECT_EQ(AllTexts(*engine, table, record), RowsWithout(c.lostBlocks)) << c.what;
        engine->EngCloseTable(table);
    }
}

}  // namespace
}  // namespace ovw
