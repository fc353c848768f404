/*
 * Writes one sample calendar for each of three source editions and turns calendars into sorted or
 * printed text lines that tests can compare. The samples start as text descriptions, which the
 * generator tools encode into files in a test's temporary folder. TableLines lists what a reader's
 * table holds, while LibicalLines and PythonLines list the occurrences two separate programs find
 * in an exported .ics file. These share the form "date time|text|note", with "all-day" for the
 * time where there is none, so a difference points at one occurrence.
 */
#include "tests/converter/export/export_fixture.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/wait.h>

#include "converter/export/export_text.h"
#include "converter/readers/classic/classic_internal.h"
#include "converter/readers/classic/classic_reader.h"
#include "converter/readers/plus/plus_internal.h"
#include "converter/readers/plus/plus_reader.h"
#include "converter/readers/v2/v2_internal.h"
#include "converter/readers/v2/v2_reader.h"
#include "tools/plusgen/plus_file.h"
#include "tools/samplegen/classic_file.h"
#include "tools/v2gen/v2_table_file.h"

namespace ovw::test {
namespace {

// 0x82 and 0x8A are e-acute and e-grave in code page 437.
const std::string kClassicDescription =
    "1995-01-02 10:00 Meeting with Jones\n"
    "1995-01-02 -     Caf\x82 opening\n"
    "1995-03-15 08:00 First slot of the day\n"
    "1995-03-15 23:30 Last slot of the day\n"
    "1995-08-20 12:30 Lunch with Mr Cr\x8Ate\n"
    "1996-02-29 09:00 Leap day meeting\n"
    "1996-12-31 -     New Year's Eve\n";

// Several rules begin on a day that is not an occurrence: the weekly Monday rule starts on
// Wednesday 1995-01-04, so its first Monday is 9 January. Others ask for days that some months
// lack, such as the 31st or a fifth Friday, and one exception removes a rule's own first day,
// 1996-03-01.
const std::string kPlusDescription =
    "day 1994-12-24 Christmas Eve\n"
    "  note Presents are in the attic, behind the suitcases.\n"
    "  at 15:00-16:30 3:00p Carol service\n"
    "day 1995-01-02 New Year holiday\n"
    "  mark\n"
    "  at 10:00 Return the library books\n"
    "day 1995-02-14 Caf\x82 with Lucia\n"
    "  at 19:30-22:00 7:30p Dinner at Lucia's\n"
    "    note Table booked under Miller, window seat.\n"
    "day 1995-08-12 -\n"
    "  at 08:15-09:00 8:15a Dentist\n"
    "  at 17:00 Pick up the car\n"
    "    note Papers are in the glove box.\n"
    "day 1996-02-29 Leap day\n"
    "repeat weekly mon 1995-01-04 1995-12-31 19:00-21:00 7:00p Choir practice\n"
    "  except 1995-04-17\n"
    "  except 1995-12-25\n"
    "  except 1995-12-26\n"
    "repeat monthly 31 1995-01-31 never 09:00 Pay the rent\n"
    "repeat monthly 2 tue 1995-02-20 1996-06-30 18:00 Book club\n"
    "  note Bring the book.\n"
    "repeat monthly 5 fri 1995-03-31 1996-12-31 20:00-23:00 8:00p Poker night\n"
    "repeat yearly 3 15 1990-03-15 never 08:00 Anna's birthday\n"
    "  note She collects blue glass.\n"
    "repeat yearly 11 4 thu 1990-11-22 never 13:00-16:00 1:00p Thanksgiving dinner\n"
    "  extra\n"
    "repeat yearly 5 5 mon 1990-05-01 never 10:00 Last Monday of May\n"
    "repeat daily 1996-03-01 1996-03-05 12:00 Lunch walk\n"
    "  except 1996-03-01\n"
    "  except 1996-03-04\n"
    "repeat daily 1995-08-07 1995-08-18 06:30-07:15 6:30a Swimming lessons\n"
    "  except 1995-08-12\n"
    "  except 1995-08-13\n";

// A monthly-weekday line names no weekday, it follows from the date: 01/09/1996 is the second
// Tuesday of its month, 03/29/1995 the fifth Wednesday. The doubled backslash in the BUDGET note
// hands the description's parser a backslash and an n, not a line break.
const std::string kV2Description =
    "appointment date=01/09/1996 time=09:30 minutes=90 text=\"Budget review with Helen\" note=BUDGET\n"
    "appointment date=02/14/1996 time=untimed text=\"Caf\x82 with Lucia\"\n"
    "appointment date=03/04/1996 time=14:00 minutes=60 text=\"Dentist\" mark=1\n"
    "appointment date=07/01/1996 time=08:00 minutes=600 text=\"Trade fair\" value11=0\n"
    "appointment date=08/15/1995 time=11:00 minutes=0 text=\"Call Bob\"\n"
    "repeat date=01/02/1996 last=12/31/1996 every=weekly time=10:00 minutes=60 text=\"Team meeting\"\n"
    "repeat date=01/31/1995 last=12/31/1996 every=monthly time=16:00 minutes=30 text=\"Month-end report\" "
    "note=REPORT\n"
    "repeat date=01/09/1996 last=06/30/1996 every=monthly-weekday time=12:00 minutes=45 text=\"Board lunch\"\n"
    "repeat date=03/29/1995 last=12/31/1996 every=monthly-weekday time=17:00 minutes=30 text=\"Fifth Wednesday\"\n"
    "repeat date=06/15/1990 last=12/31/1999 every=yearly time=09:00 minutes=60 text=\"Office anniversary\"\n"
    "repeat date=03/01/1996 last=03/10/1996 every=daily time=07:30 minutes=30 text=\"Morning run\"\n"
    "repeat date=01/08/1996 last=04/30/1996 every=biweekly time=15:00 minutes=120 text=\"Payroll\"\n"
    "repeat date=05/05/1995 last=05/05/1995 every=9 time=13:00 minutes=30 text=\"Once only\"\n"
    "todo date=01/15/1996 due=02/01/1996 priority=2 text=\"Call the printer\"\n"
    "todo date=03/01/1996 due=03/15/1996 priority=0 text=\"Renew the office lease\" note=LEASE\n"
    "todo date=05/20/1995 due=none priority=1 text=\"Sort the archive boxes\"\n"
    "todo date=04/01/1996 due=04/02/1996 priority=1 text=\"Already done\" done=1\n"
    "note name=BUDGET text=\"Bring the 1995 figures.\\nAsk about the travel budget.\"\n"
    "note name=REPORT text=\"Sales, returns and open invoices.\"\n"
    "note name=LEASE text=\"The lease runs out on 31 March 1996.\"\n";

// The file name is fixed, so a second call with the same folder writes the same file again. Tests
// name WORK.APP directly.
std::string MakeClassic(const TempDir& dir) {
    std::istringstream in(kClassicDescription);
    std::vector<samples::ClassicRecord> records = samples::ParseClassicDescription(in);
    // Records the conversion drops: an impossible date and a slot past 23:30.
    samples::ClassicRecord badDate;
    // 30 February: each number is in its usual range, but the month has no such day.
    badDate.month = 2;
    badDate.day = 30;
    badDate.slot = 3;
    badDate.text = "Never";
    samples::ClassicRecord badSlot;
    // The half hours from 08:00 to 23:30 make 32 slots, so 33 lies past the last one.
    badSlot.slot = 33;
    badSlot.text = "Never either";
    records.push_back(badDate);
    records.push_back(badSlot);
    std::vector<std::uint8_t> bytes = samples::EncodeClassicFile(records);
    std::string path = dir.file("WORK.APP");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Parses and encodes in memory, then writes the bytes as MakeClassic does, under a name of its own
// so that the samples can share a folder.
std::string MakePlus(const TempDir& dir) {
    std::istringstream in(kPlusDescription);
    std::vector<std::uint8_t> bytes = samples::EncodePlusFile(samples::ParsePlusDescription(in));
    std::string path = dir.file("FAMILY.APP");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Here the generator writes the file itself, from the text and the path.
std::string MakeV2(const TempDir& dir) {
    std::string path = dir.file("OFFICE.DB");
    v2gen::WriteTableFromText(kV2Description, path);
    return path;
}

// Writes a line break as a backslash and an n. A note of two lines would otherwise split one
// occurrence into two when a command's output is cut at its line breaks.
std::string OneLine(std::string s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// Frees the whole tree from its root, so the components and strings reached through the calendar
// in LibicalLines are borrowed and must not be freed or used after it.
struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

// What OnOccurrence needs for one event. lines points at the caller's list and is not owned; texts
// is the finished "summary|description" that each occurrence of the event repeats.
struct Expansion {
    std::vector<std::string>* lines;
    bool allDay;
    std::string texts;
};

// Called by libical once for each occurrence. data must point to an Expansion that lives until the
// expansion of its event returns.
void OnOccurrence(icalcomponent*, icaltime_span* span, void* data) {
    auto* e = static_cast<Expansion*>(data);
    // Floating times come back as if they were UTC.
    std::time_t start = span->start;
    std::tm t {};
    // Local time would move a 10:00 meeting by the machine's offset from UTC, and could move an
    // all-day event to the day before.
    gmtime_r(&start, &t);
    char when[32];
    std::strftime(when, sizeof when, e->allDay ? "%Y-%m-%d all-day" : "%Y-%m-%d %H:%M", &t);
    e->lines->push_back(std::string(when) + "|" + e->texts);
}

// Turns "1995-01-02" into 19950102T000000 and then sets hour and minute. With no Z and no zone the
// time is floating, like the events it is compared with.
icaltimetype FloatingDay(const std::string& iso, int hour, int minute) {
    icaltimetype t = icaltime_from_string((iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2) + "T000000").c_str());
    t.hour = hour;
    t.minute = minute;
    return t;
}

}  // namespace

// Built on the first call and shared afterwards. The order matters: the command line tests take
// the entry at index 0 as the Classic calendar.
const std::vector<FormatCase>& FormatCases() {
    static const std::vector<FormatCase> cases = {
        {"Classic", Edition::Classic, &ReadClassicCalendar, &MakeClassic},
        {"Plus", Edition::Plus, &ReadPlusCalendar, &MakePlus},
        {"V2", Edition::V2, &ReadV2Calendar, &MakeV2},
    };
    return cases;
}

DayNumber DayOf(const std::string& mmddyyyy) { return PictureToDay("mm/dd/yyyy", mmddyyyy); }

// Cuts at fixed places, so month and day need two digits and the year four: "01/09/1996" becomes
// "1996-01-09". In this form text order is date order.
std::string IsoOf(const std::string& mmddyyyy) {
    return mmddyyyy.substr(6, 4) + "-" + mmddyyyy.substr(0, 2) + "-" + mmddyyyy.substr(3, 2);
}

// Each table entry gives one line, so a repeating appointment is expected as separate entries.
// Texts are decoded from code page 437, the one the samples are written in.
std::vector<std::string> TableLines(const TApptTable& table) {
    TextToUtf8 text(437);
    std::vector<std::string> lines;
    // Entries count from 1 to Count() inclusive.
    for (int i = 1; i <= table.Count(); ++i) {
        TApptEntry e = table.entry(i);
        // To-dos are left to TableToDos, which uses the same flag, so an entry lands in one of the
        // two lists and not in both.
        if (e.Kind & kfToDo) continue;
        PackedParts p = UnpackDateTime(e.DateTime);
        char when[32];
        if (e.Kind & kfUntimed) std::snprintf(when, sizeof when, "%04d-%02d-%02d all-day", p.year, p.month, p.day);
        else std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d", p.year, p.month, p.day, p.hour, p.minute);
        // NoNote is no index into the notes; such an entry ends with an empty last field.
        std::string note = e.Note == NoNote ? std::string() : text.convert(table.noteText(e.Note));
        lines.push_back(std::string(when) + "|" + OneLine(text.convert(e.Text)) + "|" + OneLine(note));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> TableToDos(const TApptTable& table) {
    TextToUtf8 text(437);
    std::vector<std::string> out;
    for (int i = 1; i <= table.Count(); ++i) {
        TApptEntry e = table.entry(i);
        if (e.Kind & kfToDo) out.push_back(text.convert(e.Text));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Parses the .ics file with libical and expands each event between the two ISO dates, both
// included. To-dos are passed over because the loop asks for events alone.
std::vector<std::string> LibicalLines(const std::string& icsPath, const std::string& from, const std::string& to) {
    std::string whole = ReadWhole(icsPath);
    std::unique_ptr<icalcomponent, ComponentFree> calendar(icalparser_parse_string(whole.c_str()));
    EXPECT_TRUE(calendar) << "libical cannot parse " << icsPath;
    std::vector<std::string> lines;
    // The expectation above records the failure but does not leave the function, and the code
    // below needs a calendar.
    if (!calendar) return lines;
    icaltimetype start = FloatingDay(from, 0, 0);
    // Reaches to 23:59 so that the last day's appointments count, such as one at 23:30.
    icaltimetype end = FloatingDay(to, 23, 59);
    for (icalcomponent* c = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar.get(), ICAL_VEVENT_COMPONENT)) {
        const char* summary = icalcomponent_get_summary(c);
        const char* description = icalcomponent_get_description(c);
        // An event without a summary or description gives a null pointer, which becomes an empty
        // field. A start that is a date without a time makes the event all-day.
        Expansion e {&lines, icalcomponent_get_dtstart(c).is_date == 1,
                     OneLine(summary ? summary : "") + "|" + OneLine(description ? description : "")};
        icalcomponent_foreach_recurrence(c, start, end, &OnOccurrence, &e);
    }
    // The expansion also reports events that began before the range and
    // last into it; only starts in the range count.
    std::string first = from, last = to;
    // The first ten characters are the ISO date, so comparing text compares days. With from
    // 1995-01-02, a line starting 1995-01-01 is dropped even if its event ends on the 2nd.
    std::erase_if(lines, [&](const std::string& l) { return l.substr(0, 10) < first || l.substr(0, 10) > last; });
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Runs a shell command and returns its standard output by lines. Standard error is not captured. A
// command that cannot start or ends with another status than 0 fails the test, but the lines read
// so far are still returned.
std::vector<std::string> CommandLines(const std::string& command) {
    std::vector<std::string> lines;
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run " << command;
        return lines;
    }
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    // Called after the output is read to its end, so the command is not cut off while writing. The
    // result is a wait status, which also tells an end by a signal from an exit.
    int status = ::pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << out;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The shell sees the path in single quotes, so it may hold spaces but no single quote. The lines
// keep the script's order; nothing here sorts them.
std::vector<std::string> PythonLines(const std::string& icsPath, const std::string& from, const std::string& to) {
    return CommandLines(std::string("/usr/bin/python3 ") + OCCURRENCES_SCRIPT + " '" + icsPath + "' " + from + " " +
                        to);
}

std::vector<std::string> PythonToDos(const std::string& icsPath) {
    return CommandLines(std::string("/usr/bin/python3 ") + OCCURRENCES_SCRIPT + " '" + icsPath + "' todos");
}

}  // namespace ovw::test
