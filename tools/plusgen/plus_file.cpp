/*
 * Turns a text description into a PlusCalendar and a PlusCalendar into the bytes of an OV+
 * calendar file. ParsePlusDescription reads the text line by line and attaches details to the
 * latest day, item or repeat. EncodePlusFile then writes a header record, the day records and, if
 * wanted, one record of repeats, all framed by EncodePlusRecord. Notes are found by their position
 * among a record's blocks, so numbers must be settled before the blocks are written. Calendars
 * built in code can override lengths and numbers, and such values are written unchecked.
 */
#include "tools/plusgen/plus_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "common/byte_cursor.h"
#include "converter/formats/plus_format.h"

namespace ovw::samples {
namespace {

constexpr std::uint8_t kNone = kPlusNotGiven;

// A growing byte buffer that writes at its end. Values are cut to the width of the field without a
// check, so a caller must keep them in range.
struct Bytes {
    std::vector<std::uint8_t> out;
    void u8(int v) { out.push_back(static_cast<std::uint8_t>(v)); }
    void u16(int v) {
        out.resize(out.size() + 2);
        PutU16(out, out.size() - 2, static_cast<std::uint16_t>(v));
    }
    void u32(std::uint32_t v) {
        out.resize(out.size() + 4);
        PutU32(out, out.size() - 4, v);
    }
    void text(const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }
    void ztext(const std::string& s) {
        text(s);
        u8(0);
    }
    void append(const std::vector<std::uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); }
    void date(const PlusDate& d) {
        // The year is stored as an offset in one byte: 1995 becomes 95, and 1900 to 2155 is the
        // range that fits.
        u8(d.year - 1900);
        u8(d.month);
        u8(d.day);
    }
};

void NoteBlock(Bytes& b, const PlusNote& note) {
    // The length covers the bytes ahead of the text plus the text, which has no terminator. A
    // blockLength of 0 or more is written instead, without changing how much text follows.
    b.u16(note.blockLength >= 0 ? note.blockLength : static_cast<int>(kPlusNoteTextAt + note.text.size()));
    b.u32(0);
    b.u16(0);
    b.text(note.text);
}

// Note numbers of a day: the day text's note is 2, the items' notes follow
// in item order.
struct DayNumbers {
    std::vector<int> item;  // -1: no note number
    // The number of the last block EncodePlusDayRecord generates.
    int highest = 0;
    int noteWord = 0;
};

// Works out the numbers before anything is written, because the day header and the items refer to
// blocks that come after them. Take a day with a note, an item with a note, and a second item
// without one but with secondNumber 4: the items get 3 and -1, and highest and noteWord become 4
// when no noteWord is given.
DayNumbers NumberDayNotes(const PlusDay& day) {
    DayNumbers n;
    int next = day.note ? 3 : 2;
    int highest = day.note ? 2 : 0;
    for (const auto& item : day.items) {
        // A number set by the caller is used as it is and does not advance next, so automatic
        // numbers keep their own sequence.
        int number = item.noteNumber >= 0 ? item.noteNumber : item.note ? next++ : -1;
        n.item.push_back(number);
        highest = std::max({highest, number, item.secondNumber});
    }
    // With a day note the word holds the highest number in use, not the 2 of the note itself;
    // without one it is 0.
    n.noteWord = day.noteWord >= 0 ? day.noteWord : day.note ? highest : 0;
    // A noteWord set by the caller can exceed the numbers in use, and then raises the count of
    // blocks to match.
    n.highest = std::max(highest, n.noteWord);
    return n;
}

// Gives month, day or week, and weekday, with kNone where the kind does not use a place. The
// fourth Thursday of November gives 11, 4, 4; a Weekly repeat on Monday gives kNone, kNone, 1.
std::array<int, 3> RepeatKindBytes(const PlusRepeat& r) {
    std::array<int, 3> k {kNone, kNone, kNone};
    switch (r.kind) {
    case PlusRepeatKind::Daily: break;
    case PlusRepeatKind::Weekly: k[2] = r.weekday; break;
    // A missing day is taken from the first date here, whereas YearlyDay below writes kNone for
    // it.
    case PlusRepeatKind::MonthlyDay: k[1] = r.day >= 0 ? r.day : r.first.day; break;
    case PlusRepeatKind::MonthlyWeekday:
        k[1] = r.week;
        k[2] = r.weekday;
        break;
    case PlusRepeatKind::YearlyDay:
        k[0] = r.month;
        k[1] = r.day >= 0 ? r.day : kNone;
        break;
    case PlusRepeatKind::YearlyWeekday:
        k[0] = r.month;
        k[1] = r.week;
        k[2] = r.weekday;
        break;
    }
    // Applied last, so a raw value replaces whatever the kind put in that place.
    if (r.rawMonth >= 0) k[0] = r.rawMonth;
    if (r.rawDayOrWeek >= 0) k[1] = r.rawDayOrWeek;
    if (r.rawWeekday >= 0) k[2] = r.rawWeekday;
    return k;
}

}  // namespace

std::vector<std::uint8_t> EncodePlusRecord(const std::vector<std::uint8_t>& data,
                                           std::optional<std::uint32_t> lengthField) {
    Bytes b;
    // The length counts its own four bytes: 28 bytes of data give 32. A lengthField from the
    // caller is written instead, and the data still follows in full.
    b.u32(lengthField ? *lengthField : static_cast<std::uint32_t>(data.size() + 4));
    b.append(data);
    return b.out;
}

std::vector<std::uint8_t> EncodePlusDayRecord(const PlusDay& day) {
    DayNumbers numbers = NumberDayNotes(day);
    Bytes b;
    // The terminator is counted with the text, so "Only days" adds 10 to the header size. An empty
    // text adds nothing here and is not written below, not even as a terminator.
    b.u16(static_cast<int>(kPlusDayHeaderSize + (day.text.empty() ? 0 : day.text.size() + 1)));
    b.date(day.date);
    b.u8(0);
    b.u8(day.mark ? kPlusDayMark : 0);
    b.u16(numbers.noteWord);
    if (!day.text.empty()) b.ztext(day.text);

    if (day.items.empty()) {
        // The size word counts itself, so 2 means that neither a count nor items follow.
        b.u16(2);
    } else {
        Bytes items;
        for (std::size_t i = 0; i < day.items.size(); ++i) {
            const PlusTimedItem& item = day.items[i];
            int number = numbers.item[i];
            // The flags announce which optional bytes are present, so each must agree with the
            // matching condition below, and the order of the bytes is fixed.
            int flags = (number >= 0 ? kPlusTimedHasNote : 0) | (item.secondNumber >= 0 ? kPlusTimedMarked : 0) |
                        (item.endHour >= 0 ? kPlusTimedHasEnd : 0);
            items.u8(flags);
            if (number >= 0) items.u8(number);
            if (item.secondNumber >= 0) items.u8(item.secondNumber);
            items.u8(item.hour);
            items.u8(item.minute);
            if (item.endHour >= 0) {
                items.u8(item.endHour);
                items.u8(item.endMinute);
            }
            items.ztext(item.text);
        }
        // The 4 covers this size word and the count after it. One item at 8:00 with text "X" and
        // no options takes 5 bytes (flags, hour, minute, letter, terminator), so the size is 9.
        b.u16(static_cast<int>(4 + items.out.size()));
        b.u16(static_cast<int>(day.items.size()));
        b.append(items.out);
    }

    if (!day.blocks.empty()) {
        // Blocks set by the caller replace the generated ones entirely, so notes held by the day
        // or its items are not written in this case.
        for (const auto& block : day.blocks) NoteBlock(b, block);
    } else {
        // A block carries no number of its own; the first is 2 and the rest follow. Numbers
        // without a text must therefore still get an empty block, or later notes would shift.
        for (int i = 2; i <= numbers.highest; ++i) {
            PlusNote note;
            if (i == 2 && day.note) note.text = *day.note;
            // An item with a noteNumber set by the caller is passed over, so its own note text is
            // not placed in a block.
            for (std::size_t k = 0; k < day.items.size(); ++k)
                if (numbers.item[k] == i && day.items[k].note && day.items[k].noteNumber < 0)
                    note.text = *day.items[k].note;
            NoteBlock(b, note);
        }
    }
    return EncodePlusRecord(b.out, day.recordLength);
}

// Builds the definitions in a buffer of their own, since their total size is written ahead of
// them. Note texts are collected on the way and written after all the definitions.
std::vector<std::uint8_t> EncodePlusRepeatsRecord(const PlusCalendar& calendar) {
    Bytes defs;
    std::vector<PlusNote> notes;
    for (const auto& r : calendar.repeats) {
        // 0 marks a repeat without a note.
        int number = 0;
        if (r.noteNumber >= 0) {
            number = r.noteNumber;
        } else if (r.note) {
            notes.push_back({*r.note});
            // The size is taken after the push, so the first note gets 2 and the second 3,
            // matching the order in which the blocks are written.
            number = static_cast<int>(notes.size()) + 1;
        }
        std::array<int, 3> kind = RepeatKindBytes(r);
        defs.u8(r.exceptions.empty() ? 0 : kPlusHasExceptions);
        defs.u8(number);
        defs.u8(r.extra ? 1 : 0);
        defs.u8(r.startHour);
        defs.u8(r.startMinute);
        defs.u8(r.endHour);
        defs.u8(r.endMinute);
        defs.u8(0);
        for (int k : kind) defs.u8(k);
        defs.date(r.first);
        // Without a last date its three bytes are filled with kNone, which keeps the text at the
        // same offset.
        if (r.last) defs.date(*r.last);
        else
            for (int i = 0; i < 3; ++i) defs.u8(kNone);
        defs.ztext(r.text);
        if (!r.exceptions.empty()) {
            // The list is present just when kPlusHasExceptions was set above. Its count is a
            // single byte, and an entry takes four: the date and a zero.
            defs.u8(static_cast<int>(r.exceptions.size()));
            for (const auto& d : r.exceptions) {
                defs.date(d);
                defs.u8(0);
            }
        }
    }
    Bytes b;
    b.u16(0);
    b.u8(kPlusRepeatsMarker);
    b.u8(0);
    b.u16(0);
    // Counts this word, the number of repeats and the definitions, but not the notes; with no
    // repeats it is 4.
    b.u16(calendar.definitionsSize >= 0 ? calendar.definitionsSize : static_cast<int>(4 + defs.out.size()));
    b.u16(static_cast<int>(calendar.repeats.size()));
    b.append(defs.out);
    for (const auto& n : notes) NoteBlock(b, n);
    // These follow the numbered notes, so they cannot shift the numbers already given to repeats.
    for (const auto& n : calendar.extraRepeatNotes) NoteBlock(b, n);
    return EncodePlusRecord(b.out);
}

std::vector<std::uint8_t> EncodePlusFile(const PlusCalendar& calendar) {
    Bytes b;
    Bytes header;
    header.text("OV+ CALENDAR");
    // Pads the 12 characters of the signature with zeros to 28 bytes, which makes a record of 32
    // with its length field.
    header.out.resize(28, 0);
    b.append(EncodePlusRecord(header.out));
    for (const auto& day : calendar.days) b.append(EncodePlusDayRecord(day));
    if (calendar.repeatsRecord) b.append(EncodePlusRepeatsRecord(calendar));
    return b.out;
}

// ---- The description ---------------------------------------------------

namespace {

// Being noreturn, it lets Number end without a return value after calling it.
[[noreturn]] void Fault(int line, const std::string& what) {
    throw std::runtime_error("line " + std::to_string(line) + ": " + what);
}

PlusDate ParseDate(const std::string& s, int line) {
    PlusDate d;
    char tail = 0;
    // The %c catches trailing characters: "1995-1-2" converts three fields, "1995-1-2x" four. The
    // date itself is not checked against the calendar, so 1998-2-29 is accepted.
    if (std::sscanf(s.c_str(), "%d-%d-%d%c", &d.year, &d.month, &d.day, &tail) != 3)
        Fault(line, "expected a date YYYY-MM-DD, found '" + s + "'");
    return d;
}

// "hh:mm" or "hh:mm-hh:mm"; the end hour is -1 without an end time.
std::array<int, 4> ParseTimes(const std::string& s, int line) {
    std::array<int, 4> t {0, 0, -1, 0};
    char tail = 0;
    int n = std::sscanf(s.c_str(), "%d:%d-%d:%d%c", &t[0], &t[1], &t[2], &t[3], &tail);
    // "9:30" converts two fields and "9:30-10:00" four. An unfinished end such as "9:30-10"
    // converts three and is refused.
    if (n != 2 && n != 4) Fault(line, "expected a time hh:mm or hh:mm-hh:mm, found '" + s + "'");
    if (n == 2) t[2] = -1;
    return t;
}

// Counts from sun = 0 to sat = 6 and knows lower-case names alone. The -1 for other words also
// serves ParseRepeat as a test of whether a weekday is there.
int WeekdayNumber(const std::string& s) {
    static const char* kNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    for (int i = 0; i < 7; ++i)
        if (s == kNames[i]) return i;
    return -1;
}

int Number(const std::string& s, int line) {
    try {
        std::size_t used = 0;
        int v = std::stoi(s, &used);
        // stoi stops at the first character that does not fit, so "12x" must be refused by the
        // length. That case and stoi's own exceptions both end at the Fault below.
        if (used == s.size()) return v;
    } catch (const std::exception&) {}
    Fault(line, "expected a number, found '" + s + "'");
}

// Takes the remainder of the line with its inner spaces. Trailing spaces go, as does the carriage
// return of a file with DOS line ends; if nothing is left the result is empty.
std::string Rest(std::istringstream& fields) {
    std::string rest;
    std::getline(fields >> std::ws, rest);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\r')) rest.pop_back();
    return rest;
}

std::string Next(std::istringstream& fields, int line, const char* what) {
    std::string token;
    if (!(fields >> token)) Fault(line, std::string("expected ") + what);
    return token;
}

PlusRepeat ParseRepeat(std::istringstream& fields, int line) {
    PlusRepeat r;
    std::string kind = Next(fields, line, "a repeat kind");
    if (kind == "daily") {
        r.kind = PlusRepeatKind::Daily;
    } else if (kind == "weekly") {
        r.kind = PlusRepeatKind::Weekly;
        r.weekday = WeekdayNumber(Next(fields, line, "a weekday"));
        if (r.weekday < 0) Fault(line, "expected a weekday sun..sat");
    } else if (kind == "monthly" || kind == "yearly") {
        bool yearly = kind == "yearly";
        if (yearly) r.month = Number(Next(fields, line, "a month"), line);
        std::string dayOrWeek = Next(fields, line, "a day or a week");
        // The next word may be a weekday or already the first date, so it is read ahead and the
        // place is remembered. "monthly 2 tue 1995-1-10" means the second Tuesday, "monthly 31
        // 1995-1-31" the 31st.
        std::streampos mark = fields.tellg();
        std::string maybeWeekday;
        fields >> maybeWeekday;
        int weekday = WeekdayNumber(maybeWeekday);
        if (weekday >= 0) {
            r.kind = yearly ? PlusRepeatKind::YearlyWeekday : PlusRepeatKind::MonthlyWeekday;
            r.week = Number(dayOrWeek, line);
            r.weekday = weekday;
        } else {
            // The word was no weekday and must be read again as the date. A read that ran into the
            // end of the line leaves the stream failed, and seekg would do nothing before clear.
            fields.clear();
            fields.seekg(mark);
            r.kind = yearly ? PlusRepeatKind::YearlyDay : PlusRepeatKind::MonthlyDay;
            // A "-" leaves the day at -1, which RepeatKindBytes resolves differently for monthly
            // and yearly repeats.
            r.day = dayOrWeek == "-" ? -1 : Number(dayOrWeek, line);
        }
    } else {
        Fault(line, "unknown repeat kind '" + kind + "' (daily, weekly, monthly, yearly)");
    }
    r.first = ParseDate(Next(fields, line, "the first date"), line);
    std::string last = Next(fields, line, "the last date or never");
    if (last != "never") r.last = ParseDate(last, line);
    auto t = ParseTimes(Next(fields, line, "the time"), line);
    r.startHour = t[0];
    r.startMinute = t[1];
    // Without an end time a repeat ends when it starts, so 9:30 gives 9:30 to 9:30. Timed items
    // keep -1 instead.
    r.endHour = t[2] < 0 ? t[0] : t[2];
    r.endMinute = t[2] < 0 ? t[1] : t[3];
    r.text = Rest(fields);
    return r;
}

}  // namespace

PlusCalendar ParsePlusDescription(std::istream& in) {
    PlusCalendar calendar;
    // Remembers what the latest line created. It decides where a note goes and guarantees that the
    // back() calls below find an element.
    enum class Last { None, Day, Item, Repeat } last = Last::None;
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        auto hash = text.find('#');
        // A # starts a comment anywhere on the line, so a text or note cannot contain one.
        if (hash != std::string::npos) text.erase(hash);
        std::istringstream fields(text);
        std::string word;
        // Blank and comment lines are skipped but have been counted, which keeps the line numbers
        // in messages right.
        if (!(fields >> word)) continue;
        if (word == "day") {
            PlusDay d;
            d.date = ParseDate(Next(fields, line, "a date"), line);
            d.text = Rest(fields);
            // A lone "-" stands for a day without text, which is then written without a text
            // field.
            if (d.text == "-") d.text.clear();
            calendar.days.push_back(d);
            last = Last::Day;
        } else if (word == "at") {
            // After a repeat, a new day line is needed before further items.
            if (last == Last::None || last == Last::Repeat) Fault(line, "'at' belongs to a day");
            PlusTimedItem item;
            auto t = ParseTimes(Next(fields, line, "a time"), line);
            item.hour = t[0];
            item.minute = t[1];
            item.endHour = t[2];
            item.endMinute = t[3];
            item.text = Rest(fields);
            calendar.days.back().items.push_back(item);
            last = Last::Item;
        } else if (word == "mark") {
            if (last != Last::Day && last != Last::Item) Fault(line, "'mark' belongs to a day");
            // Leaves last as it was, so a note after the mark still goes to the same day or item.
            calendar.days.back().mark = true;
        } else if (word == "note") {
            std::string note = Rest(fields);
            // A day's own note must come before its first "at", since later ones go to the item. A
            // second note for the same owner replaces the first.
            if (last == Last::Day) calendar.days.back().note = note;
            else if (last == Last::Item) calendar.days.back().items.back().note = note;
            else if (last == Last::Repeat) calendar.repeats.back().note = note;
            else Fault(line, "'note' belongs to a day, an item or a repeat");
        } else if (word == "repeat") {
            calendar.repeats.push_back(ParseRepeat(fields, line));
            last = Last::Repeat;
        } else if (word == "except") {
            if (last != Last::Repeat) Fault(line, "'except' belongs to a repeat");
            calendar.repeats.back().exceptions.push_back(ParseDate(Next(fields, line, "a date"), line));
        } else if (word == "extra") {
            if (last != Last::Repeat) Fault(line, "'extra' belongs to a repeat");
            calendar.repeats.back().extra = true;
        } else {
            Fault(line, "unknown word '" + word + "' (day, at, mark, note, repeat, except, extra)");
        }
    }
    return calendar;
}

}  // namespace ovw::samples
