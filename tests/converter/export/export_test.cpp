// The export of each DOS edition, read back by libical, by an independent
// parser and by real calendar programs, against the conversion's own table.
#include <gtest/gtest.h>

#include <libical/ical.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "converter/export/ics_export.h"
#include "converter/export/ics_file_sink.h"
#include "converter/readers/classic/classic_reader.h"
#include "converter/readers/plus/plus_reader.h"
#include "converter/readers/v2/v2_internal.h"
#include "converter/readers/v2/v2_reader.h"
#include "converter/support/clock.h"
#include "tests/converter/export/export_fixture.h"
#include "tests/support/capture_sink.h"
#include "tools/plusgen/plus_file.h"
#include "tools/samplegen/classic_file.h"
#include "tools/v2gen/v2_table_file.h"

namespace ovw::test {
namespace {

// Exports a source of an edition into an .ics file, stamped 07/04/1996.
ExportCounts ExportTo(Edition edition, const std::string& source, const std::string& ics,
                      const std::string& timezone = "", CaptureSink* lines = nullptr) {
    ExportOptions options;
    options.edition = edition;
    options.timezone = timezone;
    options.stamp = "19960704T000000Z";
    CaptureSink sink;
    IcsFileSink out(ics);
    return ExportCalendar(DecoderFor(edition), source, options, out, lines ? *lines : sink);
}

int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

struct Range {
    const char* from;
    const char* to;
};

// A wide range over both years of the fixtures, and a narrow one that cuts
// through the middle of several rules.
const Range kRanges[] = {{"01/01/1995", "12/31/1996"}, {"08/10/1995", "09/30/1995"}, {"02/01/1996", "03/05/1996"}};

class ExportTest : public ::testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override {
        SetFixedToday({1996, 7, 4});
        source_ = GetParam().make(dir_);
    }
    void TearDown() override { ClearFixedToday(); }

    ExportCounts Export(const std::string& target, DayNumber from = 0, DayNumber to = NoDay,
                        const std::string& timezone = "") {
        ExportOptions options;
        options.edition = GetParam().type;
        options.range = {RangeDayOf(from), RangeDayOf(to)};
        options.timezone = timezone;
        options.stamp = "19960704T000000Z";
        IcsFileSink out(target);
        return ExportCalendar(DecoderFor(GetParam().type), source_, options, out, sink_);
    }

    TablePtr Convert(const Range& r) {
        CaptureSink conversion;
        TablePtr table = GetParam().reader(source_, ParseRange(r.from, r.to), conversion);
        EXPECT_TRUE(table);
        return table;
    }

    // The conversion's appointments of the range as a calendar program lists
    // them: "start|title", the start of a day-long one its date alone.
    std::vector<std::string> StartsAndTitles(const Range& r) {
        std::vector<std::string> listed;
        for (const std::string& line : TableLines(*Convert(r))) {
            std::string when = line.substr(0, line.find('|'));
            if (when.ends_with(" all-day")) when = when.substr(0, 10);
            std::string rest = line.substr(line.find('|') + 1);
            listed.push_back(when + "|" + rest.substr(0, rest.find('|')));
        }
        return listed;
    }

    TempDir dir_;
    std::string source_;
    CaptureSink sink_;
};

// Every occurrence the conversion gives for a range, and no other, comes out
// of the whole export expanded by libical and by the Python parser; an
// export of only that range gives the same occurrences.
TEST_P(ExportTest, OccurrencesAgreeWithTheConversion) {
    std::string whole = dir_.file("whole.ics");
    ASSERT_GT(Export(whole).total(), 0);
    for (const Range& r : kRanges) {
        SCOPED_TRACE(std::string(r.from) + " to " + r.to);
        TablePtr table = Convert(r);
        std::vector<std::string> expected = TableLines(*table);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(LibicalLines(whole, IsoOf(r.from), IsoOf(r.to)), expected);
        EXPECT_EQ(PythonLines(whole, IsoOf(r.from), IsoOf(r.to)), expected);

        std::string part = dir_.file("part.ics");
        Export(part, DayOf(r.from), DayOf(r.to));
        EXPECT_EQ(PythonLines(part, IsoOf(r.from), IsoOf(r.to)), expected);
    }
}

// With a time zone every time carries its TZID and the zone's VTIMEZONE
// comes along; the local times stay those of the conversion.
TEST_P(ExportTest, TimesInAZoneKeepTheirLocalTimes) {
    std::string ics = dir_.file("zoned.ics");
    Export(ics, 0, NoDay, "Europe/Berlin");
    std::string text = ReadWhole(ics);
    EXPECT_NE(text.find("BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"), std::string::npos);
    const Range& r = kRanges[0];
    EXPECT_EQ(PythonLines(ics, IsoOf(r.from), IsoOf(r.to)), TableLines(*Convert(r)));
}

// UTC (also as GMT) has no VTIMEZONE: its times end in "Z" and name no
// TZID, and they are the conversion's times.
TEST_P(ExportTest, TimesInUtcEndInZ) {
    const Range& r = kRanges[0];
    for (const char* zone : {"UTC", "GMT"}) {
        std::string ics = dir_.file(std::string(zone) + ".ics");
        Export(ics, 0, NoDay, zone);
        std::string text = ReadWhole(ics);
        EXPECT_EQ(text.find("VTIMEZONE"), std::string::npos) << zone;
        EXPECT_EQ(text.find("TZID"), std::string::npos) << zone;
        EXPECT_TRUE(std::regex_search(text, std::regex("\r\nDTSTART:[0-9]{8}T[0-9]{6}Z\r\n"))) << zone;
        EXPECT_EQ(PythonLines(ics, IsoOf(r.from), IsoOf(r.to)), TableLines(*Convert(r))) << zone;
    }
}

// Two exports of one source are the same bytes; every component has a UID
// of its own.
TEST_P(ExportTest, ExportIsRepeatableWithUidsOfTheirOwn) {
    std::string first = dir_.file("first.ics"), second = dir_.file("second.ics");
    ExportCounts counts = Export(first);
    Export(second);
    std::string text = ReadWhole(first);
    EXPECT_EQ(text, ReadWhole(second));

    std::set<std::string> uids;
    std::size_t components = 0;
    for (std::size_t at = text.find("\r\nUID:"); at != std::string::npos; at = text.find("\r\nUID:", at + 1)) {
        std::size_t end = text.find("\r\n", at + 2);
        uids.insert(text.substr(at + 6, end - at - 6));
        ++components;
    }
    EXPECT_EQ(components, static_cast<std::size_t>(counts.total()));
    EXPECT_EQ(uids.size(), components);
    EXPECT_EQ(text.rfind("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:", 0), 0u);
    // Every fixture holds an e-acute of code page 437.
    EXPECT_NE(text.find("SUMMARY:Caf\xC3\xA9"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 15), "END:VCALENDAR\r\n");
}

// khal imports the export into a fresh vdir and lists the conversion's
// appointments of the range.
TEST_P(ExportTest, KhalListsTheConvertedAppointments) {
    std::string ics = dir_.file("khal.ics");
    Export(ics);
    std::filesystem::create_directories(dir_ / "vdir");
    std::filesystem::create_directories(dir_ / "data");
    std::string config = dir_.file("khal.conf");
    std::ofstream(config) << "[calendars]\n[[export]]\npath = " << (dir_ / "vdir").string()
                          << "\ntype = calendar\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
                             "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
                             "longdatetimeformat = %Y-%m-%d %H:%M\ndefault_timezone = UTC\nlocal_timezone = UTC\n"
                             "[sqlite]\npath = "
                          << dir_.file("data/khal.db") << "\n";
    std::string khal = "HOME='" + dir_.path().string() + "' khal -c '" + config + "' ";
    CommandLines(khal + "import --batch '" + ics + "'");

    const Range& r = kRanges[1];
    const std::vector<std::string> expected = StartsAndTitles(r);
    std::vector<std::string> listed =
        CommandLines(khal + "list --day-format '' --format '{start}|{title}' " + IsoOf(r.from) + " " + IsoOf(r.to));
    std::erase(listed, "");
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
}

// calcurse imports the export into a fresh directory and lists the
// conversion's appointments of the range.
TEST_P(ExportTest, CalcurseListsTheConvertedAppointments) {
    std::string ics = dir_.file("calcurse.ics");
    Export(ics);
    std::string calcurse = "calcurse -D '" + (dir_ / "calcurse").string() + "' ";
    std::filesystem::create_directories(dir_ / "calcurse");
    CommandLines(calcurse + "-i '" + ics + "' >/dev/null");

    const Range& r = kRanges[1];
    const std::vector<std::string> expected = StartsAndTitles(r);
    // Timed items carry their own start; day-long ones are listed under
    // the day's "mm/dd/yy:" heading.
    std::vector<std::string> listed;
    std::string day;
    for (const std::string& line :
         CommandLines(calcurse + "-Q --from " + r.from + " --to " + r.to +
                      " --format-apt '%(start:%Y-%m-%d %H:%M)|%m\\n'"
                      " --format-recur-apt '%(start:%Y-%m-%d %H:%M)|%m\\n'"
                      " --format-event '|%m\\n' --format-recur-event '|%m\\n' --filter-type cal")) {
        if (line.size() == 9 && line.back() == ':')
            day = "19" + line.substr(6, 2) + "-" + line.substr(0, 2) + "-" + line.substr(3, 2);
        else if (!line.empty() && line[0] == '|') listed.push_back(day + line);
        else if (!line.empty()) listed.push_back(line);
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
}

// No appointment in the range: none is exported, and without to-do items
// (which the range does not limit) no file is made.
TEST_P(ExportTest, NothingInTheRangeWritesNoFile) {
    std::string ics = dir_.file("empty.ics");
    ExportCounts counts = Export(ics, DayOf("01/01/1980"), DayOf("12/31/1980"));
    EXPECT_EQ(counts.appointments + counts.repeating, 0);
    EXPECT_EQ(std::filesystem::exists(ics), counts.toDos > 0);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename().string().find(".ovconv-"), std::string::npos) << "staging file left";
}

INSTANTIATE_TEST_SUITE_P(Formats, ExportTest, ::testing::ValuesIn(FormatCases()),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

class PlusExportTest : public ::testing::Test {
protected:
    PlusExportTest() : source_(FormatCases()[1].make(dir_)) {}
    std::string ExportRange(const char* from, const char* to) {
        ExportOptions options;
        options.edition = Edition::Plus;
        options.range = {RangeDayOf(DayOf(from)), RangeDayOf(DayOf(to))};
        options.stamp = "19960704T000000Z";
        std::string ics = dir_.file("range.ics");
        IcsFileSink out(ics);
        ExportCalendar(DecoderFor(Edition::Plus), source_, options, out, sink_);
        return ReadWhole(ics);
    }
    TempDir dir_;
    std::string source_;
    CaptureSink sink_;
};

// A rule is kept whole when it has an occurrence in the range, and left out
// when the range holds only its exceptions.
TEST_F(PlusExportTest, RangeKeepsRulesWithAnOccurrenceInIt) {
    std::string text = ExportRange("08/12/1995", "08/13/1995");
    EXPECT_NE(text.find("SUMMARY:Dentist"), std::string::npos);
    EXPECT_EQ(text.find("Swimming lessons"), std::string::npos);

    text = ExportRange("08/14/1995", "08/14/1995");
    std::size_t swim = text.find("SUMMARY:Swimming lessons");
    ASSERT_NE(swim, std::string::npos);
    std::size_t begin = text.rfind("BEGIN:VEVENT", swim);
    std::string event = text.substr(begin, text.find("END:VEVENT", swim) - begin);
    EXPECT_NE(event.find("DTSTART:19950807T063000"), std::string::npos) << event;
    EXPECT_NE(event.find("RRULE:FREQ=DAILY;UNTIL=19950818T235959"), std::string::npos) << event;
    EXPECT_NE(event.find("EXDATE:19950812T063000"), std::string::npos) << event;
}

// The rules of each kind, as RFC 5545 writes them, with the first
// occurrence that takes place as DTSTART.
TEST_F(PlusExportTest, EachRepeatKindHasItsRule) {
    std::string text = ExportRange("01/01/1990", "12/31/2000");
    struct Case {
        const char* summary;
        const char* dtstart;
        const char* rule;
    };
    const Case cases[] = {
        {"Choir practice", "DTSTART:19950109T190000", "RRULE:FREQ=WEEKLY;UNTIL=19951231T235959"},
        {"Pay the rent", "DTSTART:19950131T090000", "RRULE:FREQ=MONTHLY;BYMONTHDAY=31"},
        {"Book club", "DTSTART:19950314T180000", "RRULE:FREQ=MONTHLY;UNTIL=19960630T235959;BYDAY=2TU"},
        {"Poker night", "DTSTART:19950331T200000", "RRULE:FREQ=MONTHLY;UNTIL=19961231T235959;BYDAY=-1FR"},
        {"Anna's birthday", "DTSTART:19900315T080000", "RRULE:FREQ=YEARLY;BYMONTHDAY=15;BYMONTH=3"},
        {"Thanksgiving dinner", "DTSTART:19901122T130000", "RRULE:FREQ=YEARLY;BYDAY=4TH;BYMONTH=11"},
        {"Last Monday of May", "DTSTART:19900528T100000", "RRULE:FREQ=YEARLY;BYDAY=-1MO;BYMONTH=5"},
        // The first date is an exception: the rule starts with the next.
        {"Lunch walk", "DTSTART:19960302T120000", "EXDATE:19960304T120000"},
    };
    for (const Case& c : cases) {
        std::size_t at = text.find(std::string("SUMMARY:") + c.summary);
        ASSERT_NE(at, std::string::npos) << c.summary;
        std::size_t begin = text.rfind("BEGIN:VEVENT", at);
        std::string event = text.substr(begin, text.find("END:VEVENT", at) - begin);
        EXPECT_NE(event.find(c.dtstart), std::string::npos) << event;
        EXPECT_NE(event.find(c.rule), std::string::npos) << event;
    }
    EXPECT_EQ(text.find("EXDATE:19960301"), std::string::npos);
    // The marks of an item travel in a property of ours.
    std::size_t thanks = text.find("SUMMARY:Thanksgiving dinner");
    EXPECT_NE(text.find("X-OVCONV-MARKS:04", thanks - 400), std::string::npos);
}

// Every component gets a one-line SUMMARY that clients take: an empty or
// blank text a placeholder, line breaks blanks; a note keeps its lines.
// calcurse refuses a summary with a line break and drops or crashes on a
// component without one.
// A yearly rule on 29 February: the conversion files the later years on
// 1 March. Expanded by libical and by the Python parser over ten years, the
// export gives the same dates, an exception on 1 March included.
TEST(LeapDayExport, AYearlyRuleOn29FebruaryGivesTheConversionsDates) {
    struct Case {
        Edition edition;
        ReaderFunction reader;
        const char* name;
    };
    TempDir dir;
    std::istringstream plus("repeat yearly 2 29 1992-02-29 never 09:00 Leap day\n  except 1995-03-01\n");
    ovw::test::WriteWhole(dir.file("LEAP.APP"), samples::EncodePlusFile(samples::ParsePlusDescription(plus)));
    v2gen::WriteTableFromText(
        "repeat date=02/29/1992 last=12/31/1999 every=yearly time=09:00 minutes=30 "
        "text=\"Leap day\"\n",
        dir.file("LEAP.DB"));
    const Case cases[] = {{Edition::Plus, &ReadPlusCalendar, "LEAP.APP"}, {Edition::V2, &ReadV2Calendar, "LEAP.DB"}};
    for (const Case& c : cases) {
        const std::string source = dir.file(c.name);
        const std::string ics = dir.file(std::string(c.name) + ".ics");
        ExportTo(c.edition, source, ics);
        CaptureSink sink;
        TablePtr table = c.reader(source, ParseRange("01/01/1990", "12/31/1999"), sink);
        ASSERT_TRUE(table) << c.name;
        const std::vector<std::string> expected = TableLines(*table);
        ASSERT_GE(expected.size(), 7u) << c.name;
        EXPECT_EQ(expected.front().substr(0, 10), "1992-02-29") << c.name;
        EXPECT_EQ(LibicalLines(ics, "1990-01-01", "1999-12-31"), expected) << c.name;
        EXPECT_EQ(PythonLines(ics, "1990-01-01", "1999-12-31"), expected) << c.name;
    }
}

// A daily rule whose time the clock skips on its last day, and one that has
// only that day: every engine gives each day of the rule, the one in the
// gap moved forward by it.
TEST(ZoneGapExport, AnOccurrenceInTheClocksGapIsKept) {
    struct Case {
        const char* zone;
        const char* description;
        const char* from;  // the days the engines are asked for
        const char* to;
        std::vector<std::string> days;
    };
    const Case cases[] = {
        {"Europe/Berlin",
         "repeat daily 1995-03-20 1995-03-26 02:30 Week\n",
         "1995-03-19",
         "1995-03-28",
         {"1995-03-20", "1995-03-21", "1995-03-22", "1995-03-23", "1995-03-24", "1995-03-25", "1995-03-26"}},
        {"Europe/Berlin", "repeat daily 1995-03-26 1995-03-26 02:15 Gap\n", "1995-03-25", "1995-03-27", {"1995-03-26"}},
        {"America/New_York",
         "repeat daily 1995-03-30 1995-04-02 02:30 Spring\n",
         "1995-03-29",
         "1995-04-04",
         {"1995-03-30", "1995-03-31", "1995-04-01", "1995-04-02"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + ": " + c.description);
        TempDir dir;
        std::istringstream description(c.description);
        const std::string source = dir.file("GAP.APP");
        ovw::test::WriteWhole(source, samples::EncodePlusFile(samples::ParsePlusDescription(description)));
        const std::string ics = dir.file("gap.ics");
        const ExportCounts counts = ExportTo(Edition::Plus, source, ics, c.zone);
        EXPECT_EQ(counts.repeating, 1);
        auto days = [](std::vector<std::string> lines) {
            for (std::string& line : lines) line = line.substr(0, 10);
            return lines;
        };
        EXPECT_EQ(days(PythonLines(ics, c.from, c.to)), c.days);
        EXPECT_EQ(days(LibicalLines(ics, c.from, c.to)), c.days);
    }
}

// The UIDs of an OV+ calendar given as a description, exported under a
// file name, in the order of the export.
std::vector<std::string> PlusUids(const TempDir& dir, const std::string& name, const std::string& description) {
    std::istringstream in(description);
    const std::string folder = (dir / ("uids-" + std::to_string(std::hash<std::string> {}(description)))).string();
    std::filesystem::create_directories(folder);
    const std::string source = folder + "/" + name;
    ovw::test::WriteWhole(source, samples::EncodePlusFile(samples::ParsePlusDescription(in)));
    const std::string ics = folder + "/uids.ics";
    ExportTo(Edition::Plus, source, ics);
    std::vector<std::string> uids;
    std::istringstream text(ReadWhole(ics));
    for (std::string line; std::getline(text, line);)
        if (line.starts_with("UID:")) uids.push_back(line.substr(4, line.size() - 5));
    return uids;
}

std::vector<std::string> Without(std::vector<std::string> all, const std::vector<std::string>& some) {
    std::erase_if(all, [&](const std::string& u) { return std::find(some.begin(), some.end(), u) != some.end(); });
    return all;
}

// A UID says what the item is, not where it stands: adding, removing or
// changing one item changes that item's UID alone; two items alike in
// everything are counted apart; the calendar's name, case folded, is part
// of every UID.
TEST(UidExport, AnEditChangesTheUidOfTheEditedItemAlone) {
    TempDir dir;
    const std::string base =
        "day 1995-03-01 Holiday\n  at 09:00 Dentist\n  at 09:00 Dentist\n"
        "day 1995-03-02 -\n  at 10:00-11:00 10:00a Meeting\n"
        "repeat weekly mon 1995-01-02 1995-12-31 08:00 Gym\n  except 1995-02-06\n";
    const std::vector<std::string> uids = PlusUids(dir, "FAM.APP", base);
    ASSERT_EQ(uids.size(), 5u);
    EXPECT_EQ(std::set<std::string>(uids.begin(), uids.end()).size(), 5u) << "two alike share a UID";
    for (const std::string& uid : uids) EXPECT_TRUE(uid.ends_with(".plus.ovconv")) << uid;

    struct Case {
        const char* what;
        std::string description;
        std::size_t gone, added;
    };
    const Case cases[] = {
        {"an item before all", "day 1994-12-31 New Year's Eve\n" + base, 0, 1},
        {"a timed item removed", std::regex_replace(base, std::regex("  at 10:00-11:00 10:00a Meeting\n"), ""), 1, 0},
        {"a text changed", std::regex_replace(base, std::regex("Holiday"), "Day off"), 1, 1},
        {"an exception added", base + "  except 1995-02-13\n", 0, 0},
        {"a third alike",
         std::regex_replace(base, std::regex("  at 09:00 Dentist\n  at"),
                            "  at 09:00 Dentist\n  at 09:00 Dentist\n  at"),
         0, 1},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> edited = PlusUids(dir, "FAM.APP", c.description);
        EXPECT_EQ(Without(uids, edited).size(), c.gone) << c.what;
        EXPECT_EQ(Without(edited, uids).size(), c.added) << c.what;
    }
    // A copy under the same name, in another case, gives the same UIDs;
    // another name gives none of them.
    EXPECT_EQ(PlusUids(dir, "fam.app", base + "\n"), uids);
    const std::vector<std::string> other = PlusUids(dir, "WORK.APP", base);
    EXPECT_EQ(Without(other, uids).size(), other.size());
}

// An OV+ day that has a note but no day text: the conversion files no entry
// for it, the export an all-day event titled by the note's first line.
TEST(PlusDayNoteExport, ADayOfANoteAloneIsAnAllDayEvent) {
    TempDir dir;
    std::istringstream description(
        "day 1995-07-05 -\n  note Fireworks at nine by the river.\n"
        "day 1995-07-06 -\n  at 10:00 Meeting\n");
    const std::string source = dir.file("NOTE.APP");
    ovw::test::WriteWhole(source, samples::EncodePlusFile(samples::ParsePlusDescription(description)));
    const std::string ics = dir.file("note.ics");
    EXPECT_EQ(ExportTo(Edition::Plus, source, ics).appointments, 2);
    EXPECT_EQ(PythonLines(ics, "1995-07-01", "1995-07-31"),
              (std::vector<std::string> {"1995-07-05 all-day|Fireworks at nine by the river.|Fireworks at nine by "
                                         "the river.",
                                         "1995-07-06 10:00|Meeting|"}));
    CaptureSink sink;
    TablePtr table = ReadPlusCalendar(source, ParseRange("01/01/1995", "12/31/1995"), sink);
    ASSERT_TRUE(table);
    EXPECT_EQ(TableLines(*table), (std::vector<std::string> {"1995-07-06 10:00|Meeting|"}));
}

// The warning blocks of the items a decoder reads and no output takes: each
// headline with the lines naming its first items.
std::vector<std::string> LossLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    bool inBlock = false;
    for (const std::string& line : lines) {
        if (line.starts_with("  *** Warning: ")) inBlock = line.ends_with("Appointment Records Skipped!");
        else if (!line.starts_with("      ")) inBlock = false;
        if (inBlock) out.push_back(line);
    }
    return out;
}

// Dates past 2078, the last year of the conversion's day numbers, are the
// conversion's limit alone: the export writes them as stored.
TEST(LateDatesExport, DatesPast2078AreExportedAsStored) {
    TempDir dir;
    v2gen::WriteTableFromText(
        "appointment date=06/01/2100 time=09:00 minutes=30 text=\"Late meeting\"\n"
        "todo date=03/01/2100 due=04/01/2100 priority=1 text=\"Late to-do\"\n"
        "repeat date=01/05/1995 last=12/31/2100 every=weekly time=10:00 minutes=60 "
        "text=\"Weekly\"\n",
        dir.file("LATE.DB"));
    std::istringstream plus(
        "day 2100-06-01 Late day\n"
        "  at 09:00 Late plus\n"
        "repeat weekly mon 1995-01-02 2100-12-31 08:00 Gym\n"
        "repeat yearly 3 15 2100-03-15 never 08:00 Far birthday\n");
    ovw::test::WriteWhole(dir.file("LATE.APP"), samples::EncodePlusFile(samples::ParsePlusDescription(plus)));
    ovw::test::WriteWhole(dir.file("CLASSIC.APP"), samples::EncodeClassicFile({{2155, 12, 31, 3, "Latest classic"}}));
    struct Case {
        Edition edition;
        const char* name;
        std::vector<std::string> found;
        // The rules' arithmetic ends with 2078: a rule that begins later is
        // counted, not exported.
        std::vector<std::string> losses;
    };
    const Case cases[] = {
        {Edition::V2,
         "LATE.DB",
         {"DTSTART:21000601T090000", "DTSTART;VALUE=DATE:21000301", "DUE;VALUE=DATE:21000401",
          "RRULE:FREQ=WEEKLY;UNTIL=21001231T235959"},
         {}},
        {Edition::Plus,
         "LATE.APP",
         {"RRULE:FREQ=WEEKLY;UNTIL=21001231T235959", "DTSTART;VALUE=DATE:21000601", "DTSTART:21000601T090000"},
         {"  *** Warning: Repeating Appointments with a First Date Past 2078.   1 Appointment Records Skipped!",
          "      03/15/2100 08:00 Far birthday"}},
        {Edition::Classic, "CLASSIC.APP", {"DTSTART:21551231T090000"}, {}},
    };
    for (const Case& c : cases) {
        const std::string ics = dir.file(std::string(c.name) + ".ics");
        CaptureSink lines;
        ExportTo(c.edition, dir.file(c.name), ics, "", &lines);
        const std::string text = ReadWhole(ics);
        for (const std::string& line : c.found) EXPECT_EQ(CountOf(text, line + "\r\n"), 1) << c.name << ": " << line;
        EXPECT_EQ(LossLines(lines.lines()), c.losses) << c.name;
    }
    EXPECT_EQ(PythonLines(dir.file("LATE.DB.ics"), "2100-05-30", "2100-06-05"),
              (std::vector<std::string> {"2100-06-01 09:00|Late meeting|", "2100-06-03 10:00|Weekly|"}));
}

TEST(TextsExport, SummariesAreOneLineAndNeverEmpty) {
    TempDir dir;
    const std::string source = dir.file("TEXTS.DB");
    v2gen::WriteTableFromText(
        "appointment date=03/01/1995 time=09:00 minutes=30 text=\"\"\n"
        "appointment date=03/02/1995 time=09:00 minutes=30 text=\"   \"\n"
        "appointment date=03/03/1995 time=09:00 minutes=30 text=\"Line one\\nLine two\" "
        "note=LINES\n"
        "todo date=03/04/1995 due=none priority=1 text=\"\"\n"
        "note name=LINES text=\"First\\nSecond\"\n",
        source);
    const std::string ics = dir.file("texts.ics");
    ExportTo(Edition::V2, source, ics);
    std::ifstream in(ics);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(CountOf(text, "SUMMARY:(no text)\r\n"), 3) << text;
    EXPECT_EQ(CountOf(text, "SUMMARY:Line one Line two\r\n"), 1) << text;
    EXPECT_EQ(CountOf(text, "DESCRIPTION:First\\nSecond\r\n"), 1) << text;

    const std::string calcurse = "calcurse -D '" + (dir / "calcurse").string() + "' ";
    std::filesystem::create_directories(dir / "calcurse");
    EXPECT_EQ(std::system((calcurse + "-i '" + ics + "' >/dev/null 2>&1").c_str()), 0);
    std::vector<std::string> listed =
        CommandLines(calcurse + "-Q --from 03/01/1995 --to 03/05/1995 --format-apt '%m\\n' --filter-type apt");
    std::erase_if(listed, [](const std::string& line) { return line.empty() || line.back() == ':'; });
    EXPECT_EQ(listed, (std::vector<std::string> {"(no text)", "(no text)", "Line one Line two"}));
    std::vector<std::string> toDos = CommandLines(calcurse + "-t --format-todo '%m\\n'");
    std::erase_if(toDos, [](const std::string& line) { return line.empty() || line.back() == ':'; });
    EXPECT_EQ(toDos, (std::vector<std::string> {"(no text)"}));
}

// A note file of any size costs the export no more than its longest note:
// the note is cut there, with a warning; a shorter one is kept whole.
TEST(V2NoteExport, ANoteIsReadToItsLimitAndCutThereWithAWarning) {
    TempDir dir;
    const std::string source = dir.file("NOTES.DB");
    v2gen::WriteTableFromText(
        "appointment date=03/01/1995 time=09:00 minutes=30 text=\"Long\" note=LONG\n"
        "appointment date=03/02/1995 time=09:00 minutes=30 text=\"Short\" note=SHORT\n"
        "note name=LONG size=3000000\n"
        "note name=SHORT text=\"Kept\"\n",
        source);
    CaptureSink lines;
    ExportTo(Edition::V2, source, dir.file("notes.ics"), "", &lines);
    EXPECT_NE(lines.text().find("  *** Warning: Note File LONG.TPN is Longer than 1 MiB; its Note is Cut There"),
              std::string::npos)
        << lines.text();
    const std::vector<std::string> listed = PythonLines(dir.file("notes.ics"), "1995-03-01", "1995-03-02");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].size(), std::string("1995-03-01 09:00|Long|").size() + (std::size_t {1} << 20));
    EXPECT_EQ(listed[1], "1995-03-02 09:00|Short|Kept");
}

// To-do items: priorities 0, 1 and 2 become high, medium and low; an item
// the conversion leaves out is exported as completed; the others are the
// conversion's own.
TEST(V2ToDoExport, ToDosCarryPriorityDueAndStatus) {
    TempDir dir;
    std::string source = FormatCases()[2].make(dir);
    std::string ics = dir.file("todo.ics");
    EXPECT_EQ(ExportTo(Edition::V2, source, ics).toDos, 4);
    std::vector<std::string> expected = {
        "Already done|5|COMPLETED|1996-04-02",
        "Call the printer|9||1996-02-01",
        "Renew the office lease|1||1996-03-15",
        "Sort the archive boxes|5||-",
    };
    EXPECT_EQ(PythonToDos(ics), expected);
    // The stored priorities go beside the mapped ones: 1, 2, 0 and 1.
    const std::string text = ReadWhole(ics);
    EXPECT_EQ(CountOf(text, "X-OVCONV-PRIORITY:0\r\n"), 1);
    EXPECT_EQ(CountOf(text, "X-OVCONV-PRIORITY:1\r\n"), 2);
    EXPECT_EQ(CountOf(text, "X-OVCONV-PRIORITY:2\r\n"), 1);

    SetFixedToday({1996, 7, 4});
    CaptureSink sink;
    TablePtr table = ReadV2Calendar(source, "01/01/1995", "12/31/1996", sink);
    ClearFixedToday();
    std::vector<std::string> open;
    for (const std::string& line : expected)
        if (line.find("|COMPLETED|") == std::string::npos) open.push_back(line.substr(0, line.find('|')));
    EXPECT_EQ(TableToDos(*table), open);
}

std::string WriteClassic(const TempDir& dir, const std::vector<samples::ClassicRecord>& records) {
    const std::string path = dir.file("LOSSES.APP");
    const std::vector<std::uint8_t> bytes = samples::EncodeClassicFile(records);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Items of each edition that neither the conversion nor the export takes are
// counted and named, the same in both: nothing vanishes without a line.
TEST(DecodeLossesExport, ItemsNoOutputTakesAreCountedInBothOutputs) {
    struct Case {
        const char* name;
        Edition edition;
        ReaderFunction reader;
        std::string (*make)(const TempDir& dir);
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"Classic",
         Edition::Classic,
         ReadClassicCalendar,
         [](const TempDir& dir) {
             return WriteClassic(dir, {{1995, 2, 30, 3, "Thirtieth"},
                                       {1995, 6, 1, 33, "Past midnight"},
                                       {1995, 6, 2, 3, "Fine"}});
         },
         {
             "  *** Warning: Appointments with an Invalid Date.   1 Appointment Records Skipped!",
             "      02/30/1995 09:00 Thirtieth",
             "  *** Warning: Appointments with an Invalid Time.   1 Appointment Records Skipped!",
             "      06/01/1995 24:00 Past midnight",
         }},
        {"Plus",
         Edition::Plus,
         ReadPlusCalendar,
         [](const TempDir& dir) {
             std::istringstream in(
                 "day 1995-02-30 Lost day\n"
                 "  at 10:00 Lost meeting\n"
                 "day 1995-03-01 Fine\n"
                 "  at 09:00 x\n"
                 "repeat yearly 2 30 1995-01-01 never 08:00 Never born\n"
                 "repeat daily 1995-05-10 1995-05-01 12:00 Backwards\n"
                 "repeat yearly 3 15 1995-03-15 never 08:00 Birthday\n");
             const std::string path = dir.file("LOSSES.APP");
             const std::vector<std::uint8_t> bytes = samples::EncodePlusFile(samples::ParsePlusDescription(in));
             std::ofstream(path, std::ios::binary)
                 .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
             return path;
         },
         {
             "  *** Warning: Appointments with an Invalid Date.   2 Appointment Records Skipped!",
             "      02/30/1995 day   Lost day",
             "      02/30/1995 10:00 Lost meeting",
             "  *** Warning: Timed Appointments of One Character or None.   1 Appointment Records Skipped!",
             "      03/01/1995 09:00 x",
             "  *** Warning: Repeating Appointments with an Invalid First Date.   1 Appointment Records Skipped!",
             "      02/30/1995 08:00 Never born",
             "  *** Warning: Repeating Appointments Ending before their First Date.   1 Appointment Records Skipped!",
             "      05/10/1995 12:00 Backwards",
         }},
        {"V2",
         Edition::V2,
         ReadV2Calendar,
         [](const TempDir& dir) {
             const std::string path = dir.file("LOSSES.DB");
             v2gen::WriteTableFromText(
                 "appointment date=none time=10:00 minutes=30 text=\"No date\"\n"
                 "appointment date=03/02/1995 time=10:00 minutes=30 text=\"Fine\"\n"
                 "repeat date=none last=12/31/1995 every=daily time=09:00 minutes=30 text=\"No first\"\n"
                 "repeat date=05/10/1995 last=05/01/1995 every=daily time=12:00 minutes=30 text=\"Backwards\"\n"
                 "row kind=7 date=03/01/1995 time=10:00 text=\"Odd kind\"\n",
                 path);
             return path;
         },
         {
             "  *** Warning: Appointments with an Invalid Date.   1 Appointment Records Skipped!",
             "      00/00/1900 10:00 No date",
             "  *** Warning: Repeating Appointments with an Invalid First Date.   1 Appointment Records Skipped!",
             "      00/00/1900 09:00 No first",
             "  *** Warning: Repeating Appointments Ending before their First Date.   1 Appointment Records Skipped!",
             "      05/10/1995 12:00 Backwards",
             "  *** Warning: Rows of an Unknown Kind.   1 Appointment Records Skipped!",
             "      03/01/1995 day   Odd kind",
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string source = c.make(dir);
        CaptureSink conversion;
        SetFixedToday({1996, 7, 4});
        TablePtr table = c.reader(source, ParseRange("01/01/1995", "12/31/1995"), conversion);
        ClearFixedToday();
        ASSERT_TRUE(table);
        EXPECT_EQ(LossLines(conversion.lines()), c.expected);

        ExportOptions options;
        options.edition = c.edition;
        options.stamp = "19960704T000000Z";
        CaptureSink exporting;
        IcsFileSink out(dir.file("losses.ics"));
        ExportCalendar(DecoderFor(c.edition), source, options, out, exporting);
        EXPECT_EQ(LossLines(exporting.lines()), c.expected);
    }
}

}  // namespace
}  // namespace ovw::test
