#include "converter/readers/plus/plus_decoder.h"

#include <algorithm>
#include <vector>

#include "common/files.h"
#include "common/status.h"
#include "converter/readers/plus/plus_internal.h"

namespace ovw {
namespace {

// An item of the current day record, held until the record's notes have
// been read.
struct PendingItem {
    cal::Appointment appointment;
    std::string text;
};

class DayDecoder {
public:
    DayDecoder(TPlusReadState& state, cal::CalendarVisitor& visitor, PlusConversionHooks* hooks)
        : state_(state), visitor_(visitor), hooks_(hooks) {}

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

    // Whether an item is made here: its day lies in the range and, for the
    // conversion, the table has room for it.
    bool makes() { return inRange_ && (!hooks_ || hooks_->roomForItem(items_.size())); }

    bool readDay(ByteCursor& in) {
        itemNumber_ = 0;
        std::optional<TPlusDayHeader> h = PlusReadDayHeader(in);
        if (!h) return false;
        day_ = DMYToDay(h->day, h->month, h->year);
        inRange_ = day_ != NoDay && day_ >= state_.startDay && day_ <= state_.endDay;
        const bool made = makes();
        // The conversion walks the day's note block only for a day it made.
        highNote_ = made || !hooks_ ? h->noteWord : 0;
        std::string_view text = ByteCursor(h->textPart).zstring(h->textPart.size());
        if (made && !text.empty()) {
            cal::Appointment& a = add(std::string(text));
            a.quarterHours = 0;
            a.kind = kfUntimed;
            if (h->noteWord != 0) a.kind |= kfNote;
            if (h->mark == kPlusDayMark) a.kind |= kfMark08;
            if (h->noteWord != 0) own(kPlusDayNoteNumber, static_cast<int>(items_.size()) - 1);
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
        if (!makes()) return true;
        std::uint8_t kind = kfTimed;
        if (t->flags & kPlusTimedHasNote) kind |= kfNote;
        if (t->flags & kPlusTimedMarked) kind |= kfMark04;
        const bool hasEnd = t->flags & kPlusTimedHasEnd;
        const std::string_view raw = hooks_ ? t->text.substr(0, kPlusTextLimit) : t->text;
        std::string text = hasEnd ? plus::DropLeadingWord(raw) : std::string(raw);
        if (hooks_ && t->noteNumber > kPlusMaxNotes) {
            hooks_->noteNumberPastLast(day_, text);
            kind &= static_cast<std::uint8_t>(~kfNote);
        }
        // The conversion takes back an item of one character or none, and
        // with it the note promised to it.
        if (text.size() <= 1) {
            if (kind & kfNote) own(t->noteNumber, -1);
            return true;
        }
        cal::Appointment& a = add(std::move(text));
        a.start = t->startHour * 60 + t->startMinute;
        a.storedHour = static_cast<std::uint8_t>(t->startHour);
        a.storedMinute = static_cast<std::uint8_t>(t->startMinute);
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
            if (owner >= 0 && block.size() >= kPlusShortestNoteBlock) {
                cal::Appointment& a = items_[static_cast<std::size_t>(owner)].appointment;
                a.note = PlusNoteText(block);
                a.noteBlock = block;
            }
            in.seek(at + length);
        }
        return true;
    }

    TPlusReadState& state_;
    cal::CalendarVisitor& visitor_;
    PlusConversionHooks* hooks_;
    std::vector<PendingItem> items_;
    std::vector<int> owners_;
    DayNumber day_ = NoDay;
    bool inRange_ = false;
    int highNote_ = 0;
    std::uint32_t itemNumber_ = 0;
};

// Keeps the exception dates the conversion uses: those inside the range, at
// most kPlusMaxExceptions of them.
void KeepConvertedExceptions(const TPlusReadState& state, TPlusRepeat& def, StatusSink& sink) {
    std::size_t kept = 0;
    for (DayNumber d : def.Exceptions) {
        if (d < state.startDay || d > state.endDay) continue;
        if (kept >= kPlusMaxExceptions) {
            WarningLine(sink, "Max Exceptions Exceeded");
            continue;
        }
        def.Exceptions[kept++] = d;
    }
    def.Exceptions.resize(kept);
}

// Whether a definition gives no repeating appointment to hand on. The
// conversion rules out, before anything else, the definitions whose stored
// dates lie outside its range.
bool LeftOut(const TPlusReadState& state, const TPlusRepeat& def, DayNumber first, bool converting) {
    if (def.firstDay == NoDay) return true;
    if (converting) return state.startDay > def.lastDay || state.endDay < def.firstDay;
    return first == NoDay;
}

void DecodeRepeats(TPlusReadState& state, cal::CalendarVisitor& visitor, StatusSink& sink, PlusConversionHooks* hooks) {
    if (hooks) hooks->repeatsReached();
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
        if (hooks) KeepConvertedExceptions(state, def, sink);
        TPlusSteps steps = PlusStepsOf(def);
        DayNumber first = def.firstDay == NoDay ? NoDay : PlusFirstOccurrence(def, steps);
        if (LeftOut(state, def, first, hooks != nullptr)) continue;

        cal::RepeatingAppointment item;
        cal::Appointment& a = item.appointment;
        a.place = {static_cast<std::uint64_t>(state.recordOffset), static_cast<std::uint32_t>(i)};
        a.date = first;
        a.start = def.startHour * 60 + def.startMinute;
        if (def.startHour != def.endHour || def.startMinute != def.endMinute) a.end = def.endHour * 60 + def.endMinute;
        a.storedHour = static_cast<std::uint8_t>(def.startHour);
        a.storedMinute = static_cast<std::uint8_t>(def.startMinute);
        a.quarterHours = def.Duration;
        a.kind = kfTimed | kfRepeat;
        if (def.extra != 0) a.kind |= kfMark04;
        if (def.noteNumber != 0) a.kind |= kfNote;
        a.seconds = kTimedSecond;
        a.text = def.text;
        if (def.noteNumber > 0) {
            a.noteBlock = PlusRepeatNoteBlock(def.noteNumber, notes);
            a.note = PlusNoteText(a.noteBlock);
        }
        item.rule = PlusRuleOf(def, steps, first);
        visitor.repeating(item);
    }
}

}  // namespace

cal::Rule PlusRuleOf(const TPlusRepeat& def, const TPlusSteps& steps, DayNumber first) {
    cal::Rule r;
    r.first = first;
    r.last = def.lastDay;
    r.exceptions = def.Exceptions;
    DMY d = DayToDMY(first);
    r.monthDay = d.day;
    r.month = d.month;
    r.weekday = steps.weekday % 7;
    if (steps.weekdayRuled) {
        // The last ruled week falls back to the week before in a month
        // without it: it is the month's last such weekday.
        r.week = steps.week == kPlusLastRuledWeek ? cal::kLastWeek : steps.week;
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

void DecodePlusRecords(TPlusReadState& state, cal::CalendarVisitor& visitor, StatusSink& sink,
                       PlusConversionHooks* hooks) {
    DayDecoder days(state, visitor, hooks);
    // The file header record is skipped unread.
    if (PlusNextRecord(state, sink)) PlusNextRecord(state, sink);
    while (state.recordCurrent &&
           !(state.recordData.size() > kPlusMarkerAt && state.recordData[kPlusMarkerAt] == kPlusRepeatsMarker)) {
        if (!days.decode()) PlusRecordDamaged(state, sink);
        PlusNextRecord(state, sink);
    }
    if (state.Stopped) return;
    if (!state.recordCurrent) {
        if (hooks) hooks->noRepeats();
        else WarningLine(sink, "- No Repeating Appointments Found. Possible Bad .APP File.");
        return;
    }
    DecodeRepeats(state, visitor, sink, hooks);
}

void DecodePlusCalendar(const std::string& fileName, cal::CalendarVisitor& visitor, StatusSink& sink) {
    TPlusReadState state;
    PlusOpen(state, fileName, ParseRange("01/01/1900", "12/31/2078"), sink);
    DecodePlusRecords(state, visitor, sink);
}

}  // namespace ovw
