#include "converter/readers/plus/plus_reader.h"
#include "converter/readers/plus/plus_internal.h"

#include <algorithm>
#include <new>
#include <optional>

#include "common/files.h"
#include "common/status.h"
#include "common/text.h"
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

// Takes the last entry back (its text turned out empty). A note already
// promised to that slot must not go to the entry that reuses it.
void TakeBack(TPlusReadState& state) {
    int slot = state.filler->entries();
    state.filler->dropLast();
    for (int& owner : state.NoteOwner)
        if (owner == slot) owner = 0;
}

void ReadDayRecord(TPlusReadState& state, StatusSink& sink) {
    state.NoteOwner.fill(0);
    state.HighNote = 0;
    ByteCursor in(state.recordData);
    bool sound = PlusAddDay(state, in);

    if (sound) {
        std::uint16_t timedSize = in.u16le();
        if (timedSize > 2) {
            std::uint16_t count = in.u16le();
            for (int i = 0; i < count && sound && !in.failed(); ++i) sound = PlusAddTimed(state, in, sink);
        }
        sound = sound && !in.failed();
    }

    for (int i = 2; sound && i <= state.HighNote; ++i) {
        std::size_t at = in.offset();
        std::uint16_t length = in.u16le();
        // A block must hold at least its own length word and end inside the
        // record; otherwise the walk over the blocks could not go on.
        if (in.failed() || length < 2 || length > in.size() - at) {
            sound = false;
            break;
        }
        if (state.NotesOn && i <= kPlusMaxNotes) PlusAttachNote(state, i, state.recordData.subspan(at, length), sink);
        in.seek(at + length);
    }
    if (!sound) PlusRecordDamaged(state, sink);
}

}  // namespace

using plus::DropLeadingWord;
using plus::QuarterHours;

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

bool PlusAddDay(TPlusReadState& state, ByteCursor& in) {
    std::optional<TPlusDayHeader> h = PlusReadDayHeader(in);
    if (!h) return false;
    DayNumber n = DMYToDay(h->day, h->month, h->year);
    state.DayInRange = n != NoDay && n >= state.startDay && n <= state.endDay;
    if (!state.DayInRange) return true;
    // Only a day in the range needs its text.
    std::string_view text = ByteCursor(h->textPart).zstring(kPlusTextLimit);
    state.dayYear = h->year;
    state.dayMonth = h->month;
    state.dayDay = h->day;
    if (!state.filler->roomForOne()) return true;
    TApptEntry e;
    e.Kind = kfUntimed;
    e.Duration = 0;
    e.DateTime = PackDateTime(state.dayYear, h->month, h->day, 0, 0, 0);
    if (h->noteWord != 0) e.Kind |= kfNote;
    if (h->mark == kPlusDayMark) e.Kind |= kfMark08;
    e.Note = NoNote;
    e.Text = std::string(text.substr(0, kTextMax));
    int slot = state.filler->add(e);
    if (h->noteWord != 0) state.NoteOwner[2] = slot;
    state.HighNote = h->noteWord;
    if (text.empty()) TakeBack(state);
    return true;
}

bool PlusAddTimed(TPlusReadState& state, ByteCursor& in, StatusSink& sink) {
    std::optional<TPlusTimedItem> item = PlusReadTimedItem(in);
    if (!item) return false;
    const std::uint8_t flags = item->flags;
    const int noteNumber = item->noteNumber;
    const int startHour = item->startHour, startMinute = item->startMinute;
    const int endHour = item->endHour, endMinute = item->endMinute;
    std::uint8_t kind = kfTimed;
    if (flags & kPlusTimedHasNote) kind |= kfNote;
    if (flags & kPlusTimedMarked) kind |= kfMark04;
    state.HighNote = std::max({state.HighNote, noteNumber, item->secondNumber});
    std::string_view raw = item->text.substr(0, kPlusTextLimit);

    if (!state.DayInRange) return true;
    if (!state.filler->roomForOne()) return true;
    std::string text;
    std::uint8_t duration = 1;
    if (flags & kPlusTimedHasEnd) {
        text = DropLeadingWord(raw);
        duration = static_cast<std::uint8_t>(QuarterHours(startHour, startMinute, endHour, endMinute));
    } else {
        text = std::string(raw);
    }
    TApptEntry e;
    e.Kind = kind;
    e.Duration = duration;
    e.DateTime = PackDateTime(state.dayYear, state.dayMonth, state.dayDay, startHour, startMinute, kTimedSecond);
    e.Note = NoNote;
    e.Text = PadBlanks(text, kTextMax).substr(0, kTextMax);
    if (noteNumber > kPlusMaxNotes) {
        WarningLine(sink, "- More than 50 notes on: " + std::to_string(state.dayMonth) + "/" +
                              std::to_string(state.dayDay) + "/" + std::to_string(state.dayYear) + " or");
        sink.write("      ");
        sink.write(text);
        sink.write(" is an Invalid Record");
        sink.endLine();
        WaitForEnter(sink, state.waitPrompt);
        sink.endLine();
        e.Kind &= static_cast<std::uint8_t>(~kfNote);
    }
    int slot = state.filler->add(e);
    if ((e.Kind & kfNote) && noteNumber >= 2) state.NoteOwner[static_cast<std::size_t>(noteNumber)] = slot;
    if (text.size() <= 1) TakeBack(state);
    return true;
}

void PlusAttachNote(TPlusReadState& state, int noteNumber, std::span<const std::uint8_t> block, StatusSink& sink) {
    int owner = state.NoteOwner[static_cast<std::size_t>(noteNumber)];
    auto length = static_cast<int>(block.size());
    if (length > kPlusLongestNoteBlock || length < static_cast<int>(kPlusShortestNoteBlock) || owner == 0) return;
    std::vector<std::uint8_t> note;
    try {
        note.reserve(static_cast<std::size_t>(std::max(length - 5, 3)));
    } catch (const std::bad_alloc&) {
        WarningLine(sink, "Insufficient Memory to Process Notes");
        state.NotesOn = false;
        return;
    }
    auto copied = static_cast<std::uint16_t>(length - 6);
    note.push_back(static_cast<std::uint8_t>(copied));
    note.push_back(static_cast<std::uint8_t>(copied >> 8));
    if (length > 8) note.insert(note.end(), block.begin() + 8, block.end());
    note.push_back(0);
    NoteRef ref = state.table->addNoteBlock(std::move(note));
    PutU32(state.table->slot(owner), kOffNote, ref);
}

bool PlusReadRecords(TPlusReadState& state, StatusSink& sink) {
    // The file header record is skipped unread.
    if (PlusNextRecord(state, sink)) PlusNextRecord(state, sink);
    while (state.recordCurrent &&
           !(state.recordData.size() > kPlusMarkerAt && state.recordData[kPlusMarkerAt] == kPlusRepeatsMarker)) {
        ReadDayRecord(state, sink);
        PlusNextRecord(state, sink);
    }
    if (state.Stopped) return false;
    if (!state.recordCurrent) {
        WaitForEnter(sink, "  *** Warning: - No Repeating Appointments Found. Possible Bad .APP File.");
        return true;
    }
    ByteCursor in(state.recordData);
    PlusReadRepeats(state, in, sink);
    return true;
}

TablePtr ReadPlusCalendar(const std::string& fileName, DateRange range, StatusSink& sink) {
    TPlusReadState state;
    PlusOpen(state, fileName, range, sink);
    if (!PlusReadRecords(state, sink)) return nullptr;
    FinishTable(*state.filler, sink);
    return std::move(state.table);
}

}  // namespace ovw
