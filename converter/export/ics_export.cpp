#include "converter/export/ics_export.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <libical/ical.h>
#include <memory>
#include <unordered_map>
#include <vector>

#include "common/fnv_hash.h"
#include "converter/export/export_text.h"

namespace ovw {
namespace {

constexpr int kMinutesPerDay = 24 * 60;
// A rule whose occurrences from the range's start on are all exceptions
// for this long is taken to have one in the range.
constexpr int kLongestExceptionRun = 100000;
constexpr std::string_view kMarksProperty = "X-OVCONV-MARKS";
constexpr std::string_view kPriorityProperty = "X-OVCONV-PRIORITY";
// The SUMMARY of an item whose text is empty or only blanks: libical drops
// an empty SUMMARY, and a client may refuse a component without one.
constexpr std::string_view kNoTextSummary = "(no text)";
constexpr char kEventItem = 'E';
constexpr char kRuleItem = 'R';
constexpr char kToDoItem = 'T';

struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

struct RecurIteratorFree {
    void operator()(icalrecur_iterator* it) const { icalrecur_iterator_free(it); }
};

struct CharsFree {
    void operator()(char* p) const { std::free(p); }
};

icaltimetype DateOf(RangeDay day) {
    DMY d = DateOfRangeDay(day);
    icaltimetype t = icaltime_null_time();
    t.year = d.year;
    t.month = d.month;
    t.day = d.day;
    t.is_date = 1;
    return t;
}

RangeDay DayOf(const icaltimetype& t) { return RangeDayOfDate(t.day, t.month, t.year); }

// The three priorities of the DOS editions onto RFC 5545's high, medium
// and low; none for any other value.
int PriorityOf(int source) {
    switch (source) {
    case 0: return 1;
    case 1: return 5;
    case 2: return 9;
    default: return 0;
    }
}

std::string MarksOf(const cal::Marks& m) {
    std::string marks;
    auto add = [&](bool set, const char* name) {
        if (!set) return;
        if (!marks.empty()) marks += ',';
        marks += name;
    };
    add(m.mark04, "04");
    add(m.mark08, "08");
    add(m.mark80, "80");
    return marks;
}

// A summary is one line: some clients refuse a line break in it.
std::string SummaryOf(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    if (text.find_first_not_of(' ') == std::string::npos) return std::string(kNoTextSummary);
    return text;
}

// An item's identity as one number: each part led by its length, so that
// no two identities run together into the same bytes.
std::uint64_t IdentityOf(const ItemIdentity& item) {
    auto part = [](std::uint64_t h, std::string_view bytes) { return Fnv1a(Fnv1aNumber(h, bytes.size(), 4), bytes); };
    std::uint64_t h = part(kFnvOffset, item.calendar);
    h = part(h, NamesOf(item.edition).uidName);
    h = Fnv1aNumber(h, static_cast<unsigned char>(item.kind), 1);
    h = Fnv1aNumber(h, static_cast<std::uint64_t>(static_cast<std::uint32_t>(item.date)), 4);
    h = Fnv1aNumber(h, item.start ? static_cast<std::uint64_t>(*item.start) + 1 : 0, 4);
    h = part(h, item.text);
    return part(h, item.rule);
}

// Written out by hand: a UID is made for every item, and this is the
// export's busiest text.
std::string UidText(std::uint64_t identity, int sameBefore, const std::string& suffix) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string uid(16, '0');
    for (int i = 15; i >= 0; --i, identity >>= 4) uid[static_cast<std::size_t>(i)] = kHex[identity & 0xF];
    uid += '-';
    uid += std::to_string(sameBefore);
    uid += suffix;
    return uid;
}

// The fewest bytes a source spends on an item it holds whole (an OV
// Classic record), and the most items the UIDs' counter makes room for
// before it has seen them: a guess from the file's size, not a limit.
constexpr std::uintmax_t kBytesPerItem = 31;
constexpr std::uintmax_t kMostExpected = 2'000'000;

// How many items of each identity came before: one word for each item of
// the calendar, however large, in a table of open addressing; the few
// identities seen twice or more are counted beside it.
class IdentityCounter {
public:
    // Room for about this many identities from the start, so that a large
    // calendar is not copied from table to table as it grows.
    void reserve(std::size_t identities) {
        if (identities > slots_.size() * kLoadNumerator / kLoadDenominator)
            slots_.assign(identities * kLoadDenominator / kLoadNumerator + 1, 0);
    }

    int seenBefore(std::uint64_t identity) {
        // 0 marks a free slot.
        if (identity == 0) identity = 1;
        if ((used_ + 1) * kLoadDenominator > slots_.size() * kLoadNumerator) grow();
        std::size_t at = Home(identity, slots_.size());
        while (slots_[at] != 0 && slots_[at] != identity) at = Next(at);
        if (slots_[at] == identity) return ++repeated_[identity];
        slots_[at] = identity;
        ++used_;
        return 0;
    }

private:
    // At most four fifths of the slots in use; the table grows by half, so
    // that the old and the new table together stay small.
    static constexpr std::size_t kLoadNumerator = 4;
    static constexpr std::size_t kLoadDenominator = 5;
    static constexpr std::size_t kFirstSlots = 1024;

    // The identity's first slot: its mixed high half scaled onto the table.
    static std::size_t Home(std::uint64_t identity, std::size_t size) {
        const std::uint64_t mixed = (identity ^ (identity >> 29)) * 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>(((mixed >> 32) * static_cast<std::uint64_t>(size)) >> 32);
    }

    std::size_t Next(std::size_t at) const { return at + 1 == slots_.size() ? 0 : at + 1; }

    void grow() {
        std::vector<std::uint64_t> old = std::move(slots_);
        slots_.assign(old.empty() ? kFirstSlots : old.size() + old.size() / 2, 0);
        for (std::uint64_t identity : old) {
            if (identity == 0) continue;
            std::size_t at = Home(identity, slots_.size());
            while (slots_[at] != 0) at = Next(at);
            slots_[at] = identity;
        }
    }

    std::vector<std::uint64_t> slots_;
    std::size_t used_ = 0;
    std::unordered_map<std::uint64_t, int> repeated_;
};

std::string ByDay(int week, int weekday) {
    static constexpr const char* kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    return std::to_string(week) + kDays[weekday % 7];
}

std::string RuleText(const cal::Rule& r) {
    using cal::Frequency;
    switch (r.frequency) {
    case Frequency::Daily: return "FREQ=DAILY";
    case Frequency::Weekly: return "FREQ=WEEKLY";
    case Frequency::EveryTwoWeeks: return "FREQ=WEEKLY;INTERVAL=2";
    case Frequency::MonthlyOnDay: return "FREQ=MONTHLY;BYMONTHDAY=" + std::to_string(r.monthDay);
    case Frequency::MonthlyOnWeekday: return "FREQ=MONTHLY;BYDAY=" + ByDay(r.week, r.weekday);
    case Frequency::YearlyOnDate:
        return "FREQ=YEARLY;BYMONTH=" + std::to_string(r.month) + ";BYMONTHDAY=" + std::to_string(r.monthDay);
    case Frequency::YearlyOnWeekday:
        return "FREQ=YEARLY;BYMONTH=" + std::to_string(r.month) + ";BYDAY=" + ByDay(r.week, r.weekday);
    }
    return "FREQ=DAILY";
}

// A rule as its UID knows it: its kind and its last date (its first date
// is the UID's own). Its exceptions are not part of it: a date added to
// them updates the same item.
std::string RuleIdentity(const cal::Rule& r) {
    return RuleText(r) + ";LAST=" + (r.last == kNoRangeDay ? std::string("-") : std::to_string(r.last));
}

icaltimezone* BuiltinZone(const std::string& tzid) {
    return tzid.empty() ? nullptr : icaltimezone_get_builtin_timezone(tzid.c_str());
}

class ComponentBuilder : public cal::CalendarVisitor {
public:
    ComponentBuilder(const ExportOptions& options, ExportSink& out)
        : options_(options),
          out_(out),
          text_(options.codePage),
          zone_(BuiltinZone(options.timezone)),
          utc_(zone_ && zone_ == icaltimezone_get_utc_timezone()) {
        stamp_ = icaltime_from_string(options.stamp.c_str());
        calendar_ = options.calendarName;
        suffix_ = CalendarUidSuffix(calendar_, options.edition);
        identities_.reserve(options.expectedItems);
    }

    void appointment(const cal::Appointment& a) override {
        if (a.date == kNoRangeDay || a.date < options_.range.start || a.date > options_.range.end) return;
        Component c(icalcomponent_new_vevent());
        addEventProperties(c.get(), a, uidOf(kEventItem, a.date, a, ""));
        emit(std::move(c), "VEVENT");
        ++counts_.appointments;
        tally(a.note, a.noteMissing, a.date, kNoRangeDay);
    }

    void repeating(const cal::RepeatingAppointment& item) override {
        if (IsLeapDayRule(item.rule)) {
            leapDayRule(item);
            return;
        }
        rule(item);
    }

    void toDo(const cal::ToDo& t) override {
        Component c(icalcomponent_new_vtodo());
        icalcomponent* v = c.get();
        cal::Appointment untimed;
        untimed.text = t.text;
        std::string uid = uidOf(kToDoItem, t.date, untimed, "");
        icalcomponent_add_property(v, icalproperty_new_uid(uid.c_str()));
        icalcomponent_add_property(v, icalproperty_new_dtstamp(stamp_));
        bool dueValid = t.due != kNoRangeDay;
        // DUE may not come before DTSTART.
        if (t.date != kNoRangeDay && (!dueValid || t.date <= t.due))
            icalcomponent_add_property(v, icalproperty_new_dtstart(DateOf(t.date)));
        if (dueValid) icalcomponent_add_property(v, icalproperty_new_due(DateOf(t.due)));
        addTexts(v, t.text, t.note, t.marks);
        if (int p = PriorityOf(t.priority)) icalcomponent_add_property(v, icalproperty_new_priority(p));
        // Which way the DOS editions' priorities run is not known, so the
        // stored value goes beside the mapped one.
        addX(v, kPriorityProperty, std::to_string(t.priority));
        if (t.completed) icalcomponent_add_property(v, icalproperty_new_status(ICAL_STATUS_COMPLETED));
        emit(std::move(c), "VTODO");
        ++counts_.toDos;
        tally(t.note, t.noteMissing, t.date, t.due);
    }

    // Ends the calendar when anything was written.
    ExportCounts finish() {
        if (begun_) out_.end();
        return counts_;
    }

private:
    // A yearly rule on 29 February: the conversion files the later years on
    // 1 March, and keeps 1 March from then on. No RFC 5545 rule gives that,
    // so the first date is an event of its own and the rest a yearly rule on
    // 1 March from the next year on (an RDATE would do, but not every client
    // reads one).
    static bool IsLeapDayRule(const cal::Rule& r) {
        return r.frequency == cal::Frequency::YearlyOnDate && r.month == 2 && r.monthDay == 29;
    }

    void leapDayRule(const cal::RepeatingAppointment& item) {
        const cal::Rule& r = item.rule;
        if (r.first == kNoRangeDay || (r.last != kNoRangeDay && r.first > r.last)) return;
        if (std::find(r.exceptions.begin(), r.exceptions.end(), r.first) == r.exceptions.end())
            appointment(item.appointment);
        cal::RepeatingAppointment rest = item;
        rest.rule.first = RangeDayOfDate(1, 3, DateOfRangeDay(r.first).year + 1);
        rest.rule.month = 3;
        rest.rule.monthDay = 1;
        rest.appointment.date = rest.rule.first;
        // The rule keeps the UID it had as one rule from 29 February.
        rule(rest, r);
    }

    void rule(const cal::RepeatingAppointment& item) { rule(item, item.rule); }

    // `identity` is the rule as the source holds it, for the UID.
    void rule(const cal::RepeatingAppointment& item, const cal::Rule& identity) {
        const cal::Appointment& a = item.appointment;
        const cal::Rule& r = item.rule;
        if (r.first == kNoRangeDay || (r.last != kNoRangeDay && r.first > r.last)) return;
        // The checks walk the rule in floating time, the conversion's own:
        // a time the clock skips on a day still makes that day an
        // occurrence, which RFC 5545 moves forward by the gap.
        const icaltimetype start = floatingStartOf(a, r.first);
        icalrecurrencetype recur = icalrecurrencetype_from_string(RuleText(r).c_str());
        if (r.last != kNoRangeDay) recur.until = endOfDay(a, r.last);
        std::vector<RangeDay> exceptions(r.exceptions.begin(), r.exceptions.end());
        std::sort(exceptions.begin(), exceptions.end());
        exceptions.erase(std::unique(exceptions.begin(), exceptions.end()), exceptions.end());
        // An exception on a day the rule does not give would only puzzle
        // the programs that read the export.
        std::erase_if(exceptions, [&](RangeDay d) { return !isOccurrence(recur, start, d); });
        if (!hasOccurrenceInRange(recur, start, r, exceptions)) return;
        // DTSTART is the first occurrence that takes place; the exceptions
        // before it go.
        cal::Appointment first = a;
        first.date = firstTakingPlace(recur, start, exceptions);
        if (first.date == kNoRangeDay) return;
        std::erase_if(exceptions, [&](RangeDay d) { return d < first.date; });

        Component c(icalcomponent_new_vevent());
        addEventProperties(c.get(), first, uidOf(kRuleItem, identity.first, a, RuleIdentity(identity)));
        if (r.last != kNoRangeDay) recur.until = untilOf(a, r.last);
        icalcomponent_add_property(c.get(), icalproperty_new_rrule(recur));
        for (RangeDay d : exceptions) {
            icaltimetype t = startOf(a, d);
            icalproperty* p = icalproperty_new_exdate(t);
            icalcomponent_add_property(c.get(), timeProperty(p, t));
        }
        emit(std::move(c), "VEVENT");
        ++counts_.repeating;
        tally(a.note, a.noteMissing, first.date, r.last);
    }

    bool timed(const cal::Appointment& a) const { return a.start && *a.start >= 0 && *a.start < kMinutesPerDay; }

    icaltimetype floatingStartOf(const cal::Appointment& a, RangeDay day) const {
        icaltimetype t = DateOf(day);
        if (!timed(a)) return t;
        t.is_date = 0;
        t.hour = *a.start / 60;
        t.minute = *a.start % 60;
        return t;
    }

    icaltimetype startOf(const cal::Appointment& a, RangeDay day) const {
        icaltimetype t = floatingStartOf(a, day);
        if (zone_ && !t.is_date) t = icaltime_set_timezone(&t, zone_);
        return t;
    }

    // The last moment of a day in floating time: every occurrence of that
    // day starts before it, also one the clock moves past a gap.
    icaltimetype endOfDay(const cal::Appointment& a, RangeDay day) const {
        icaltimetype t = floatingStartOf(a, day);
        if (t.is_date) return t;
        t.hour = 23;
        t.minute = 59;
        t.second = 59;
        return t;
    }

    // UNTIL has the form of DTSTART: a date, a floating time, or (for a
    // time in a zone) the same moment in UTC; it is the end of the last
    // date, so that no engine loses the last occurrence to a time the clock
    // skips or to the conversion into UTC.
    icaltimetype untilOf(const cal::Appointment& a, RangeDay last) const {
        icaltimetype t = endOfDay(a, last);
        if (zone_ && !t.is_date) {
            t = icaltime_set_timezone(&t, zone_);
            t = icaltime_convert_to_zone(t, icaltimezone_get_utc_timezone());
        }
        return t;
    }

    // UTC times carry their "Z" and no TZID: UTC has no VTIMEZONE to name.
    icalproperty* timeProperty(icalproperty* p, const icaltimetype& t) const {
        if (zone_ && !utc_ && !t.is_date)
            icalproperty_add_parameter(p, icalparameter_new_tzid(options_.timezone.c_str()));
        return p;
    }

    void addEventProperties(icalcomponent* v, const cal::Appointment& a, const std::string& uid) {
        icalcomponent_add_property(v, icalproperty_new_uid(uid.c_str()));
        icalcomponent_add_property(v, icalproperty_new_dtstamp(stamp_));
        icaltimetype start = startOf(a, a.date);
        icalcomponent_add_property(v, timeProperty(icalproperty_new_dtstart(start), start));
        if (!timed(a)) {
            icaltimetype end = start;
            icaltime_adjust(&end, 1, 0, 0, 0);
            icalcomponent_add_property(v, icalproperty_new_dtend(end));
        } else if (a.end && *a.end > *a.start && *a.end < kMinutesPerDay) {
            icaltimetype end = start;
            end.hour = *a.end / 60;
            end.minute = *a.end % 60;
            icalcomponent_add_property(v, timeProperty(icalproperty_new_dtend(end), end));
        } else if (int minutes = a.length.value_or(0); minutes > 0) {
            icalcomponent_add_property(v, icalproperty_new_duration(icaldurationtype_from_int(minutes * 60)));
        }
        // Without DTEND or DURATION a timed event ends where it starts.
        addTexts(v, a.text, a.note, a.marks);
    }

    void addTexts(icalcomponent* v, std::string_view text, std::string_view note, const cal::Marks& itemMarks) {
        std::string summary = SummaryOf(text_.convert(text));
        icalcomponent_add_property(v, icalproperty_new_summary(summary.c_str()));
        std::string description = text_.convert(note);
        if (!description.empty()) icalcomponent_add_property(v, icalproperty_new_description(description.c_str()));
        std::string marks = MarksOf(itemMarks);
        if (!marks.empty()) addX(v, kMarksProperty, marks);
    }

    static void addX(icalcomponent* v, std::string_view name, const std::string& value) {
        icalproperty* p = icalproperty_new_x(value.c_str());
        icalproperty_set_x_name(p, std::string(name).c_str());
        icalcomponent_add_property(v, p);
    }

    static icaltimetype startOnDay(const icaltimetype& start, RangeDay day) {
        icaltimetype t = start;
        DMY date = DateOfRangeDay(day);
        t.year = date.year;
        t.month = date.month;
        t.day = date.day;
        return t;
    }

    bool isOccurrence(const icalrecurrencetype& recur, const icaltimetype& start, RangeDay day) const {
        if (day < DayOf(start)) return false;
        std::unique_ptr<icalrecur_iterator, RecurIteratorFree> it(icalrecur_iterator_new(recur, start));
        if (!it) return false;
        if (day > DayOf(start)) icalrecur_iterator_set_start(it.get(), startOnDay(start, day));
        icaltimetype t = icalrecur_iterator_next(it.get());
        return !icaltime_is_null_time(t) && DayOf(t) == day;
    }

    static RangeDay firstTakingPlace(const icalrecurrencetype& recur, const icaltimetype& start,
                                     const std::vector<RangeDay>& exceptions) {
        std::unique_ptr<icalrecur_iterator, RecurIteratorFree> it(icalrecur_iterator_new(recur, start));
        if (!it) return kNoRangeDay;
        for (int n = 0; n < kLongestExceptionRun; ++n) {
            icaltimetype t = icalrecur_iterator_next(it.get());
            if (icaltime_is_null_time(t)) return kNoRangeDay;
            RangeDay d = DayOf(t);
            if (!std::binary_search(exceptions.begin(), exceptions.end(), d)) return d;
        }
        return kNoRangeDay;
    }

    bool hasOccurrenceInRange(const icalrecurrencetype& recur, const icaltimetype& start, const cal::Rule& r,
                              const std::vector<RangeDay>& exceptions) const {
        std::unique_ptr<icalrecur_iterator, RecurIteratorFree> it(icalrecur_iterator_new(recur, start));
        if (!it) return false;
        if (options_.range.start > r.first)
            icalrecur_iterator_set_start(it.get(), startOnDay(start, options_.range.start));
        for (int n = 0; n < kLongestExceptionRun; ++n) {
            icaltimetype t = icalrecur_iterator_next(it.get());
            if (icaltime_is_null_time(t)) return false;
            RangeDay d = DayOf(t);
            if (d == kNoRangeDay || d > options_.range.end || (r.last != kNoRangeDay && d > r.last)) return false;
            if (d < options_.range.start) continue;
            if (!std::binary_search(exceptions.begin(), exceptions.end(), d)) return true;
        }
        return true;
    }

    // The UID of an item, counted among the items identical to it.
    std::string uidOf(char kind, RangeDay date, const cal::Appointment& a, std::string_view rule) {
        ItemIdentity id {calendar_, options_.edition, kind, date, timed(a) ? a.start : std::nullopt, a.text, rule};
        const std::uint64_t identity = IdentityOf(id);
        return UidText(identity, identities_.seenBefore(identity), suffix_);
    }

    void tally(std::string_view note, bool noteMissing, RangeDay day, RangeDay otherDay) {
        if (!note.empty()) ++counts_.notes;
        if (noteMissing) ++counts_.missingNotes;
        counts_.addDay(day);
        counts_.addDay(otherDay);
    }

    void emit(Component c, std::string_view kind) {
        if (!begun_) {
            begun_ = true;
            out_.begin(timezoneText());
        }
        std::unique_ptr<char, CharsFree> text(icalcomponent_as_ical_string_r(c.get()));
        icalproperty* uid = icalcomponent_get_first_property(c.get(), ICAL_UID_PROPERTY);
        out_.component(icalproperty_get_uid(uid), kind, text.get());
    }

    // The zone's VTIMEZONE, with the zone's own name as its TZID.
    std::string timezoneText() const {
        if (!zone_ || utc_) return {};
        Component tz(icalcomponent_new_clone(icaltimezone_get_component(zone_)));
        icalproperty* id = icalcomponent_get_first_property(tz.get(), ICAL_TZID_PROPERTY);
        if (id) icalproperty_set_tzid(id, options_.timezone.c_str());
        std::unique_ptr<char, CharsFree> text(icalcomponent_as_ical_string_r(tz.get()));
        return text.get();
    }

    const ExportOptions& options_;
    ExportSink& out_;
    TextToUtf8 text_;
    icaltimezone* zone_;
    // libical's UTC zone (UTC, GMT) has no component of its own.
    bool utc_;
    icaltimetype stamp_ {};
    ExportCounts counts_;
    bool begun_ = false;
    std::string calendar_;
    // How many items of each identity were given their UIDs.
    std::string suffix_;
    IdentityCounter identities_;
};

}  // namespace

bool KnownTimezone(const std::string& tzid) { return BuiltinZone(tzid) != nullptr; }

std::string ItemUid(const ItemIdentity& item, int sameBefore) {
    return UidText(IdentityOf(item), sameBefore, CalendarUidSuffix(item.calendar, item.edition));
}

ExportCounts ExportItems(const std::function<void(cal::CalendarVisitor&)>& decode, const ExportOptions& options,
                         ExportSink& out) {
    ComponentBuilder builder(options, out);
    decode(builder);
    return builder.finish();
}

ExportCounts ExportCalendar(cal::DecoderFunction decoder, const std::string& source, const ExportOptions& options,
                            ExportSink& out, StatusSink& sink) {
    ExportOptions named = options;
    if (named.calendarName.empty()) named.calendarName = CalendarNameOf(source);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(source, error);
    if (!error)
        named.expectedItems = static_cast<std::size_t>(std::min<std::uintmax_t>(size / kBytesPerItem, kMostExpected));
    return ExportItems([&](cal::CalendarVisitor& v) { decoder(source, v, sink); }, named, out);
}

}  // namespace ovw
