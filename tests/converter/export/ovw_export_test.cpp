// A DOS calendar converted with its code page into the Windows edition's
// files and exported from those: the occurrences, texts, notes and to-dos of
// the conversion's table, read back by libical and the Python parser.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/text.h"
#include "converter/export/ics_export.h"
#include "converter/export/ics_file_sink.h"
#include "converter/ovwfile/target_writer.h"
#include "converter/readers/ovw/ovw_decoder.h"
#include "converter/support/clock.h"
#include "converter/support/codepage.h"
#include "tests/converter/export/export_fixture.h"
#include "tests/converter/readers/ovw/ovw_items.h"
#include "tests/support/capture_sink.h"

namespace ovw::test {
namespace {

class OvwExportTest : public ::testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override { SetFixedToday({1996, 7, 4}); }
    void TearDown() override { ClearFixedToday(); }
    TempDir dir_;
    CaptureSink sink_;
};

// "summary|priority" of the to-dos, sorted.
std::vector<std::string> SummaryAndPriority(const std::vector<std::string>& todoLines) {
    std::vector<std::string> out;
    for (const std::string& l : todoLines) out.push_back(l.substr(0, l.find('|', l.find('|') + 1)));
    std::sort(out.begin(), out.end());
    return out;
}

TEST_P(OvwExportTest, AConvertedCalendarExportsWhatTheConversionGave) {
    const std::string source = GetParam().make(dir_);
    const struct {
        const char* from;
        const char* to;
    } ranges[] = {{"01/01/1995", "12/31/1996"}, {"08/10/1995", "09/30/1995"}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(std::string(GetParam().name) + " " + r.from + " to " + r.to);
        TablePtr table = GetParam().reader(source, ParseRange(r.from, r.to), sink_);
        ASSERT_TRUE(table);
        // The appointments the calendar file can hold: a taken or covered
        // slot drops the later one.
        TApptTable held;
        TableFiller filler(held);
        for (int n : WrittenEntries(*table)) {
            TApptEntry e = table->entry(n);
            e.Note = e.Note == NoNote ? NoNote : held.addNote(table->noteText(e.Note));
            filler.add(e);
        }
        held.setCount(static_cast<std::uint16_t>(filler.entries()));
        const std::vector<std::string> expected = TableLines(held);
        ASSERT_FALSE(expected.empty());
        // The RFC 5545 priorities of the DOS editions' 0, 1 and 2.
        std::vector<std::string> toDos;
        for (int i = 1; i <= table->Count(); ++i) {
            TApptEntry e = table->entry(i);
            static const char* const kPriority[] = {"1", "5", "9"};
            if (e.Kind & kfToDo)
                toDos.push_back(TrimBlanks(e.Text) + "|" + kPriority[UnpackDateTime(e.DateTime).second / 2]);
        }
        std::sort(toDos.begin(), toDos.end());

        // What `convert --codepage 437` writes.
        table->translateTexts(*DosToWindows1252(DosCodePage::Cp437));
        const std::string calendar = dir_.file(std::string(r.from).substr(0, 2) + "EVEN.OVW");
        WriteTargetCalendar(calendar, *table, sink_);

        const std::string ics = calendar + ".ics";
        ExportOptions options;
        options.edition = Edition::Ovw;
        options.codePage = 1252;
        options.stamp = "19960704T000000Z";
        {
            IcsFileSink out(ics);
            ExportCalendar(&DecodeOvwCalendar, calendar, options, out, sink_);
        }
        EXPECT_EQ(LibicalLines(ics, IsoOf(r.from), IsoOf(r.to)), expected);
        EXPECT_EQ(PythonLines(ics, IsoOf(r.from), IsoOf(r.to)), expected);
        EXPECT_EQ(SummaryAndPriority(PythonToDos(ics)), toDos);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, OvwExportTest, ::testing::ValuesIn(FormatCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ovw::test
