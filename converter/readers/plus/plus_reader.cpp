#include "converter/readers/plus/plus_reader.h"
#include "converter/readers/plus/plus_internal.h"

#include <algorithm>
#include <new>
#include <optional>

#include "common/files.h"
#include "common/status.h"
#include "common/text.h"
#include "converter/readers/plus/plus_decoder.h"
#include "converter/readers/reader.h"

namespace ovw {
namespace {

// A table note of a note block as stored: its size word (the block's length
// less 6), the block from its eighth byte on and a zero byte. When memory runs
// out, the warning line and no note; notes are off for the rest of the run.
NoteRef AddNote(TPlusReadState& state, std::span<const std::uint8_t> block, std::string_view failure,
                StatusSink& sink) {
    std::vector<std::uint8_t> note;
    try {
        note.reserve(std::max<std::size_t>(block.size() - 5, 3));
    } catch (const std::bad_alloc&) {
        WarningLine(sink, failure);
        state.NotesOn = false;
        return NoNote;
    }
    auto copied = static_cast<std::uint16_t>(block.size() - 6);
    note.push_back(static_cast<std::uint8_t>(copied));
    note.push_back(static_cast<std::uint8_t>(copied >> 8));
    if (block.size() > kPlusNoteTextAt) note.insert(note.end(), block.begin() + kPlusNoteTextAt, block.end());
    note.push_back(0);
    return state.table->addNoteBlock(std::move(note));
}

// Expands the decoded calendar into the table: each item the decoder hands on
// was given its slot by roomForItem while the record was walked; a repeating
// one takes a slot for each occurrence in the range, and counts the rest as
// skipped once the table is full.
class PlusTableFill final : public cal::CalendarVisitor, public PlusDecodePolicy {
public:
    PlusTableFill(TPlusReadState& state, StatusSink& sink) : state_(state), sink_(sink) {}

    void beginItem(const TPlusStoredItem& stored) override { stored_ = stored; }

    void appointment(const cal::Appointment& a) override {
        DMY d = DayToDMY(DayNumberOf(a.date));
        TApptEntry e;
        e.Kind = stored_.kind;
        e.Duration = stored_.quarterHours;
        e.DateTime = PackDateTime(d.year, d.month, d.day, stored_.hour, stored_.minute, stored_.seconds);
        // A day's own text is kept as it is, a timed item's filled with blanks.
        e.Text = stored_.kind & kfUntimed ? std::string(a.text.substr(0, kTextMax))
                                          : PadBlanks(a.text, kTextMax).substr(0, kTextMax);
        // Longer blocks are stepped over, as the DOS program did.
        const std::size_t length = stored_.noteBlock.size();
        if (state_.NotesOn && length >= kPlusShortestNoteBlock && length <= kPlusLongestNoteBlock)
            e.Note = AddNote(state_, stored_.noteBlock, "Insufficient Memory to Process Notes", sink_);
        state_.filler->add(e);
    }

    void repeating(const cal::RepeatingAppointment& item) override {
        NoteRef note = NoNote;
        if (state_.NotesOn && !stored_.noteBlock.empty())
            note = AddNote(state_, stored_.noteBlock, "Insufficient Memory to Process Repeating Notes", sink_);
        const int entriesBefore = state_.filler->entries();
        PlusExpandRepeat(state_, item, stored_, note);
        // A note block that no occurrence points to (exception dates took
        // them all, or the table was full) is not kept.
        if (state_.filler->entries() == entriesBefore) state_.table->releaseNoteBlock(note);
    }

    // An OV+ calendar holds no to-do items.
    void toDo(const cal::ToDo&) override {}

    bool roomForItem(std::size_t waiting) override {
        if (static_cast<std::size_t>(state_.filler->entries()) + waiting < kMaxEntries) return true;
        state_.filler->countSkipped();
        return false;
    }

    void noteNumberPastLast(DayNumber day, std::string_view text) override {
        DMY d = DayToDMY(day);
        WarningLine(sink_, "- More than 50 notes on: " + std::to_string(d.month) + "/" + std::to_string(d.day) + "/" +
                               std::to_string(d.year) + " or");
        sink_.write("      ");
        sink_.write(text);
        sink_.write(" is an Invalid Record");
        sink_.endLine();
        WaitForEnter(sink_, state_.waitPrompt);
        sink_.endLine();
    }

    void repeatsReached() override { StatusLine(sink_, ": CALendar Repeats being processed ...."); }

    void noRepeats() override {
        WaitForEnter(sink_, "  *** Warning: - No Repeating Appointments Found. Possible Bad .APP File.");
    }

    // The conversion walks a day's note blocks only for a day it made, reads
    // the texts its table can take and the notes 2 to 50.
    bool notesOfDaysNotMade() const override { return false; }
    std::size_t timedTextLimit() const override { return kPlusTextLimit; }
    int lastNoteNumber() const override { return kPlusMaxNotes; }

    // Only the exception dates in the range count, at most
    // kPlusMaxExceptions of them.
    void keepExceptions(std::vector<DayNumber>& exceptions, DateRange range) override {
        std::size_t kept = 0;
        for (DayNumber d : exceptions) {
            if (d < range.start || d > range.end) continue;
            if (kept >= kPlusMaxExceptions) {
                WarningLine(sink_, "Max Exceptions Exceeded");
                continue;
            }
            exceptions[kept++] = d;
        }
        exceptions.resize(kept);
    }

    // Definitions whose stored dates lie outside the range are ruled out
    // before their note is loaded.
    bool ruledOutOnStoredDates() const override { return true; }

    // The conversion files no entry for a day without its own text.
    bool daysOfNoteAlone() const override { return false; }

private:
    TPlusReadState& state_;
    StatusSink& sink_;
    TPlusStoredItem stored_;
};

}  // namespace

TPlusReadState::TPlusReadState(DateRange range)
    : startDay(DayNumberOf(range.start)),
      endDay(DayNumberOf(range.end)),
      table(std::make_unique<TApptTable>()),
      filler(std::make_unique<TableFiller>(*table)),
      waitPrompt(ReaderWaitPrompt()) {}

void PlusExpandRepeat(TPlusReadState& state, const cal::RepeatingAppointment& item, const TPlusStoredItem& stored,
                      NoteRef note) {
    const cal::Appointment& a = item.appointment;
    const cal::Rule& rule = item.rule;
    const TPlusSteps steps = PlusStepsOfRule(rule);
    // The conversion's days: a last date past them sets no end, as ever.
    const DayNumber last = DayNumberOf(rule.last);
    DayNumber current = PlusFirstOccurrenceFrom(steps, DayNumberOf(rule.first), state.startDay);

    // NoDay stands for "past the last occurrence" below, so an end day of
    // NoDay cannot keep the walk going.
    auto settle = [&](DayNumber d) {
        d = PlusSkipExceptions(steps, rule.exceptions, d);
        return d != NoDay && d > last ? NoDay : d;
    };
    current = settle(current);

    TApptEntry e;
    e.Kind = stored.kind;
    e.Duration = stored.quarterHours;
    e.Note = note;
    e.Text = PadBlanks(a.text, kTextMax).substr(0, kTextMax);
    while (current != NoDay && current <= state.endDay) {
        if (state.filler->full()) {
            // Every occurrence left counts as skipped; they are counted, not walked.
            const DayNumber limit = std::min(state.endDay, last);
            state.filler->countSkipped(PlusCountOccurrences(steps, rule.exceptions, current, limit));
            break;
        }
        DMY d = DayToDMY(current);
        e.DateTime = PackDateTime(d.year, d.month, d.day, stored.hour, stored.minute, stored.seconds);
        state.filler->add(e);
        current = settle(PlusNextOccurrence(steps, current));
    }
}

TablePtr PlusConvert(std::unique_ptr<InputFile> source, std::uint64_t fileSize, DateRange range, StatusSink& sink) {
    TPlusReadState state(range);
    TPlusRecordWalk walk = PlusWalkOf(std::move(source), fileSize);
    StatusLine(sink, ": CALendar Appointments being read ....");
    PlusTableFill fill(state, sink);
    if (!DecodePlusRecords(walk, range, fill, fill, sink)) return nullptr;
    FinishTable(*state.filler, sink);
    return std::move(state.table);
}

TablePtr ReadPlusCalendar(const std::string& fileName, DateRange range, StatusSink& sink) {
    auto source = std::make_unique<InputFile>(fileName);
    const std::uint64_t size = source->size();
    StatusLine(sink, ": Orvella DOS Plus to Orvella Windows Calendar Conversion Utility");
    return PlusConvert(std::move(source), size, range, sink);
}

}  // namespace ovw
