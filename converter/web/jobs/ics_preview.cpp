#include "converter/web/jobs/ics_preview.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace ovw::web {
namespace {

constexpr long kSecondsPerDay = 24L * 60 * 60;

struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
struct IteratorFree {
    void operator()(icalrecur_iterator* i) const { icalrecur_iterator_free(i); }
};

// The day of a time; kNoRangeDay past the years a range holds.
RangeDay DayOfTime(const icaltimetype& t) { return RangeDayOfDate(t.day, t.month, t.year); }

std::string IsoOf(const icaltimetype& t) {
    char text[32];
    if (t.is_date) std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
    else std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    return text;
}

std::optional<std::string> IsoOrNone(const icaltimetype& t) {
    if (icaltime_is_null_time(t)) return std::nullopt;
    return IsoOf(t);
}

std::optional<std::string> TextOrNone(const char* text) {
    if (!text) return std::nullopt;
    return std::string(text);
}

// The month of a day: its first and its last day.
DateRange MonthOf(RangeDay day) {
    const DMY d = DateOfRangeDay(day);
    return {RangeDayOfDate(1, d.month, d.year), RangeDayOfDate(MonthDays(d.month, d.year), d.month, d.year)};
}

// Whether an EXDATE takes out the occurrence at `t`: the same day, and for
// a timed event the same time of day (the export writes its EXDATEs in the
// form of DTSTART).
bool SameOccurrence(const icaltimetype& t, const icaltimetype& exception) {
    if (t.year != exception.year || t.month != exception.month || t.day != exception.day) return false;
    if (t.is_date || exception.is_date) return true;
    return t.hour == exception.hour && t.minute == exception.minute && t.second == exception.second;
}

std::vector<icaltimetype> ExceptionsOf(icalcomponent* event) {
    std::vector<icaltimetype> exceptions;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY))
        exceptions.push_back(icalproperty_get_exdate(p));
    return exceptions;
}

std::optional<std::string> RuleTextOf(icalproperty* rrule) {
    if (!rrule) return std::nullopt;
    char* text = icalproperty_get_value_as_string_r(rrule);
    if (!text) return std::nullopt;
    std::string rule = text;
    icalmemory_free_buffer(text);
    return rule;
}

// How far an occurrence's end lies after its start, by the fields of both
// (wall-clock time, zones aside); none when the event has no end.
long LengthInSeconds(icalcomponent* event, const icaltimetype& start) {
    const icaltimetype end = icalcomponent_get_dtend(event);
    if (icaltime_is_null_time(end)) return 0;
    return static_cast<long>(icaltime_as_timet(end) - icaltime_as_timet(start));
}

icaltimetype EndOf(icaltimetype start, long seconds) {
    if (start.is_date) icaltime_adjust(&start, static_cast<int>(seconds / kSecondsPerDay), 0, 0, 0);
    else icaltime_adjust(&start, 0, 0, 0, static_cast<int>(seconds));
    return start;
}

// The occurrences of one VEVENT starting in the range, at most `most`.
class EventExpansion {
public:
    EventExpansion(icalcomponent* event, const DateRange& range, std::size_t most)
        : event_(event), range_(range), most_(most) {}

    void into(std::vector<PreviewEvent>& events) {
        const icaltimetype start = icalcomponent_get_dtstart(event_);
        if (icaltime_is_null_time(start)) return;
        const char* uid = icalcomponent_get_uid(event_);
        const char* summary = icalcomponent_get_summary(event_);
        model_.uid = uid ? uid : "";
        model_.summary = summary ? summary : "";
        model_.description = TextOrNone(icalcomponent_get_description(event_));
        model_.allDay = start.is_date != 0;
        length_ = LengthInSeconds(event_, start);
        icalproperty* rrule = icalcomponent_get_first_property(event_, ICAL_RRULE_PROPERTY);
        model_.rule = RuleTextOf(rrule);
        std::unique_ptr<icalrecur_iterator, IteratorFree> walk;
        if (rrule) walk.reset(icalrecur_iterator_new(icalproperty_get_rrule(rrule), start));
        if (!walk) {
            // A single event, or a rule libical cannot walk: DTSTART alone.
            if (inRange(start)) add(start, events);
            return;
        }
        const std::vector<icaltimetype> exceptions = ExceptionsOf(event_);
        std::size_t added = 0;
        for (icaltimetype t = icalrecur_iterator_next(walk.get()); !icaltime_is_null_time(t) && added < most_;
             t = icalrecur_iterator_next(walk.get())) {
            const RangeDay day = DayOfTime(t);
            // The walk runs forward: past the range's end nothing more comes.
            if (day == kNoRangeDay || day > range_.end) break;
            if (day < range_.start) continue;
            if (std::any_of(exceptions.begin(), exceptions.end(),
                            [&](const icaltimetype& e) { return SameOccurrence(t, e); }))
                continue;
            add(t, events);
            ++added;
        }
    }

private:
    bool inRange(const icaltimetype& t) const {
        const RangeDay day = DayOfTime(t);
        return day != kNoRangeDay && day >= range_.start && day <= range_.end;
    }

    void add(const icaltimetype& t, std::vector<PreviewEvent>& events) const {
        PreviewEvent e = model_;
        e.start = IsoOf(t);
        e.end = IsoOf(EndOf(t, length_));
        events.push_back(std::move(e));
    }

    icalcomponent* event_;
    DateRange range_;
    std::size_t most_;
    PreviewEvent model_;
    long length_ = 0;
};

PreviewToDo ToDoOf(icalcomponent* todo) {
    PreviewToDo t;
    const char* uid = icalcomponent_get_uid(todo);
    const char* summary = icalcomponent_get_summary(todo);
    t.uid = uid ? uid : "";
    t.summary = summary ? summary : "";
    t.description = TextOrNone(icalcomponent_get_description(todo));
    t.start = IsoOrNone(icalcomponent_get_dtstart(todo));
    t.due = IsoOrNone(icalcomponent_get_due(todo));
    if (icalproperty* p = icalcomponent_get_first_property(todo, ICAL_PRIORITY_PROPERTY)) {
        // 0 is no priority in iCalendar.
        if (int priority = icalproperty_get_priority(p); priority > 0) t.priority = priority;
    }
    t.completed = icalcomponent_get_status(todo) == ICAL_STATUS_COMPLETED;
    return t;
}

// The day of the earliest start of the calendar's events and to-dos;
// kNoRangeDay when none has one.
RangeDay EarliestStart(icalcomponent* calendar) {
    RangeDay earliest = kNoRangeDay;
    auto consider = [&](const icaltimetype& t) {
        if (!icaltime_is_null_time(t)) earliest = std::min(earliest, DayOfTime(t));
    };
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(c);
        if (kind != ICAL_VEVENT_COMPONENT && kind != ICAL_VTODO_COMPONENT) continue;
        const icaltimetype start = icalcomponent_get_dtstart(c);
        if (!icaltime_is_null_time(start)) consider(start);
        else if (kind == ICAL_VTODO_COMPONENT) consider(icalcomponent_get_due(c));
    }
    return earliest;
}

void KeepFirst(std::vector<PreviewEvent>& events, std::size_t most, bool& truncated) {
    std::stable_sort(events.begin(), events.end(),
                     [](const PreviewEvent& a, const PreviewEvent& b) { return a.start < b.start; });
    if (events.size() <= most) return;
    events.resize(most);
    truncated = true;
}

}  // namespace

IcsPreview PreviewOfIcs(const std::string& ics, std::optional<DateRange> range, std::size_t mostEvents) {
    std::unique_ptr<icalcomponent, ComponentFree> calendar(icalparser_parse_string(ics.c_str()));
    if (!calendar) throw std::runtime_error("libical cannot read the export");
    IcsPreview preview;
    if (range) {
        preview.range = *range;
    } else if (const RangeDay first = EarliestStart(calendar.get()); first != kNoRangeDay) {
        preview.range = MonthOf(first);
    }
    for (icalcomponent* c = icalcomponent_get_first_component(calendar.get(), ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar.get(), ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(c);
        if (kind == ICAL_VTODO_COMPONENT) {
            preview.toDos.push_back(ToDoOf(c));
        } else if (kind == ICAL_VEVENT_COMPONENT) {
            // Only the first `mostEvents` of all can be kept: each event
            // gives at most one more than those, and the list is cut back
            // before it grows past twice them.
            EventExpansion(c, preview.range, mostEvents + 1).into(preview.events);
            if (preview.events.size() > 2 * mostEvents) KeepFirst(preview.events, mostEvents, preview.truncated);
        }
    }
    KeepFirst(preview.events, mostEvents, preview.truncated);
    return preview;
}

}  // namespace ovw::web
