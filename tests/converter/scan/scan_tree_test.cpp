// ovconv scan over generated rescue trees: calendars of every edition among
// unrelated files, under names of any case, two of one name, a cut table
// and a missing note. The tree's own record says what the scan must list;
// the export of each calendar is the record's measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <sstream>

#include "tests/converter/scan/json_value.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tools/rescuetree/rescue_tree.h"

namespace ovw::rescue {

// Failures show a calendar whole.
void PrintTo(const ExpectedCalendar& c, std::ostream* out) {
    *out << c.path << " " << NamesOf(c.edition).scanWord << " appointments=" << c.appointments
         << " repeating=" << c.repeating << " todos=" << c.toDos << " first=" << IsoDay(c.first)
         << " last=" << IsoDay(c.last) << " notes=" << c.notes << " missing=" << c.missingNotes
         << (c.damaged ? " damaged" : "");
}

}  // namespace ovw::rescue

namespace ovw::test {
namespace {

using rescue::ExpectedCalendar;
using rescue::RescueTree;

// The small tree of the tests: every kind of calendar and of decoy, once
// or twice.
constexpr int kFiles = 30;
constexpr int kCalendars = 12;
constexpr std::uint32_t kSeeds[] = {1, 7, 1995};

// A day as the scan writes it; a text that is no such day gives a day no
// calendar has.
RangeDay DayOfIso(const std::string& text) {
    int year = 0, month = 0, day = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &end) != 3) return -1;
    return RangeDayOfDate(day, month, year);
}

std::optional<Edition> EditionOfWord(const std::string& word) {
    for (Edition e : {Edition::Classic, Edition::Plus, Edition::V2, Edition::Ovw, Edition::OvwToDo})
        if (NamesOf(e).scanWord == word) return e;
    return std::nullopt;
}

struct Listed {
    ExpectedCalendar calendar;
    std::vector<std::string> warnings;
};

Listed ListedOf(const JsonValue& v) {
    Listed l;
    ExpectedCalendar& c = l.calendar;
    c.path = v["path"].asString();
    const std::optional<Edition> edition = EditionOfWord(v["edition"].asString());
    if (!edition) throw JsonError("unknown edition " + v["edition"].asString());
    c.edition = *edition;
    c.appointments = v["appointments"].asLong();
    c.repeating = v["repeating"].asLong();
    c.toDos = v["todos"].asLong();
    c.first = v["first"].isNull() ? kNoRangeDay : DayOfIso(v["first"].asString());
    c.last = v["last"].isNull() ? kNoRangeDay : DayOfIso(v["last"].asString());
    c.notes = v["notes"].asLong();
    c.missingNotes = v["missing_notes"].asLong();
    c.damaged = v["damaged"].asBool();
    for (const JsonValue& w : v["warnings"].asArray()) l.warnings.push_back(w.asString());
    return l;
}

// The scan's JSON as calendars sorted by path; a fault of the JSON fails
// the test.
std::vector<Listed> ListedIn(const std::string& json) {
    std::vector<Listed> listed;
    try {
        const JsonValue doc = ParseJson(json);
        for (const JsonValue& v : doc["calendars"].asArray()) listed.push_back(ListedOf(v));
    } catch (const JsonError& e) {
        ADD_FAILURE() << "the scan's JSON: " << e.what() << "\n" << json;
    }
    std::sort(listed.begin(), listed.end(),
              [](const Listed& a, const Listed& b) { return a.calendar.path < b.calendar.path; });
    return listed;
}

std::vector<ExpectedCalendar> CalendarsOf(const std::vector<Listed>& listed) {
    std::vector<ExpectedCalendar> out;
    for (const Listed& l : listed) out.push_back(l.calendar);
    return out;
}

bool NamesNoteFile(const std::vector<std::string>& warnings, std::string_view name) {
    return std::any_of(warnings.begin(), warnings.end(), [&](const std::string& w) {
        std::string folded = w;
        for (char& ch : folded)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        return folded.find(name) != std::string::npos;
    });
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

class ScanTreeTest : public ::testing::Test {
protected:
    RescueTree MakeTree(std::uint32_t seed, const std::string& name = "tree") {
        rescue::TreeShape shape;
        shape.seed = seed;
        shape.files = kFiles;
        shape.calendars = kCalendars;
        return rescue::WriteRescueTree(dir_.file(name), shape);
    }
    RunResult Scan(const std::string& args) { return RunInFolder(dir_, Quoted(OVCONV_PATH) + " scan " + args); }
    RunResult Export(const std::string& path) {
        return RunInFolder(dir_, Quoted(OVCONV_PATH) + " export " + Quoted(path) + " -");
    }
    std::string root() const { return dir_.file("tree"); }

    TempDir dir_;
};

// Every calendar of the tree, and nothing else, with the counts, days and
// notes its export writes; the cut table as damaged, the missing note
// named in the warnings.
TEST_F(ScanTreeTest, JsonListsEveryCalendarOfTheTreeAsTheRecordHasIt) {
    for (std::uint32_t seed : kSeeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::filesystem::remove_all(root());
        const RescueTree tree = MakeTree(seed);
        const RunResult r = Scan("--recursive --json " + Quoted(root()));
        ASSERT_EQ(r.exit, 0) << r.err;
        const std::vector<Listed> listed = ListedIn(r.out);
        EXPECT_EQ(CalendarsOf(listed), tree.calendars);
        for (const Listed& l : listed) {
            SCOPED_TRACE(l.calendar.path);
            if (l.calendar.damaged) {
                EXPECT_FALSE(l.warnings.empty());
            }
            if (l.calendar.missingNotes > 0) {
                EXPECT_TRUE(NamesNoteFile(l.warnings, ".TPN"));
            }
            if (l.calendar.path.ends_with("/old/MISSING.DB")) {
                EXPECT_TRUE(NamesNoteFile(l.warnings, "GONE.TPN"));
            }
        }
    }
}

// The table names each calendar once, at the start of its line, and no
// other file: every other line is the header or an indented warning.
TEST_F(ScanTreeTest, TableListsEveryCalendarOnceAndNoOtherFile) {
    const RescueTree tree = MakeTree(kSeeds[0]);
    const RunResult r = Scan("--recursive " + Quoted(root()));
    ASSERT_EQ(r.exit, 0) << r.err;
    std::map<std::string, int> lines;
    for (const ExpectedCalendar& c : tree.calendars) lines[c.path] = 0;
    std::istringstream in(r.out);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_TRUE(line.starts_with("PATH ")) << line;
    while (std::getline(in, line)) {
        if (line.starts_with(" ")) continue;
        const std::string path = line.substr(0, line.find(' '));
        auto found = lines.find(path);
        if (found == lines.end()) {
            ADD_FAILURE() << "a line of no calendar: " << line;
            continue;
        }
        ++found->second;
    }
    for (const auto& [path, count] : lines) EXPECT_EQ(count, 1) << path;
    for (const std::string& decoy : tree.decoys) EXPECT_EQ(r.out.find(decoy), std::string::npos) << decoy;
}

// Without --recursive a folder gives its own calendars only; files named
// on the command line are listed under the names given, and one that is
// no calendar is passed over.
TEST_F(ScanTreeTest, FoldersAreSearchedToEveryDepthOnlyWhenAsked) {
    const RescueTree tree = MakeTree(kSeeds[1]);
    auto inRoot = [&](const ExpectedCalendar& c) { return c.path.find('/', root().size() + 1) == std::string::npos; };
    std::vector<ExpectedCalendar> own;
    std::copy_if(tree.calendars.begin(), tree.calendars.end(), std::back_inserter(own), inRoot);
    ASSERT_LT(own.size(), tree.calendars.size());

    const RunResult folder = Scan("--json " + Quoted(root()));
    ASSERT_EQ(folder.exit, 0) << folder.err;
    EXPECT_EQ(CalendarsOf(ListedIn(folder.out)), own);

    // The same files, named one by one, with a file that is no calendar.
    std::string args = "--json " + Quoted(tree.decoys.front());
    for (const ExpectedCalendar& c : own) args += " " + Quoted(c.path);
    const RunResult files = Scan(args);
    ASSERT_EQ(files.exit, 0) << files.err;
    EXPECT_EQ(CalendarsOf(ListedIn(files.out)), own);
}

// ---- The record against the export, which the scan's counts stand for ----

// A day of the iCalendar text: its first eight digits.
RangeDay DayOfIcs(std::string_view value) {
    int year = 0, month = 0, day = 0;
    if (std::sscanf(std::string(value.substr(0, 8)).c_str(), "%4d%2d%2d", &year, &month, &day) != 3) return -1;
    return RangeDayOfDate(day, month, year);
}

// What an export wrote, counted from its text: events with and without a
// rule, to-dos, the items with a description, and the days of DTSTART,
// DUE and UNTIL.
ExpectedCalendar CountsOfExport(const std::string& ics) {
    ExpectedCalendar c;
    std::string unfolded;
    for (std::size_t i = 0; i < ics.size(); ++i) {
        if (ics.compare(i, 3, "\r\n ") == 0) i += 2;
        else unfolded += ics[i];
    }
    std::istringstream in(unfolded);
    std::string line;
    bool rule = false, described = false;
    auto day = [&](RangeDay d) {
        if (d == kNoRangeDay) return;
        if (c.first == kNoRangeDay || d < c.first) c.first = d;
        if (c.last == kNoRangeDay || d > c.last) c.last = d;
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(':');
        const std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        if (line == "BEGIN:VEVENT" || line == "BEGIN:VTODO") rule = described = false;
        else if (line.starts_with("RRULE")) rule = true;
        else if (line.starts_with("DESCRIPTION")) described = true;
        else if (line.starts_with("DTSTART") || line.starts_with("DUE")) day(DayOfIcs(value));
        if (line.starts_with("RRULE") && line.find("UNTIL=") != std::string::npos)
            day(DayOfIcs(line.substr(line.find("UNTIL=") + 6)));
        if (line == "END:VEVENT") ++(rule ? c.repeating : c.appointments);
        if (line == "END:VTODO") ++c.toDos;
        if ((line == "END:VEVENT" || line == "END:VTODO") && described) ++c.notes;
    }
    return c;
}

// The generator knows what each of its calendars exports to; a record that
// strayed from the export would make every scan test wrong with it.
TEST_F(ScanTreeTest, RecordHoldsWhatTheExportOfEachCalendarWrites) {
    const RescueTree tree = MakeTree(kSeeds[2]);
    for (const ExpectedCalendar& c : tree.calendars) {
        SCOPED_TRACE(c.path);
        const RunResult r = Export(c.path);
        ExpectedCalendar wrote = CountsOfExport(r.out);
        ASSERT_GT(wrote.appointments + wrote.repeating + wrote.toDos, 0) << r.err;
        // What the export text does not show: the calendar's name and
        // edition, and its missing notes and damage, which go to the
        // status lines.
        wrote.path = c.path;
        wrote.edition = c.edition;
        wrote.missingNotes = c.missingNotes;
        wrote.damaged = c.damaged;
        EXPECT_EQ(wrote, c);
    }
}

// A seed gives one tree: the benchmark times the same input every run.
TEST_F(ScanTreeTest, SeedGivesTheSameTreeEveryTime) {
    auto relative = [&](const RescueTree& tree, const std::string& root) {
        std::string json = rescue::RecordJson(tree);
        for (std::size_t at; (at = json.find(root + "/")) != std::string::npos;) json.erase(at, root.size());
        return json;
    };
    const std::string once = relative(MakeTree(kSeeds[0], "a"), dir_.file("a"));
    EXPECT_EQ(relative(MakeTree(kSeeds[0], "b"), dir_.file("b")), once);
    EXPECT_NE(relative(MakeTree(kSeeds[1], "c"), dir_.file("c")), once);
}

// ---- The test's JSON reader: it must not take text the scan gets wrong ----

TEST(JsonValueTest, ReadsJsonAndRefusesWhatIsNot) {
    const JsonValue v = ParseJson(R"( {"a": [1, -2.5e1, true, null], "b\u00e9\ud83d\ude00": "x\"\\\/\n"} )");
    EXPECT_EQ(v["a"].asArray().size(), 4u);
    EXPECT_EQ(v["a"].asArray()[1].number, -25.0);
    EXPECT_TRUE(v["a"].asArray()[3].isNull());
    EXPECT_EQ(v.members[1].first, "b\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(v["b\xC3\xA9\xF0\x9F\x98\x80"].asString(), "x\"\\/\n");
    const char* const kNotJson[] = {
        "",   "{",   "[1,]",  "{\"a\" 1}",   "{\"a\": 1,}", "\"tab\there\"", "\"\\x\"", "01",
        "1.", "tru", "[1] 2", "\"\\ud83d\"", "{'a': 1}",    "\"open",        "-",       "[1 2]",
    };
    for (const char* text : kNotJson) EXPECT_THROW(ParseJson(text), JsonError) << text;
}

}  // namespace
}  // namespace ovw::test
