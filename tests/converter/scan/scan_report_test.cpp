// The scan's two forms of odd names: JSON that any reader takes, and a table
// that puts no control character on a terminal.
#include <gtest/gtest.h>

#include "converter/scan/calendar_scan.h"
#include "tests/converter/scan/json_value.h"

namespace ovw::test {
namespace {

ScannedCalendar Named(std::string path) {
    ScannedCalendar c;
    c.path = std::move(path);
    c.edition = Edition::V2;
    c.warnings = {"Note File \x8E\x84.TPN is missing"};
    return c;
}

TEST(ScanReport, OddNamesGiveValidJsonAndASafeTable) {
    struct Case {
        std::string path;
        std::string json;   // the path's JSON string as printed
        std::string shown;  // its form in the table
    };
    const Case cases[] = {
        {"plain/CAL.APP", "\"plain/CAL.APP\"", "plain/CAL.APP"},
        {"say \"hi\"\\CAL.APP", "\"say \\\"hi\\\"\\\\CAL.APP\"", "say \"hi\"\\CAL.APP"},
        {"tab\there", "\"tab\\u0009here\"", "tab?here"},
        {"bell\x07\x1b[2J", "\"bell\\u0007\\u001b[2J\"", "bell??[2J"},
        // A C1 control, NEL, as UTF-8.
        {"nel\xC2\x85", "\"nel\\u0085\"", "nel?"},
        // A DOS code page byte, an overlong slash, a cut sequence, a
        // surrogate: none is UTF-8.
        {"caf\xE9.APP", "\"caf\xEF\xBF\xBD.APP\"", "caf\xEF\xBF\xBD.APP"},
        {"over\xC0\xAF", "\"over\xEF\xBF\xBD\xEF\xBF\xBD\"", "over\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"cut\xE2\x82", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\"", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"sur\xED\xA0\x80", "\"sur\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", "sur\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x85", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x85\"",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x85"},
    };
    for (const Case& c : cases) {
        const std::string json = ScanJson({Named(c.path)});
        EXPECT_NE(json.find("{\"path\": " + c.json + ","), std::string::npos) << c.path << "\n" << json;
        const JsonValue parsed = ParseJson(json);
        const JsonValue& found = parsed["calendars"].asArray().at(0);
        EXPECT_EQ(found["edition"].asString(), "v2");
        EXPECT_TRUE(found["first"].isNull());
        EXPECT_EQ(found["warnings"].asArray().at(0).asString(), "Note File \xEF\xBF\xBD\xEF\xBF\xBD.TPN is missing");

        const std::string table = ScanTable({Named(c.path)});
        EXPECT_EQ(table.substr(table.find('\n') + 1, c.shown.size()), c.shown) << c.path;
        for (char ch : table) EXPECT_FALSE((ch > 0 && ch < 0x20 && ch != '\n') || ch == 0x7F) << c.path;
    }
    EXPECT_EQ(ScanJson({}), "{\"calendars\": []}\n");
}

}  // namespace
}  // namespace ovw::test
