// A 2.0 table whose data blocks are cut off or damaged: the export's decode
// gives the rows of the blocks that hold, after one warning naming how many
// were lost; the conversion refuses the table as it always did, and a header
// that cannot be read stays an error for both.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "converter/readers/v2/v2_decoder.h"
#include "tests/converter/readers/v2/v2_fixture.h"
#include "tests/support/program_run.h"

namespace ovw::test {
namespace {

// The table make-v2-table writes of 500 rows: a 2 KiB header, then 17
// blocks of 3 KiB, each a 6-byte head and up to 30 rows of 100 bytes.
constexpr int kRows = 500;
constexpr int kBlocks = 17;
constexpr std::size_t kHeaderSize = 2048, kBlockSize = 3 * 1024, kBlockHead = 6, kRowSize = 100;
constexpr int kRowsPerBlock = 30;

std::size_t BlockAt(int block) { return kHeaderSize + static_cast<std::size_t>(block - 1) * kBlockSize; }

// "row 1" to "row 500", but the rows of the blocks named.
std::vector<std::string> RowsWithout(const std::vector<int>& lostBlocks) {
    std::vector<std::string> texts;
    for (int i = 1; i <= kRows; ++i)
        if (std::find(lostBlocks.begin(), lostBlocks.end(), (i - 1) / kRowsPerBlock + 1) == lostBlocks.end())
            texts.push_back("row " + std::to_string(i));
    return texts;
}

// The texts of the appointments a decode hands on, in their order.
class AppointmentTexts : public cal::CalendarVisitor {
public:
    void appointment(const cal::Appointment& a) override { texts.emplace_back(a.text); }
    void repeating(const cal::RepeatingAppointment& r) override { texts.emplace_back(r.appointment.text); }
    void toDo(const cal::ToDo& t) override { texts.emplace_back(t.text); }
    std::vector<std::string> texts;
};

const std::vector<std::string> kCutHeaderLines = {">>> Error: 3 Opening OV2 Appointment File - ",
                                                  "    3: not a table of this format", "  *** ERROR! - OVCONV2 Aborted",
                                                  ""};

std::string LostLine(int blocks) {
    return "  *** Warning: " + std::to_string(blocks) + " Data Block(s) of CAL.DB are Damaged or Missing; " +
           "their Rows are Lost";
}

class DamagedTable : public V2Calendar {
protected:
    void SetUp() override {
        V2Calendar::SetUp();
        std::string rows;
        for (int i = 1; i <= kRows; ++i)
            rows += "appointment date=03/15/1995 time=09:00 minutes=30 text=\"row " + std::to_string(i) + "\"\n";
        Write(rows);
        whole = ReadWhole(db);
        ASSERT_EQ(whole.size(), BlockAt(kBlocks + 1));
    }

    void Damage(const std::string& bytes) {
        WriteWhole(db, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }

    std::vector<std::string> Export() {
        sink = CaptureSink {};
        AppointmentTexts texts;
        DecodeV2Calendar(db, texts, sink);
        return texts.texts;
    }

    // Two thirds of the file, which end inside a block; the blocks before
    // it are whole.
    std::string TwoThirds() const { return whole.substr(0, whole.size() * 2 / 3); }
    static int WholeBlocksOf(const std::string& cut) {
        const std::size_t rest = (cut.size() - kHeaderSize) % kBlockSize;
        EXPECT_LT(rest, kBlockHead + kRowsPerBlock * kRowSize) << "the cut block holds all its rows";
        return static_cast<int>((cut.size() - kHeaderSize) / kBlockSize);
    }

    std::string whole;
};

TEST_F(DamagedTable, TheExportGivesTheRowsOfTheBlocksThatHold) {
    const std::string cut = TwoThirds();
    const int wholeBlocks = WholeBlocksOf(cut);
    std::vector<int> cutOff;
    for (int b = wholeBlocks + 1; b <= kBlocks; ++b) cutOff.push_back(b);
    // A block in the middle whose head (link, back link, size) is noise.
    std::string garbled = whole;
    std::fill_n(garbled.begin() + static_cast<std::ptrdiff_t>(BlockAt(6)), kBlockHead, '\xFF');
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<int> lostBlocks;
        std::size_t rows;  // what the intact blocks hold
    };
    const Case cases[] = {
        {"intact", whole, {}, kRows},
        {"cut to two thirds", cut, cutOff, static_cast<std::size_t>(wholeBlocks * kRowsPerBlock)},
        {"head of block 6 garbage", garbled, {6}, kRows - kRowsPerBlock},
    };
    for (const Case& c : cases) {
        Damage(c.bytes);
        const std::vector<std::string> texts = Export();
        EXPECT_EQ(texts.size(), c.rows) << c.what;
        EXPECT_EQ(texts, RowsWithout(c.lostBlocks)) << c.what;
        std::vector<std::string> lines;
        if (!c.lostBlocks.empty()) lines.push_back(LostLine(static_cast<int>(c.lostBlocks.size())));
        EXPECT_EQ(sink.lines(), lines) << c.what;
    }
}

TEST_F(DamagedTable, AHeaderCutShortStaysAnError) {
    Damage(whole.substr(0, 300));
    EXPECT_EQ(Export(), std::vector<std::string> {});
    std::vector<std::string> expected = kCutHeaderLines;
    expected[0] += db;
    EXPECT_EQ(sink.lines(), expected);
}

// The conversion's reading is strict: the cut table is no table to it, with
// the lines it always wrote, and no warning of lost blocks.
TEST_F(DamagedTable, TheConversionOfACutTableKeepsItsError) {
    Damage(TwoThirds());
    TablePtr table = Read();
    EXPECT_EQ(table->Count(), 0);
    std::vector<std::string> expected = kCutHeaderLines;
    expected[0] += db;
    expected.insert(expected.end(), {"OVWCnvt 1.00: Orvella DOS 2.x to Orvella Windows Calendar Conversion Utility",
                                     "OVWCnvt 1.00: CALendar Appointments being read ....",
                                     "OVWCnvt 1.00: CALendar Appointments being sorted ...."});
    EXPECT_EQ(sink.lines(), expected);
}

// The command line: the export writes what the intact blocks hold and ends
// as a whole export does; the conversion writes nothing and fails.
TEST_F(DamagedTable, OvconvExportsACutTableAndDoesNotConvertIt) {
    const std::string cut = TwoThirds();
    Damage(cut);
    const std::string ovconv = std::string("'") + OVCONV_PATH + "' ";
    RunResult exported = RunInFolder(dir, ovconv + "export --type v2 --today 07/04/1996 CAL.DB CAL.ics");
    EXPECT_EQ(exported.exit, 0) << exported.err;
    EXPECT_NE(exported.err.find(LostLine(kBlocks - WholeBlocksOf(cut)) + "\n"), std::string::npos) << exported.err;
    const std::string ics = ReadWhole(dir.file("CAL.ics"));
    std::size_t events = 0;
    for (std::size_t at = ics.find("BEGIN:VEVENT"); at != std::string::npos; at = ics.find("BEGIN:VEVENT", at + 1))
        ++events;
    EXPECT_EQ(events, static_cast<std::size_t>(WholeBlocksOf(cut) * kRowsPerBlock));

    RunResult converted = RunInFolder(dir, ovconv + "convert --type v2 -y CAL.DB CAL.OVW");
    EXPECT_EQ(converted.exit, 1) << converted.err;
    const std::string shown = converted.out + converted.err;
    EXPECT_NE(shown.find(">>> Error: 3 Opening OV2 Appointment File - CAL.DB"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Data Block(s)"), std::string::npos) << shown;
    EXPECT_EQ(ReadWhole(dir.file("CAL.OVW")), "");
}

}  // namespace
}  // namespace ovw::test
