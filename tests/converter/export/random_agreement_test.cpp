// Calendars nobody wrote by hand: on random OV+ calendars and 2.0 tables,
// the occurrences of the export in a range, as the Python parser and libical
// expand them, are the entries the conversion's table fill makes for that
// range, with floating times and in a time zone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "converter/export/export_text.h"
#include "converter/export/ics_export.h"
#include "converter/export/ics_file_sink.h"
#include "converter/readers/plus/plus_reader.h"
#include "converter/readers/v2/v2_reader.h"
#include "converter/support/clock.h"
#include "tests/converter/export/export_fixture.h"
#include "tests/support/capture_sink.h"
#include "tools/plusgen/plus_file.h"
#include "tools/v2gen/v2_table_file.h"

namespace ovw::test {
namespace {

constexpr int kCalendars = 12;

struct RandomCase {
    const char* name;
    Edition edition;
    ReaderFunction reader;
    const char* script;  // the edition as random-descriptions.py names it
    const char* extension;
    int seed;
    const char* zone;  // empty: floating times
};

const RandomCase kCases[] = {
    {"PlusFloating", Edition::Plus, &ReadPlusCalendar, "plus", ".APP", 1995, ""},
    {"PlusBerlin", Edition::Plus, &ReadPlusCalendar, "plus", ".APP", 1995, "Europe/Berlin"},
    {"V2Floating", Edition::V2, &ReadV2Calendar, "v2", ".DB", 1996, ""},
    {"V2Berlin", Edition::V2, &ReadV2Calendar, "v2", ".DB", 1996, "Europe/Berlin"},
};

void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }

std::string DescriptionScript() {
    // OCCURRENCES_SCRIPT lies in <repo>/tests/converter/export.
    const std::filesystem::path here = std::filesystem::path(OCCURRENCES_SCRIPT).parent_path();
    return (here.parent_path().parent_path().parent_path() / "scripts" / "random-descriptions.py").string();
}

std::string Us(int month, int day, int year) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", month, day, year);
    return text;
}

struct Range {
    std::string from, to;  // mm/dd/yyyy
};

// Two years, and inside them a stretch from the 10th of one month to the
// 20th of the next, which cuts through the cycles of the monthly rules; both
// move with the calendar's number so that every year is met.
std::vector<Range> RangesOf(int n) {
    const int year = 1990 + (2 * n) % 9;
    const int month = 1 + (5 * n) % 11;
    return {{Us(1, 1, year), Us(12, 31, year + 1)}, {Us(month, 10, year + n % 2), Us(month + 1, 20, year + n % 2)}};
}

// A line of TableLines or of the engines, taken apart.
struct Entry {
    std::string day, time, text, note;  // time: "hh:mm" or "all-day"
};

Entry EntryOf(const std::string& line) {
    const std::size_t bar = line.find('|'), second = line.find('|', bar + 1);
    return {line.substr(0, 10), line.substr(11, bar - 11), line.substr(bar + 1, second - bar - 1),
            line.substr(second + 1)};
}

// Where the export and the conversion mean to differ, as far as a
// calendar's description and the conversion's run of a range tell.
struct Allowances {
    // OV+ days with a note but no day text: the export makes the note an
    // all-day event, the conversion files nothing, as the DOS program did.
    std::set<std::string> daysOfANoteAlone;
    // Texts of 2.0 repeating rows with the time "   -1": all-day events in
    // the export, but the conversion's table has no untimed repeat and
    // files them at 00:00.
    std::set<std::string> untimedRuleTexts;
    // The first missing 2.0 note file ends the conversion's note reading
    // for the rest of the run; the export still reads every note there is.
    bool notesDiscontinued = false;
};

Allowances AllowancesOf(Edition edition, const std::string& description) {
    Allowances a;
    std::istringstream in(description);
    const TextToUtf8 text(437);
    std::string untitled;  // the OV+ day being read, when it has no text
    for (std::string line; std::getline(in, line);) {
        if (edition == Edition::Plus) {
            if (!line.starts_with("  "))
                untitled = line.starts_with("day ") && line.substr(14) == " -" ? line.substr(4, 10) : "";
            else if (line.starts_with("  note ") && !untitled.empty()) a.daysOfANoteAlone.insert(untitled);
        } else if (line.starts_with("repeat ") && line.find(" time=untimed ") != std::string::npos) {
            const std::size_t from = line.find(" text=\"") + 7;
            a.untimedRuleTexts.insert(text.convert(line.substr(from, line.find('"', from) - from)));
        }
    }
    return a;
}

// The conversion's entry and the export's occurrence that stand for one
// another where they mean to differ.
bool Counterparts(const Entry& table, const Entry& ics, const Allowances& a) {
    // An empty text (such as an OV+ rule's with an end time whose one word
    // is read as its time word) has the SUMMARY "(no text)": clients drop a
    // component without one.
    const bool text = table.text == ics.text || (table.text.empty() && ics.text == "(no text)");
    if (table.day != ics.day || !text) return false;
    const bool time = table.time == ics.time ||
                      (table.time == "00:00" && ics.time == "all-day" && a.untimedRuleTexts.count(table.text));
    const bool note = table.note == ics.note || (a.notesDiscontinued && table.note.empty());
    return time && note;
}

bool NoteAloneEvent(const Entry& ics, const Allowances& a) {
    return ics.time == "all-day" && a.daysOfANoteAlone.count(ics.day) &&
           ics.text == ics.note.substr(0, ics.note.find("\\n"));
}

// What differs beyond the allowances, as lines for a failure message; empty
// when nothing does.
std::string Disagreements(const std::vector<std::string>& expected, const std::vector<std::string>& actual,
                          const Allowances& a) {
    std::vector<std::string> missing, extra;
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
    std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    std::erase_if(missing, [&](const std::string& m) {
        auto x = std::find_if(extra.begin(), extra.end(),
                              [&](const std::string& e) { return Counterparts(EntryOf(m), EntryOf(e), a); });
        if (x == extra.end()) return false;
        extra.erase(x);
        return true;
    });
    std::erase_if(extra, [&](const std::string& e) { return NoteAloneEvent(EntryOf(e), a); });
    if (missing.empty() && extra.empty()) return "";
    // A rule gone wrong differs on every day: its first lines tell enough.
    auto listed = [](const char* what, const std::vector<std::string>& lines) {
        std::string out = std::string(what) + ":\n";
        for (std::size_t i = 0; i < lines.size() && i < 20; ++i) out += "  " + lines[i] + "\n";
        if (lines.size() > 20) out += "  and " + std::to_string(lines.size() - 20) + " more\n";
        return out;
    };
    return listed("entries the export lacks", missing) + listed("occurrences the conversion lacks", extra);
}

// The day of the 1990s rules when Berlin's clocks skip from 02:00 to 03:00.
std::string LastSundayOfMarch(int year) {
    using namespace std::chrono;
    const year_month_day d {sys_days(std::chrono::year {year} / March / Sunday[last])};
    char iso[16];
    std::snprintf(iso, sizeof iso, "%04d-03-%02u", year, static_cast<unsigned>(d.day()));
    return iso;
}

class RandomAgreementTest : public ::testing::TestWithParam<RandomCase> {
protected:
    void SetUp() override { SetFixedToday({1996, 7, 4}); }
    void TearDown() override { ClearFixedToday(); }

    std::string Make(int n, const std::string& description) {
        const std::string source = dir_.file("RANDOM" + std::to_string(n) + GetParam().extension);
        if (GetParam().edition == Edition::Plus) {
            std::istringstream in(description);
            WriteWhole(source, samples::EncodePlusFile(samples::ParsePlusDescription(in)));
        } else {
            v2gen::WriteTableFromText(description, source);
        }
        return source;
    }

    void Export(const std::string& source, const std::string& ics) {
        ExportOptions options;
        options.edition = GetParam().edition;
        options.timezone = GetParam().zone;
        options.stamp = "19960704T000000Z";
        CaptureSink sink;
        IcsFileSink out(ics);
        ExportCalendar(DecoderFor(GetParam().edition), source, options, out, sink);
    }

    // RFC 5545 moves an occurrence at a time the clock skips forward by the
    // gap, as libical does; the Python parser keeps its wall time, and so
    // does the conversion. The hour of the gap is read as the hour after it
    // on both sides, so that either reading agrees (ZoneGapExport covers the
    // gap itself). Floating times have no gap. Sorted again after.
    std::vector<std::string> PastTheGap(std::vector<std::string> lines) const {
        if (!std::string(GetParam().zone).empty())
            for (std::string& line : lines)
                if (line.compare(10, 4, " 02:") == 0 &&
                    line.substr(0, 10) == LastSundayOfMarch(std::stoi(line.substr(0, 4))))
                    line[12] = '3';
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    TempDir dir_;
};

TEST_P(RandomAgreementTest, ExportedOccurrencesAreTheConversionsEntries) {
    const RandomCase& c = GetParam();
    const std::string folder = dir_.file("descriptions");
    std::filesystem::create_directories(folder);
    CommandLines("/usr/bin/python3 '" + DescriptionScript() + "' " + c.script + " " + std::to_string(kCalendars) +
                 " '" + folder + "' " + std::to_string(c.seed));

    int ranges = 0, compared = 0;
    for (int n = 0; n < kCalendars; ++n) {
        const std::string description = ReadWhole(folder + "/" + c.script + "-" + std::to_string(n) + ".txt");
        ASSERT_FALSE(description.empty()) << n;
        const std::string source = Make(n, description);
        const std::string ics = source + ".ics";
        Export(source, ics);
        if (std::string(c.zone).empty()) {
            // Floating: no zone named and no time in UTC, so that the times
            // below are the stored ones and not a zone's reading of them.
            const std::string text = ReadWhole(ics);
            EXPECT_EQ(text.find("TZID"), std::string::npos) << n;
            EXPECT_FALSE(std::regex_search(
                text, std::regex("\r\n(DTSTART|DTEND|EXDATE|RDATE|RECURRENCE-ID|RRULE)[:;][^\r\n]*[0-9]Z[\r;,]")))
                << n;
        }
        Allowances allowances = AllowancesOf(c.edition, description);

        const std::vector<Range> rs = RangesOf(n);
        // The narrow range lies inside the wide one: one run of the parser
        // serves both.
        const std::vector<std::string> parsed = PythonLines(ics, IsoOf(rs[0].from), IsoOf(rs[0].to));
        for (const Range& r : rs) {
            SCOPED_TRACE(std::string(c.script) + "-" + std::to_string(n) + " of seed " + std::to_string(c.seed) + ", " +
                         r.from + " to " + r.to);
            ++ranges;
            CaptureSink conversion;
            TablePtr table = c.reader(source, ParseRange(r.from, r.to), conversion);
            ASSERT_TRUE(table) << conversion.text();
            // A full table leaves out what the export has; past 29 exception
            // dates in the range OV+ drops the rest and files those days.
            // Both are the conversion's limits, not the export's.
            if (table->SkippedAtLimit() > 0 || conversion.text().find("Max Exceptions Exceeded") != std::string::npos)
                continue;
            ++compared;
            allowances.notesDiscontinued =
                conversion.text().find("Note File(s) are missing! Note Processing Discontinued") != std::string::npos;

            const std::vector<std::string> expected = PastTheGap(TableLines(*table));
            // The parser also lists occurrences that began before the range
            // and last into it; the conversion files starts in the range only.
            const std::string first = IsoOf(r.from), last = IsoOf(r.to);
            std::vector<std::string> python;
            std::copy_if(parsed.begin(), parsed.end(), std::back_inserter(python),
                         [&](const std::string& l) { return l.substr(0, 10) >= first && l.substr(0, 10) <= last; });
            if (const std::string d = Disagreements(expected, PastTheGap(python), allowances); !d.empty())
                ADD_FAILURE() << "Python parser: " << d << "the conversion's status lines:\n" << conversion.text();
            // LibicalLines tells the times of a zone in UTC: floating times
            // alone compare.
            if (std::string(c.zone).empty()) {
                if (const std::string d = Disagreements(expected, LibicalLines(ics, first, last), allowances);
                    !d.empty())
                    ADD_FAILURE() << "libical: " << d << "the conversion's status lines:\n" << conversion.text();
            }
        }
    }
    RecordProperty("ranges", ranges);
    RecordProperty("compared", compared);
    EXPECT_GE(3 * compared, 2 * ranges) << compared << " of " << ranges << " ranges compared";
}

INSTANTIATE_TEST_SUITE_P(Random, RandomAgreementTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RandomCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ovw::test
