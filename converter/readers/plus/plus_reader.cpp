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

// Makes sure file bytes [offset, offset + n) lie in the buffer, refilling it
// from `offset` on when they do not. False when the file holds fewer bytes
// there than it did when its size was taken.
bool EnsureWindow(TPlusReadState& state, std::int64_t offset, std::size_t n) {
    if (offset >= state.windowStart &&
        offset + static_cast<std::int64_t>(n) <= state.windowStart + static_cast<std::int64_t>(state.windowLength))
        return true;
    state.source->seek(static_cast<std::uint64_t>(offset));
    state.windowStart = offset;
    state.windowLength = state.source->read(state.buffer);
    return state.windowLength >= n;
}

std::span<const std::uint8_t> WindowAt(const TPlusReadState& state, std::int64_t offset, std::size_t n) {
    return std::span<const std::uint8_t>(state.buffer).subspan(static_cast<std::size_t>(offset - state.windowStart), n);
}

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
class PlusTableFill final : public cal::CalendarVisitor, public PlusConversionHooks {
public:
    PlusTableFill(TPlusReadState& state, StatusSink& sink) : state_(state), sink_(sink) {}

    void appointment(const cal::Appointment& a) override {
        DMY d = DayToDMY(a.date);
        TApptEntry e;
        e.Kind = a.kind;
        e.Duration = a.quarterHours;
        e.DateTime = PackDateTime(d.year, d.month, d.day, a.storedHour, a.storedMinute, a.seconds);
        // A day's own text is kept as it is, a timed item's filled with blanks.
        e.Text = a.kind & kfUntimed ? std::string(a.text.substr(0, kTextMax))
                                    : PadBlanks(a.text, kTextMax).substr(0, kTextMax);
        // Longer blocks are stepped over, as the DOS program did.
        const std::size_t length = a.noteBlock.size();
        if (state_.NotesOn && length >= kPlusShortestNoteBlock && length <= kPlusLongestNoteBlock)
            e.Note = AddNote(state_, a.noteBlock, "Insufficient Memory to Process Notes", sink_);
        state_.filler->add(e);
    }

    void repeating(const cal::RepeatingAppointment& item) override {
        NoteRef note = NoNote;
        if (state_.NotesOn && !item.appointment.noteBlock.empty())
            note = AddNote(state_, item.appointment.noteBlock, "Insufficient Memory to Process Repeating Notes", sink_);
        const int entriesBefore = state_.filler->entries();
        PlusExpandRepeat(state_, item, note);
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

private:
    TPlusReadState& state_;
    StatusSink& sink_;
};

}  // namespace

void PlusRecordDamaged(const TPlusReadState& state, StatusSink& sink) {
    WarningLine(sink, "- Damaged Record at Offset " + std::to_string(state.recordOffset) +
                          " of .APP File. Rest of Record Skipped.");
}

namespace plus {

std::string DropLeadingWord(std::string_view text) {
    // Characters 3 to 10, counted from 1.
    std::size_t last = std::min<std::size_t>(text.size(), 10);
    for (std::size_t i = 2; i < last; ++i)
        if (text[i] == ' ') return std::string(text.substr(i + 1));
    return std::string(text.substr(std::min<std::size_t>(2, text.size())));
}

int QuarterHours(int startHour, int startMinute, int endHour, int endMinute) {
    int minutes = endHour * 60 + endMinute - startHour * 60 - startMinute;
    if (minutes < 0) return 31;
    return std::min(minutes / 15, 31);
}

}  // namespace plus

void PlusPrepare(TPlusReadState& state, DayNumber startDay, DayNumber endDay) {
    state.waitPrompt = ReaderWaitPrompt();
    state.FirstRead = true;
    state.NotesOn = true;
    state.Stopped = false;
    state.table = std::make_unique<TApptTable>();
    state.filler = std::make_unique<TableFiller>(*state.table);
    state.startDay = startDay;
    state.endDay = endDay;
    state.buffer.assign(kPlusBufferSize, 0);
    state.windowStart = 0;
    state.windowLength = 0;
    state.recordCurrent = false;
}

void PlusOpen(TPlusReadState& state, const std::string& fileName, DateRange range, StatusSink& sink) {
    PlusPrepare(state, range.start, range.end);
    state.source = std::make_unique<InputFile>(fileName);
    state.fileSize = static_cast<std::int64_t>(state.source->size());
    StatusLine(sink, ": Orvella DOS Plus to Orvella Windows Calendar Conversion Utility");
}

bool PlusNextRecord(TPlusReadState& state, StatusSink& sink) {
    std::int64_t offset = 0;
    if (state.FirstRead) {
        StatusLine(sink, ": CALendar Appointments being read ....");
        state.FirstRead = false;
    } else {
        if (!state.recordCurrent) return false;
        offset = state.recordOffset + state.recordLength;
    }
    state.recordCurrent = false;
    if (state.fileSize - offset < 4 || !EnsureWindow(state, offset, 4)) return false;
    auto length = static_cast<std::int32_t>(GetU32(WindowAt(state, offset, 4), 0));
    // A length below 4 would not move the walk on; the file ends there.
    if (length < 4 || offset + length > state.fileSize) return false;
    if (static_cast<std::size_t>(length) > kPlusBufferSize) {
        ShowError(sink, "OV+ Record Size Exceeded OVRPT Limit. Processing TERMINATED!");
        state.Stopped = true;
        return false;
    }
    if (!EnsureWindow(state, offset, static_cast<std::size_t>(length))) return false;
    state.recordOffset = offset;
    state.recordLength = length;
    state.recordData = WindowAt(state, offset + 4, static_cast<std::size_t>(length) - 4);
    state.recordCurrent = true;
    return true;
}

std::optional<TPlusDayHeader> PlusReadDayHeader(ByteCursor& in) {
    TPlusDayHeader h;
    h.headerSize = in.u16le();
    h.year = 1900 + in.u8();
    h.month = in.u8();
    h.day = in.u8();
    in.skip(1);
    h.mark = in.u8();
    h.noteWord = in.u16le();
    if (in.failed() || h.headerSize > in.size()) return std::nullopt;
    if (h.headerSize > kPlusDayHeaderSize) h.textPart = in.take(h.headerSize - kPlusDayHeaderSize);
    in.seek(h.headerSize);
    return h;
}

std::optional<TPlusTimedItem> PlusReadTimedItem(ByteCursor& in) {
    TPlusTimedItem t;
    t.flags = in.u8();
    if (t.flags & kPlusTimedHasNote) t.noteNumber = in.u8();
    if (t.flags & kPlusTimedMarked) t.secondNumber = in.u8();
    t.startHour = in.u8();
    t.startMinute = in.u8();
    if (t.flags & kPlusTimedHasEnd) {
        t.endHour = in.u8();
        t.endMinute = in.u8();
    }
    // The text must end inside the record; without its zero byte the next
    // item's place is unknown.
    std::size_t textStart = in.offset();
    t.text = in.zstring(in.remaining());
    if (in.failed() || in.offset() == textStart + t.text.size()) return std::nullopt;
    return t;
}

bool PlusReadRecords(TPlusReadState& state, StatusSink& sink) {
    PlusTableFill fill(state, sink);
    DecodePlusRecords(state, fill, sink, &fill);
    return !state.Stopped;
}

TablePtr ReadPlusCalendar(const std::string& fileName, DateRange range, StatusSink& sink) {
    TPlusReadState state;
    PlusOpen(state, fileName, range, sink);
    if (!PlusReadRecords(state, sink)) return nullptr;
    FinishTable(*state.filler, sink);
    return std::move(state.table);
}

}  // namespace ovw
