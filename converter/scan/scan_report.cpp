// The scan's two forms: a table for people and JSON for programs.
#include <algorithm>
#include <cstdio>

#include "common/text.h"
#include "converter/scan/calendar_scan.h"

namespace ovw {
namespace {

std::string IsoDay(RangeDay day) { return IsoDateOfRangeDay(day); }

// The length of the UTF-8 sequence at `at`, or 0 when none starts there:
// overlong forms, surrogates and code points past U+10FFFF are none.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
    // The caller must pass an `at` inside the text, since the lead byte is read unchecked. The
    // unsigned cast matters: as a signed char, bytes from 0x80 up would be negative and pass as
    // ASCII.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    // Leads 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start overlong
    // forms, so all of them give 0. A sequence cut off by the end of the text is refused below,
    // before its later bytes are read.
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // The second byte settles what the lead leaves open: after 0xE0 and 0xF0 a low one means an
    // overlong form, after 0xED a high one means a surrogate, and after 0xF4 a high one lies past
    // U+10FFFF.
    const unsigned char second = byte(at + 1);
    if (lead == 0xE0 && second < 0xA0) return 0;
    if (lead == 0xED && second >= 0xA0) return 0;
    if (lead == 0xF0 && second < 0x90) return 0;
    if (lead == 0xF4 && second >= 0x90) return 0;
    return length;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Paths found on old disks, and texts of a DOS code page, need not be
// UTF-8: each byte of no UTF-8 sequence becomes U+FFFD, so the output is
// always valid UTF-8. `control` gives the form of a control character;
// JSON also wants '"' and '\\' escaped.
template <class Control>
std::string Utf8Form(std::string_view text, Control control, bool escapeQuotes = false) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceAt(text, i);
        if (length == 0) {
            out.append(kReplacement);
            // Moves on by one byte only, so a good character right after a broken one is kept:
            // 0xE2 followed by "A" gives U+FFFD and "A".
            ++i;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // U+0080 to U+009F are encoded as 0xC2 and a byte from 0x80 to 0x9F. The length is tested
        // first, so text[i + 1] exists when it is read.
        const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (c < 0x20 || c == 0x7F || c1) {
            // The callback gets the whole character, one byte or two, and appends its own form;
            // nothing else is written for it.
            control(out, text.substr(i, length));
        } else {
            if (escapeQuotes && (c == '"' || c == '\\')) out.push_back('\\');
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

// The quotes belong to the date only, so a missing day is a JSON null and not the string "null".
std::string JsonDay(RangeDay day) { return day == kNoRangeDay ? "null" : "\"" + IsoDay(day) + "\""; }

std::string ShownDay(RangeDay day) { return day == kNoRangeDay ? "-" : IsoDay(day); }

// The columns after the path: their titles and widths; the counts are
// aligned to the right.
struct Column {
    std::string_view title;
    std::size_t width;
    bool count;
};
// Row matches cells to columns by index alone, so the cells that ScanTable lists must keep this
// order and may not outnumber the columns.
constexpr Column kColumns[] = {{"EDITION", 8, false}, {"APPTS", 7, true},  {"REPEATS", 8, true}, {"TODOS", 6, true},
                               {"FIRST", 10, false},  {"LAST", 10, false}, {"NOTES", 6, true},   {"MISSING", 8, true}};

std::string Row(const std::string& path, std::size_t pathWidth, const std::vector<std::string>& cells) {
    std::string line = PadBlanks(path, pathWidth);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Column& column = kColumns[i];
        // A count of "12" in a column of 7 gets 5 blanks before it. A cell wider than its column
        // leaves no room instead of wrapping below zero, and pushes the rest of the line to the
        // right.
        const std::size_t room = column.width - std::min(column.width, cells[i].size());
        line += "  ";
        line += column.count ? std::string(room, ' ') + cells[i] : PadBlanks(cells[i], column.width);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace

std::string JsonQuoted(std::string_view text) {
    std::string out = "\"";
    out += Utf8Form(
        text,
        [](std::string& to, std::string_view c) {
            // C0 and DEL as \u escapes; C1 controls (two bytes) too.
            unsigned code = static_cast<unsigned char>(c[0]);
            if (c.size() == 2) code = ((code & 0x1F) << 6) | (static_cast<unsigned char>(c[1]) & 0x3F);
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", code);
            to.append(escape);
        },
        /*escapeQuotes=*/true);
    return out + "\"";
}

// One '?' stands for each control character, also for a two-byte one. Line ends and the escape
// character are among them, so a file name can neither break a table row nor send the terminal a
// command.
std::string TerminalText(std::string_view text) {
    return Utf8Form(text, [](std::string& out, std::string_view) { out.push_back('?'); });
}

std::string ScanTable(const std::vector<ScannedCalendar>& calendars) {
    std::vector<std::string> paths;
    // Starts at the length of the title PATH, so the header fits when all paths are shorter or
    // there are none.
    std::size_t pathWidth = 4;
    for (const ScannedCalendar& c : calendars) {
        paths.push_back(TerminalText(c.path));
        pathWidth = std::max(pathWidth, paths.back().size());
    }
    std::vector<std::string> titles;
    for (const Column& column : kColumns) titles.emplace_back(column.title);
    std::string out = Row("PATH", pathWidth, titles) + "\n";
    for (std::size_t i = 0; i < calendars.size(); ++i) {
        const ScannedCalendar& c = calendars[i];
        out += Row(paths[i], pathWidth,
                   {std::string(NamesOf(c.edition).scanWord), std::to_string(c.counts.appointments),
                    std::to_string(c.counts.repeating), std::to_string(c.counts.toDos), ShownDay(c.counts.first),
                    ShownDay(c.counts.last), std::to_string(c.counts.notes), std::to_string(c.counts.missingNotes)}) +
               "\n";
        // The label goes by the calendar, not by the single warning: once a calendar is damaged,
        // each of its lines says so.
        for (const std::string& warning : c.warnings)
            out += std::string(c.damaged ? "    damaged: " : "    warning: ") + TerminalText(warning) + "\n";
    }
    return out;
}

// The path goes through JsonQuoted, so one that is not valid UTF-8 comes out with U+FFFD in it and
// may not serve to open the file again. The edition's word is put between quotes unescaped and so
// must need no escaping.
std::string ScanJson(const std::vector<ScannedCalendar>& calendars) {
    std::string out = "{\"calendars\": [";
    for (std::size_t i = 0; i < calendars.size(); ++i) {
        const ScannedCalendar& c = calendars[i];
        out += i == 0 ? "\n  " : ",\n  ";
        out += "{\"path\": " + JsonQuoted(c.path);
        out += ", \"edition\": \"" + std::string(NamesOf(c.edition).scanWord) + "\"";
        const ExportCounts& n = c.counts;
        out += ", \"appointments\": " + std::to_string(n.appointments);
        out += ", \"repeating\": " + std::to_string(n.repeating);
        out += ", \"todos\": " + std::to_string(n.toDos);
        out += ", \"first\": " + JsonDay(n.first);
        out += ", \"last\": " + JsonDay(n.last);
        out += ", \"notes\": " + std::to_string(n.notes);
        out += ", \"missing_notes\": " + std::to_string(n.missingNotes);
        out += ", \"warnings\": [";
        for (std::size_t w = 0; w < c.warnings.size(); ++w) out += (w ? ", " : "") + JsonQuoted(c.warnings[w]);
        out += "], \"damaged\": ";
        out += c.damaged ? "true}" : "false}";
    }
    // An empty scan closes the array on the same line, as {"calendars": []}.
    out += calendars.empty() ? "]}\n" : "\n]}\n";
    return out;
}

}  // namespace ovw
