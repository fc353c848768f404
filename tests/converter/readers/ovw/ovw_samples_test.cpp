// Each bundled sample goes through its maker and ovconv convert; the .OVW
// (and to-do file) the conversion writes decodes to exactly what the DOS
// source gives, as far as the Windows edition's file can hold it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "converter/readers/ovw/ovw_decoder.h"
#include "converter/run/conversion_run.h"
#include "converter/support/clock.h"
#include "tests/converter/readers/ovw/ovw_items.h"
#include "tests/support/capture_sink.h"
#include "tests/support/temp_dir.h"

namespace ovw {
namespace {

struct Sample {
    const char* description;  // under samples/
    const char* maker;
    Edition type;
    const char* typeName;
    const char* source;
    // The 2.0 sample's "Team meeting" of 01/09/1996 starts inside the
    // "Budget review" before it: the run says so and ends with 4.
    int exit = 0;
};

int Shell(const std::string& command) { return std::system(command.c_str()); }

TEST(OvwSamples, EachConvertedSampleDecodesToWhatItsSourceHolds) {
    const Sample samples[] = {
        {"classic/workdays.txt", MAKE_CLASSIC_PATH, Edition::Classic, "classic", "workdays.APP"},
        {"plus/family.txt", MAKE_PLUS_PATH, Edition::Plus, "plus", "family.APP"},
        {"v2/officeplan.txt", MAKE_V2_TABLE_PATH, Edition::V2, "v2", "officeplan.DB", 4},
    };
    for (const Sample& s : samples) {
        test::TempDir dir;
        const std::string source = dir.file(s.source), target = dir.file("SAMPEVEN.OVW");
        ASSERT_EQ(Shell(std::string("'") + s.maker + "' '" + SAMPLES_DIR + "/" + s.description + "' '" + source + "'"),
                  0)
            << s.description;
        const int status = Shell(std::string("'") + OVCONV_PATH + "' convert --type " + s.typeName +
                                 " --today 07/04/1996 '" + source + "' '" + target + "' </dev/null >/dev/null 2>&1");
        ASSERT_TRUE(WIFEXITED(status)) << s.description;
        ASSERT_EQ(WEXITSTATUS(status), s.exit) << s.description;

        SetFixedToday({1996, 7, 4});
        test::CaptureSink readerLines;
        TablePtr table = ReaderFor(s.type)(source, ParseRange("01/01/1990", "12/31/1999"), readerLines);
        ClearFixedToday();
        ASSERT_TRUE(table) << s.description;

        test::Collector decoded;
        test::CaptureSink warnings;
        DecodeOvwCalendar(target, decoded, warnings);
        EXPECT_EQ(warnings.text(), "") << s.description;
        const std::vector<test::Item> expected = test::WrittenItems(*table);
        ASSERT_FALSE(expected.empty()) << s.description;
        EXPECT_EQ(decoded.items.size(), expected.size()) << s.description;
        for (std::size_t i = 0; i < std::min(decoded.items.size(), expected.size()); ++i)
            EXPECT_EQ(decoded.items[i], expected[i]) << s.description << " item " << i;
    }
}

}  // namespace
}  // namespace ovw
