#pragma once
// What the .OVW decoder hands on, collected into comparable items, and what
// an appointment table becomes once written to a calendar file: the
// writer's documented rules (slot rounding, a taken or covered slot drops
// the later entry, empty texts add nothing, delimiter bytes become blanks).

#include <algorithm>
#include <bitset>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "common/text.h"
#include "converter/appt/appt_table.h"
#include "converter/calendar/calendar_model.h"
#include "converter/ovwfile/calendar_format.h"
#include "converter/support/dates.h"

namespace ovw::test {

struct Item {
    char what = 'A';  // A appointment, T to-do
    DayNumber date = NoDay;
    int start = -1;   // minutes; -1 all-day (and for to-dos)
    int length = -1;  // minutes; -1 none
    int marks = 0;    // the Windows edition's bits of the marks set
    int priority = 0;
    std::string text, note;

    auto key() const { return std::tie(what, date, start, length, marks, priority, text, note); }
    bool operator==(const Item& o) const { return key() == o.key(); }
};

inline std::ostream& operator<<(std::ostream& out, const Item& i) {
    DMY d = DayToDMY(i.date);
    return out << i.what << " " << d.year << "-" << d.month << "-" << d.day << " start " << i.start << " length "
               << i.length << " marks " << i.marks << " prio " << i.priority << " \"" << i.text << "\" note \""
               << i.note << "\"";
}

inline int MarkBits(const cal::Marks& m) {
    return (m.mark04 ? kfMark04 : 0) | (m.mark08 ? kfMark08 : 0) | (m.mark80 ? kfMark80 : 0);
}

class Collector : public cal::CalendarVisitor {
public:
    void appointment(const cal::Appointment& a) override {
        items.push_back({'A', DayNumberOf(a.date), a.start ? *a.start : -1, a.length ? *a.length : -1,
                         MarkBits(a.marks), 0, std::string(a.text), std::string(a.note)});
    }
    void repeating(const cal::RepeatingAppointment&) override { ++rules; }
    void toDo(const cal::ToDo& t) override {
        items.push_back({'T', DayNumberOf(t.date), -1, -1, MarkBits(t.marks), t.priority, std::string(t.text),
                         std::string(t.note)});
        dues.push_back(DayNumberOf(t.due));
        completed += t.completed;
    }
    std::vector<Item> items;
    std::vector<DayNumber> dues;
    int rules = 0;
    int completed = 0;
};

inline std::string Blanked(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '\t' || c == '\x7F') c = ' ';
    return out;
}

// The numbers of the table's appointment entries a calendar file written
// from it holds, in table order.
inline std::vector<int> WrittenEntries(const TApptTable& table) {
    std::vector<int> kept;
    std::map<DayNumber, std::pair<std::bitset<kSlotsPerDay + 1>, std::bitset<kSlotsPerDay + 1>>> days;
    for (int n = 1; n <= std::min<int>(table.Count(), kMaxEntries); ++n) {
        TApptEntry e = table.entry(n);
        PackedParts p = UnpackDateTime(e.DateTime);
        if (e.Kind & kfToDo || !DateOk(p.day, p.month, p.year) || TrimBlanks(e.Text).empty()) continue;
        auto& [taken, covered] = days[DMYToDay(p.day, p.month, p.year)];
        int s = SlotNumber(p.hour, p.minute);
        if (taken[s] || covered[s]) continue;
        taken[s] = true;
        for (int c = s + 1; c < s + e.Duration && c <= kSlotsPerDay; ++c) covered[c] = true;
        kept.push_back(n);
    }
    return kept;
}

// The items a calendar file written from this table holds, appointments by
// day and slot, then the to-dos in table order.
inline std::vector<Item> WrittenItems(const TApptTable& table) {
    std::vector<Item> appointments, toDos;
    for (int n : WrittenEntries(table)) {
        TApptEntry e = table.entry(n);
        PackedParts p = UnpackDateTime(e.DateTime);
        std::string text = Blanked(TrimBlanks(e.Text)), note = Blanked(table.noteText(e.Note));
        int s = SlotNumber(p.hour, p.minute);
        bool dayEntry = s == 1 && e.Duration <= 1;
        const int quarters = e.Duration & 0x1F;
        appointments.push_back({'A', DMYToDay(p.day, p.month, p.year), dayEntry ? -1 : (s - 1) * 15,
                                dayEntry ? -1 : quarters * kMinutesPerQuarter, e.Kind & (kfMark04 | kfMark80), 0, text,
                                note});
    }
    for (int n = 1; n <= std::min<int>(table.Count(), kMaxEntries); ++n) {
        TApptEntry e = table.entry(n);
        if (!(e.Kind & kfToDo)) continue;
        PackedParts p = UnpackDateTime(e.DateTime);
        std::string text = Blanked(TrimBlanks(e.Text)), note = Blanked(table.noteText(e.Note));
        int priority = p.second == 0 ? 0 : p.second == 2 ? 1 : p.second == 4 ? 2 : -1;
        toDos.push_back({'T', DMYToDay(p.day, p.month, p.year), -1, -1, 0, priority, text, note});
    }
    std::stable_sort(appointments.begin(), appointments.end(), [](const Item& a, const Item& b) {
        return std::tie(a.date, a.start) < std::tie(b.date, b.start);
    });
    appointments.insert(appointments.end(), toDos.begin(), toDos.end());
    return appointments;
}

}  // namespace ovw::test
