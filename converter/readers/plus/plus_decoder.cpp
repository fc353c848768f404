/*
 * Walks the records of one OV+ calendar file and hands its items to a visitor in the neutral
 * calendar model. DecodePlusRecords drives the walk: day records go through one DayDecoder until
 * the repeats record turns up, which DecodeRepeats turns into rules. A policy object answers
 * wherever the export and the conversion read differently, and it gets the stored facts through
 * beginItem right before the matching visitor call. Items lost to bad dates or short texts gather
 * in one DecodeLosses, reported when the walk ends. Note blocks are views into the current record,
 * so a record's items must be handed on before the next record is made current.
 */
#include "converter/readers/plus/plus_decoder.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "common/files.h"
#include "common/status.h"
#include "converter/readers/decode_losses.h"
#include "converter/readers/plus/plus_internal.h"

namespace ovw {
namespace {

// An item of the current day record, held until the record's notes have
// been read.
struct PendingItem {
    cal::Appointment appointment;
    TPlusStoredItem stored;
    std::string text;
    // A day's note without a day text: titled by the note's first line.
    bool noteAlone = false;
};

// A note without a line break is its own first line; one that starts with a break gives an empty
// title, and decode() then drops the item.
std::string_view FirstLine(std::string_view note) { return note.substr(0, note.find_first_of("\r\n")); }

class DayDecoder {
public:
    DayDecoder(const TPlusRecordWalk& walk, DateRange range, PlusDecodePolicy& policy, cal::CalendarVisitor& visitor,
               DecodeLosses& losses)
        : walk_(walk), range_(range), policy_(policy), visitor_(visitor), losses_(losses) {}

    // Decodes the current day record; false when its inner sizes disagree
    // with its length (the items read until then are still handed on).
    bool decode() {
        // One decoder serves all day records, so what the last record left must go first; a stale
        // owner would index into the new items.
        items_.clear();
        owners_.clear();
        ByteCursor in(walk_.recordData);
        // The parts lie in this order and each starts where the one before ended, so the first
        // failure stops the reading. Items made before it stay in items_ and are still handed on
        // below.
        bool sound = readDay(in) && readTimedItems(in) && readNotes(in);
        for (PendingItem& p : items_) {
            if (p.noteAlone) {
                // A note that could not be read leaves nothing to show.
                if (FirstLine(p.appointment.note).find_first_not_of(' ') == std::string_view::npos) continue;
                p.text = FirstLine(p.appointment.note);
            }
            // Set only now, when items_ no longer grows and p.text stays where it is while the
            // visitor runs.
            p.appointment.text = p.text;
            policy_.beginItem(p.stored);
            visitor_.appointment(p.appointment);
        }
        return sound;
    }

private:
    // The item that gets note number n: the last one given that number.
    void own(int noteNumber, int index) {
        // Lower numbers have no block: readNotes starts counting at the day's note.
        if (noteNumber < kPlusDayNoteNumber) return;
        if (owners_.size() <= static_cast<std::size_t>(noteNumber))
            owners_.resize(static_cast<std::size_t>(noteNumber) + 1, -1);
        owners_[static_cast<std::size_t>(noteNumber)] = index;
    }

    // The reference holds only until the next call, as a growing items_ may move its elements. The
    // place pairs the record's offset with the item number, 0 for the day's own text or note and 1
    // upwards for timed items.
    PendingItem& add(std::string text) {
        PendingItem& p = items_.emplace_back();
        p.text = std::move(text);
        p.appointment.place = {static_cast<std::uint64_t>(walk_.recordOffset), itemNumber_};
        p.appointment.date = day_;
        return p;
    }

    // Whether an item is made here: its day lies in the range and the
    // policy makes it (the conversion: the table has room for it).
    bool makes() { return inRange_ && policy_.roomForItem(items_.size()); }

    // Sets the day, range and note state that the timed items and notes of the same record are
    // read with, so it must run first. False only when the header cannot be read.
    bool readDay(ByteCursor& in) {
        itemNumber_ = 0;
        std::optional<TPlusDayHeader> h = PlusReadDayHeader(in);
        if (!h) return false;
        spelled_ = {h->day, h->month, h->year};
        day_ = RangeDayOfDate(h->day, h->month, h->year);
        // The test against kNoRangeDay is needed because the export's range ends at that very
        // value, so the end test alone would let a day that is no date through.
        inRange_ = day_ != kNoRangeDay && day_ >= range_.start && day_ <= range_.end;
        // The items of a day that is no date are lost to every range that
        // spells it.
        lostDay_ = day_ == kNoRangeDay && SpelledInRange(range_, h->day, h->month, h->year);
        const bool made = makes();
        // Starts the highest note number of the record; timed items can still raise it, also for a
        // day that was not made.
        highNote_ = made || policy_.notesOfDaysNotMade() ? h->noteWord : 0;
        std::string_view text = ByteCursor(h->textPart).zstring(h->textPart.size());
        if (lostDay_ && !text.empty()) lose(losses_.invalidDate, std::nullopt, text);
        if (made && !text.empty()) {
            PendingItem& p = add(std::string(text));
            p.appointment.marks.mark08 = h->mark == kPlusDayMark;
            // Replaces the default of one quarter hour, as a day text takes up no time.
            p.stored.quarterHours = 0;
            p.stored.kind = kfUntimed;
            if (h->noteWord != 0) p.stored.kind |= kfNote;
            if (h->mark == kPlusDayMark) p.stored.kind |= kfMark08;
            if (h->noteWord != 0) own(kPlusDayNoteNumber, static_cast<int>(items_.size()) - 1);
        } else if (made && h->noteWord != 0 && policy_.daysOfNoteAlone()) {
            // The title stays empty here, since the notes come last in the record; decode() fills
            // it in.
            PendingItem& p = add(std::string());
            p.noteAlone = true;
            p.appointment.marks.mark08 = h->mark == kPlusDayMark;
            own(kPlusDayNoteNumber, static_cast<int>(items_.size()) - 1);
        }
        return true;
    }

    bool readTimedItems(ByteCursor& in) {
        // The size only tells whether a list follows. Where the notes begin comes from reading the
        // counted items one after another.
        std::uint16_t timedSize = in.u16le();
        if (timedSize > 2) {
            std::uint16_t count = in.u16le();
            for (int i = 0; i < count && !in.failed(); ++i) {
                // Counted before the item is read and also for items that are not made, so an
                // item's place is the same whatever the range.
                ++itemNumber_;
                if (!readTimed(in)) return false;
            }
        }
        return !in.failed();
    }

    // True also for an item that is left out; false means that the item does not fit the record
    // and the cursor cannot go on.
    bool readTimed(ByteCursor& in) {
        std::optional<TPlusTimedItem> t = PlusReadTimedItem(in);
        if (!t) return false;
        // Done before any item is left out: the blocks carry no number of their own, so each one
        // up to the highest must be stepped over. With note numbers 3 and 5 in use, block 4 is
        // walked too.
        highNote_ = std::max({highNote_, t->noteNumber, t->secondNumber});
        const int minutes = t->startHour * 60 + t->startMinute;
        // Must come before makes(), which refuses every item of a day that is no date.
        if (lostDay_) lose(losses_.invalidDate, minutes, t->text);
        if (!makes()) return true;
        std::uint8_t kind = kfTimed;
        if (t->flags & kPlusTimedHasNote) kind |= kfNote;
        if (t->flags & kPlusTimedMarked) kind |= kfMark04;
        const bool hasEnd = t->flags & kPlusTimedHasEnd;
        const std::string_view raw = t->text.substr(0, policy_.timedTextLimit());
        std::string text = hasEnd ? plus::DropLeadingWord(raw) : std::string(raw);
        if (t->noteNumber > policy_.lastNoteNumber()) {
            policy_.noteNumberPastLast(DayNumberOf(day_), text);
            // Without the bit the item is not entered as an owner below, so the block is stepped
            // over and the item stays without a note.
            kind &= static_cast<std::uint8_t>(~kfNote);
        }
        // The conversion takes back an item of one character or none, and
        // with it the note promised to it.
        if (text.size() <= 1) {
            // An owner of -1 makes readNotes step over the block, even if an earlier item of the
            // record had claimed the number.
            if (kind & kfNote) own(t->noteNumber, -1);
            lose(losses_.shortText, minutes, text);
            return true;
        }
        PendingItem& p = add(std::move(text));
        cal::Appointment& a = p.appointment;
        TPlusStoredItem& stored = p.stored;
        a.start = minutes;
        a.marks.mark04 = (t->flags & kPlusTimedMarked) != 0;
        stored.hour = static_cast<std::uint8_t>(t->startHour);
        stored.minute = static_cast<std::uint8_t>(t->startMinute);
        stored.kind = kind;
        stored.seconds = kTimedSecond;
        // From 9:00 to 10:30 the end is minute 630 and the length 6 quarters, 90 minutes. Without
        // an end the default of one quarter stays and a.end is left unset.
        if (hasEnd) {
            a.end = t->endHour * 60 + t->endMinute;
            stored.quarterHours =
                static_cast<std::uint8_t>(plus::QuarterHours(t->startHour, t->startMinute, t->endHour, t->endMinute));
        }
        // An end before the start leaves the item the length it is filed with.
        a.length = stored.quarterHours * kMinutesPerQuarter;
        if (kind & kfNote) own(t->noteNumber, static_cast<int>(items_.size()) - 1);
        return true;
    }

    // Uses the date as spelled in the file, because a lost day may have no day number to show.
    void lose(LossWarning& loss, std::optional<int> minutes, std::string_view text) {
        loss.add(LossWhen(spelled_.month, spelled_.day, spelled_.year, minutes), text);
    }

    bool readNotes(ByteCursor& in) {
        for (int i = kPlusDayNoteNumber; i <= highNote_; ++i) {
            std::size_t at = in.offset();
            std::uint16_t length = in.u16le();
            // The length counts its own two bytes, so less than 2 is damage; a block may end
            // exactly at the record's end.
            if (in.failed() || length < 2 || length > in.size() - at) return false;
            auto block = walk_.recordData.subspan(at, length);
            int owner = static_cast<std::size_t>(i) < owners_.size() ? owners_[static_cast<std::size_t>(i)] : -1;
            // A block without an owner or too short to hold a note is only stepped over, and an
            // owner then keeps an empty noteBlock.
            if (owner >= 0 && block.size() >= kPlusShortestNoteBlock) {
                PendingItem& p = items_[static_cast<std::size_t>(owner)];
                p.appointment.note = PlusNoteText(block);
                p.stored.noteBlock = block;
            }
            // Goes by the block's stored length, so the next block is found whatever was done with
            // this one.
            in.seek(at + length);
        }
        return true;
    }

    const TPlusRecordWalk& walk_;
    const DateRange range_;
    PlusDecodePolicy& policy_;
    cal::CalendarVisitor& visitor_;
    DecodeLosses& losses_;
    std::vector<PendingItem> items_;
    // Indexed by note number: the item's index in items_, or -1 for none. Indices stay right when
    // items_ grows, where pointers would not.
    std::vector<int> owners_;
    DMY spelled_ {};
    RangeDay day_ = kNoRangeDay;
    bool inRange_ = false;
    bool lostDay_ = false;
    int highNote_ = 0;
    std::uint32_t itemNumber_ = 0;
};

// Whether a definition gives no repeating appointment to hand on.
bool LeftOut(DateRange range, const TPlusRepeat& def, DayNumber first, const PlusDecodePolicy& policy) {
    if (def.firstDay == NoDay) return true;
    if (policy.ruledOutOnStoredDates()) return range.start > def.lastDay || range.end < def.firstDay;
    // The range is not asked here: a definition with a first occurrence is handed on even when
    // that lies outside it.
    return first == NoDay;
}

// Counts a definition that gives no occurrence in any range, when its stored
// dates may reach into this one.
void CountLoss(DateRange range, const TPlusRepeat& def, DayNumber first, DecodeLosses& losses) {
    // A definition without a last day has no end that could fall before the range.
    const bool endsInRange = def.lastDay == NoDay || range.start <= def.lastDay;
    const DMY& spelled = def.firstDate;
    LossWarning* loss = nullptr;
    if (def.firstDay == NoDay) {
        // The range is opened down to 0 because a definition that starts before it can still reach
        // into it. A date that exists but has no DayNumber counts as past 2078, one that does not
        // exist as invalid.
        if (endsInRange && SpelledInRange(DateRange {0, range.end}, spelled.day, spelled.month, spelled.year))
            loss = RangeDayOfDate(spelled.day, spelled.month, spelled.year) == kNoRangeDay ? &losses.invalidFirstDate
                                                                                           : &losses.firstPast2078;
    } else if (endsInRange && range.end >= def.firstDay) {
        // The stored first date is fine here, but the rule finds no day from it. In the other case
        // the end comes too early: with a first occurrence on 15 March and a last day of 10 March,
        // nothing ever takes place.
        if (first == NoDay) loss = &losses.firstPast2078;
        else if (def.lastDay != NoDay && def.lastDay < first) loss = &losses.endsBeforeFirst;
    }
    if (loss)
        loss->add(LossWhen(spelled.month, spelled.day, spelled.year, def.startHour * 60 + def.startMinute), def.text);
}

void DecodeRepeats(const TPlusRecordWalk& walk, DateRange range, PlusDecodePolicy& policy,
                   cal::CalendarVisitor& visitor, StatusSink& sink, DecodeLosses& losses) {
    // Told before the head is read, so the policy hears of the record even when it turns out
    // damaged.
    policy.repeatsReached();
    ByteCursor in(walk.recordData);
    const std::optional<TPlusRepeatsHead> head = PlusReadRepeatsHead(walk, in);
    if (!head) {
        PlusRecordDamaged(walk, sink);
        return;
    }
    const std::span<const std::uint8_t> notes = head->notes;
    TPlusRepeat def;
    for (int i = 0; i < head->count; ++i) {
        if (!PlusDecodeDefinition(in, def)) {
            // The next definition starts where this one ends, so after a broken one the rest
            // cannot be found. Those before it have already been handed on.
            PlusRecordDamaged(walk, sink);
            return;
        }
        policy.keepExceptions(def.Exceptions, range);
        TPlusSteps steps = PlusStepsOf(def);
        DayNumber first = def.firstDay == NoDay ? NoDay : PlusFirstOccurrence(def, steps);
        // Must come before LeftOut, which skips definitions that have to be counted as lost.
        CountLoss(range, def, first, losses);
        if (LeftOut(range, def, first, policy)) continue;

        cal::RepeatingAppointment item;
        cal::Appointment& a = item.appointment;
        // The index also counts definitions that were left out, so a place does not depend on the
        // policy.
        a.place = {static_cast<std::uint64_t>(walk.recordOffset), static_cast<std::uint32_t>(i)};
        a.date = RangeDayOf(first);
        a.start = def.startHour * 60 + def.startMinute;
        // Equal start and end times mean that no end was given; the length still comes from the
        // stored duration.
        if (def.startHour != def.endHour || def.startMinute != def.endMinute) a.end = def.endHour * 60 + def.endMinute;
        a.length = def.Duration * kMinutesPerQuarter;
        a.marks.mark04 = def.extra != 0;
        a.text = def.text;
        TPlusStoredItem stored;
        stored.hour = static_cast<std::uint8_t>(def.startHour);
        stored.minute = static_cast<std::uint8_t>(def.startMinute);
        stored.quarterHours = def.Duration;
        stored.kind = kfTimed | kfRepeat;
        if (def.extra != 0) stored.kind |= kfMark04;
        if (def.noteNumber != 0) stored.kind |= kfNote;
        stored.seconds = kTimedSecond;
        if (def.noteNumber > 0) {
            stored.noteBlock = PlusRepeatNoteBlock(def.noteNumber, notes);
            a.note = PlusNoteText(stored.noteBlock);
        }
        item.rule = PlusRuleOf(def, steps, first);
        policy.beginItem(stored);
        visitor.repeating(item);
    }
}

}  // namespace

cal::Rule PlusRuleOf(const TPlusRepeat& def, const TPlusSteps& steps, DayNumber first) {
    cal::Rule r;
    r.first = RangeDayOf(first);
    // The stored date itself only where no DayNumber holds it.
    r.last = def.lastDay != NoDay ? RangeDay {def.lastDay} : def.lastDate;
    r.exceptions = def.Exceptions;
    // Day and month come from the first occurrence, not from the stored first date, which may lie
    // before it.
    DMY d = DayToDMY(first);
    r.monthDay = d.day;
    r.month = d.month;
    // Folds the stored byte into 0 to 6, so that 7 becomes 0.
    r.weekday = steps.weekday % 7;
    // Asked first, since a weekday rule can step by years too and would otherwise pass for a
    // yearly date.
    if (steps.weekdayRuled) {
        // The last ruled week falls back to the week before in a month
        // without it: it is the month's last such weekday.
        r.week = steps.week == kPlusLastRuledWeek ? cal::kLastWeek : steps.week;
        r.frequency = steps.years ? cal::Frequency::YearlyOnWeekday : cal::Frequency::MonthlyOnWeekday;
        // Takes the month the definition names, in place of the first occurrence's.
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

bool DecodePlusRecords(TPlusRecordWalk& walk, DateRange range, PlusDecodePolicy& policy, cal::CalendarVisitor& visitor,
                       StatusSink& sink) {
    DecodeLosses losses;
    DayDecoder days(walk, range, policy, visitor, losses);
    // The file header record is skipped unread.
    if (PlusNextRecord(walk, sink)) PlusNextRecord(walk, sink);
    // The size is tested first, as a record may be too short to have a marker byte; such a record
    // is read as a day.
    while (walk.recordCurrent &&
           !(walk.recordData.size() > kPlusMarkerAt && walk.recordData[kPlusMarkerAt] == kPlusRepeatsMarker)) {
        // Damage inside a record does not end the walk, because the next record is found without
        // the cursor used here.
        if (!days.decode()) PlusRecordDamaged(walk, sink);
        PlusNextRecord(walk, sink);
    }
    // Asked before the repeats are looked for, so that a stopped walk is not taken for a file
    // without them.
    if (walk.Stopped) {
        losses.report(sink);
        return false;
    }
    // The repeats record ends the reading; records behind it are not visited.
    if (walk.recordCurrent) DecodeRepeats(walk, range, policy, visitor, sink, losses);
    losses.report(sink);
    if (!walk.recordCurrent) policy.noRepeats();
    return true;
}

PlusExportReading::PlusExportReading(StatusSink& sink) : sink_(sink) {}
bool PlusExportReading::roomForItem(std::size_t) { return true; }
bool PlusExportReading::notesOfDaysNotMade() const { return true; }
std::size_t PlusExportReading::timedTextLimit() const { return std::string_view::npos; }
// No note number can be higher, so noteNumberPastLast is never called for the export.
int PlusExportReading::lastNoteNumber() const { return std::numeric_limits<int>::max(); }
void PlusExportReading::noteNumberPastLast(DayNumber, std::string_view) {}
void PlusExportReading::repeatsReached() {}
void PlusExportReading::noRepeats() {
    WarningLine(sink_, "- No Repeating Appointments Found. Possible Bad .APP File.");
}
void PlusExportReading::keepExceptions(std::vector<DayNumber>&, DateRange) {}
bool PlusExportReading::ruledOutOnStoredDates() const { return false; }
void PlusExportReading::beginItem(const TPlusStoredItem&) {}
bool PlusExportReading::daysOfNoteAlone() const { return true; }

void DecodePlusCalendar(const std::string& fileName, cal::CalendarVisitor& visitor, StatusSink& sink) {
    auto source = std::make_unique<InputFile>(fileName);
    // Taken before the source is moved into the walk, after which this pointer is empty.
    const std::uint64_t size = source->size();
    TPlusRecordWalk walk = PlusWalkOf(std::move(source), size);
    PlusExportReading reading(sink);
    // From 0 to kNoRangeDay the range holds every day that is a date.
    DecodePlusRecords(walk, DateRange {0, kNoRangeDay}, reading, visitor, sink);
}

}  // namespace ovw
