#include "converter/readers/plus/plus_decoder.h"

#include <algorithm>
#include <vector>

#include "common/files.h"
#include "common/status.h"
#include "converter/readers/plus/plus_internal.h"

namespace ovw {
namespace {

constexpr int kLastRuledWeek = 5;

// An item of the current day record, held until the record's notes have
// been read.
struct PendingItem {
    cal::Appointment appointment;
    std::string text;
};

class DayDecoder {
public:
    DayDecoder(TPlusReadState& state, cal::CalendarVisitor& visitor) : state_(state), visitor_(visitor) {}

    // Decodes the current day record; false when its inner sizes disagree
    // with its length (the items read until then are still handed on).
    bool decode() {
        items_.clear();
        owners_.clear();
        ByteCursor in(state_.recordData);
        bool sound = readDay(in) && readTimedItems(in) && readNotes(in);
        for (PendingItem& p : items_) {
            p.appointment.text = p.text;
            visitor_.appointment(p.appointment);
        }
        return sound;
    }

private:
    // The item that gets note number n: the last one given that number.
    void own(int noteNumber, int index) {
        if (noteNumber < kPlusDayNoteNumber) return;
        if (owners_.size() <= static_cast<std::size_t>(noteNumber))
            owners_.resize(static_cast<std::size_t>(noteNumber) + 1, -1);
        owners_[static_cast<std::size_t>(noteNumber)] = index;
    }

    cal::Appointment& add(std::string text) {
        PendingItem& p = items_.emplace_back();
        p.text = std::move(text);
        p.appointment.place = {static_cast<std::uint64_t>(state_.recordOffset), itemNumber_};
        p.appointment.date = day_;
        return p.appointment;
    }

    bool readDay(ByteCursor& in) {
        itemNumber_ = 0;
        std::optional<TPlusDayHeader> h = PlusReadDayHeader(in);
        if (!h) return false;
        day_ = DMYToDay(h->day, h->month, h->year);
        highNote_ = h->noteWord;
        std::string_view text = ByteCursor(h->textPart).zstring(h->textPart.size());
        if (day_ != NoDay && !text.empty()) {
            cal::Appointment& a = add(std::string(text));
            a.quarterHours = 0;
            a.kind = kfUntimed;
            if (h->noteWord != 0) a.kind |= kfNote;
            if (h->mark == kPlusDayMark) a.kind |= kfMark08;
            if (h->noteWord != 0) own(kPlusDayNoteNumber, static_cast<int>(items_.size()) - 1);
        } else if (h->noteWord != 0) {
            own(kPlusDayNoteNumber, -1);
        }
        return true;
    }

    bool readTimedItems(ByteCursor& in) {
        std::uint16_t timedSize = in.u16le();
        if (timedSize > 2) {
            std::uint16_t count = in.u16le();
            for (int i = 0; i < count && !in.failed(); ++i) {
                ++itemNumber_;
                if (!readTimed(in)) return false;
            }
        }
        return !in.failed();
    }

    bool readTimed(ByteCursor& in) {
        std::optional<TPlusTimedItem> t = PlusReadTimedItem(in);
        if (!t) return false;
        highNote_ = std::max({highNote_, t->noteNumber, t->secondNumber});
        if (day_ == NoDay) return true;
        std::uint8_t kind = kfTimed;
        if (t->flags & kPlusTimedHasNote) kind |= kfNote;
        if (t->flags & kPlusTimedMarked) kind |= kfMark04;
        const bool hasEnd = t->flags & kPlusTimedHasEnd;
        std::string text = hasEnd ? plus::DropLeadingWord(t->text) : std::string(t->text);
        // The conversion takes back an item of one character or none, and
        // with it the note promised to it.
        if (text.size() <= 1) {
            if (kind & kfNote) own(t->noteNumber, -1);
            return true;
        }
        cal::Appointment& a = add(std::move(text));
        a.start = t->startHour * 60 + t->startMinute;
        a.kind = kind;
        a.seconds = kTimedSecond;
        if (hasEnd) {
            a.end = t->endHour * 60 + t->endMinute;
            a.quarterHours =
                static_cast<std::uint8_t>(plus::QuarterHours(t->startHour, t->startMinute, t->endHour, t->endMinute));
        }
        if (kind & kfNote) own(t->noteNumber, static_cast<int>(items_.size()) - 1);
        return true;
    }

    bool readNotes(ByteCursor& in) {
        for (int i = kPlusDayNoteNumber; i <= highNote_; ++i) {
            std::size_t at = in.offset();
            std::uint16_t length = in.u16le();
            if (in.failed() || length < 2 || length > in.size() - at) return false;
            auto block = state_.recordData.subspan(at, length);
            int owner = static_cast<std::size_t>(i) < owners_.size() ? owners_[static_cast<std::size_t>(i)] : -1;
            if (owner >= 0 && block.size() >= kPlusShortestNoteBlock)
                items_[static_cast<std::size_t>(owner)].appointment.note = PlusNoteText(block);
            in.seek(at + length);
        }
        return true;
    }

    TPlusReadState& state_;
    cal::CalendarVisitor& visitor_;
    std::vector<PendingItem> items_;
    std::vector<int> owners_;
    DayNumber day_ = NoDay;
    int highNote_ = 0;
    std::uint32_t itemNumber_ = 0;
};

// The rule of a definition whose first occurrence is known.
cal::Rule RuleOf(const TPlusRepeat& def, const TPlusSteps& steps, DayNumber first) {
    cal::Rule r;
    r.first = first;
    r.last = def.lastDay;
    r.exceptions = def.Exceptions;
    DMY d = DayToDMY(first);
    r.monthDay = d.day;
    r.month = d.month;
    r.weekday = steps.weekday % 7;
    if (steps.weekdayRuled) {
        // Week 5 falls back to week 4 in a month without a fifth such
        // weekday: it is the month's last one.
        r.week = steps.week == kLastRuledWeek ? cal::kLastWeek : steps.week;
        r.frequency = steps.years ? cal::Frequency::YearlyOnWeekday : cal::Frequency::MonthlyOnWeekday;
        if (steps.years) r.month = def.monthOfYear;
    } else if (steps.years) {
        r.frequency = cal::Frequency::YearlyOnDate;
    } else if (steps.months) {
        r.frequency = cal::Frequency::MonthlyOnDay;
    } else {
        r.frequency = steps.days == 7 ? cal::Frequency::Weekly : cal::Frequency::Daily;
    }
    return r;
}

void DecodeRepeats(TPlusReadState& state, cal::CalendarVisitor& visitor, StatusSink& sink) {
    ByteCursor in(state.recordData);
    const std::optional<TPlusRepeatsHead> head = PlusReadRepeatsHead(state, in);
    if (!head) {
        PlusRecordDamaged(state, sink);
        return;
    }
    const std::span<const std::uint8_t> notes = head->notes;
    TPlusRepeat def;
    for (int i = 0; i < head->count; ++i) {
        if (!PlusDecodeDefinition(in, def)) {
            PlusRecordDamaged(state, sink);
            return;
        }
        if (def.firstDay == NoDay) continue;
        TPlusSteps steps = PlusStepsOf(def);
        DayNumber first = PlusFirstOccurrence(def, steps);
        if (first == NoDay) continue;

        cal::RepeatingAppointment item;
        cal::Appointment& a = item.appointment;
        a.place = {static_cast<std::uint64_t>(state.recordOffset), static_cast<std::uint32_t>(i)};
        a.date = first;
        a.start = def.startHour * 60 + def.startMinute;
        if (def.startHour != def.endHour || def.startMinute != def.endMinute) a.end = def.endHour * 60 + def.endMinute;
        a.quarterHours = def.Duration;
        a.kind = kfTimed | kfRepeat;
        if (def.extra != 0) a.kind |= kfMark04;
        if (def.noteNumber != 0) a.kind |= kfNote;
        a.seconds = kTimedSecond;
        a.text = def.text;
        if (def.noteNumber > 0) a.note = PlusNoteText(PlusRepeatNoteBlock(def.noteNumber, notes));
        item.rule = RuleOf(def, steps, first);
        visitor.repeating(item);
    }
}

}  // namespace

void DecodePlusRecords(TPlusReadState& state, cal::CalendarVisitor& visitor, StatusSink& sink) {
    DayDecoder days(state, visitor);
    // The file header record is skipped unread.
    if (PlusNextRecord(state, sink)) PlusNextRecord(state, sink);
    while (state.recordCurrent &&
           !(state.recordData.size() > kPlusMarkerAt && state.recordData[kPlusMarkerAt] == kPlusRepeatsMarker)) {
        if (!days.decode()) PlusRecordDamaged(state, sink);
        PlusNextRecord(state, sink);
    }
    if (state.Stopped) return;
    if (!state.recordCurrent) {
        WarningLine(sink, "- No Repeating Appointments Found. Possible Bad .APP File.");
        return;
    }
    DecodeRepeats(state, visitor, sink);
}

void DecodePlusCalendar(const std::string& fileName, cal::CalendarVisitor& visitor, StatusSink& sink) {
    TPlusReadState state;
    PlusOpen(state, fileName, ParseRange("01/01/1900", "12/31/2078"), sink);
    DecodePlusRecords(state, visitor, sink);
}

}  // namespace ovw
