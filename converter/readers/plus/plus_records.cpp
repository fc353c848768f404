// The records of an OV+ calendar and the fields inside them: the framing of
// the length-prefixed records through one fixed read buffer, the day header,
// the timed items, the repeats record's head, its definitions and their
// note blocks. Every read is checked against the end of its record.
#include <algorithm>

#include "common/files.h"
#include "common/status.h"
#include "converter/readers/plus/plus_internal.h"

namespace ovw {
namespace {

// Makes sure file bytes [offset, offset + n) lie in the buffer, refilling it
// from `offset` on when they do not. False when the file holds fewer bytes
// there than it did when its size was taken.
bool EnsureWindow(TPlusRecordWalk& walk, std::int64_t offset, std::size_t n) {
    if (offset >= walk.windowStart &&
        offset + static_cast<std::int64_t>(n) <= walk.windowStart + static_cast<std::int64_t>(walk.windowLength))
        return true;
    walk.source->seek(static_cast<std::uint64_t>(offset));
    walk.windowStart = offset;
    walk.windowLength = walk.source->read(walk.buffer);
    return walk.windowLength >= n;
}

std::span<const std::uint8_t> WindowAt(const TPlusRecordWalk& walk, std::int64_t offset, std::size_t n) {
    return std::span<const std::uint8_t>(walk.buffer).subspan(static_cast<std::size_t>(offset - walk.windowStart), n);
}

}  // namespace

TPlusRecordWalk PlusWalkOf(std::unique_ptr<InputFile> source, std::uint64_t fileSize) {
    TPlusRecordWalk walk;
    walk.fileSize = static_cast<std::int64_t>(fileSize);
    walk.source = std::move(source);
    return walk;
}

void PlusRecordDamaged(const TPlusRecordWalk& walk, StatusSink& sink) {
    WarningLine(sink, "- Damaged Record at Offset " + std::to_string(walk.recordOffset) +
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

bool PlusNextRecord(TPlusRecordWalk& walk, StatusSink& sink) {
    std::int64_t offset = 0;
    if (!walk.started) {
        walk.started = true;
    } else {
        if (!walk.recordCurrent) return false;
        offset = walk.recordOffset + walk.recordLength;
    }
    walk.recordCurrent = false;
    // Bytes after the last whole record are a record cut short (a copy
    // that ended early) or damage: what they held is named, not dropped
    // without a word.
    const auto partial = [&] {
        WarningLine(sink, "Calendar File Ends in a Partial Record of " + std::to_string(walk.fileSize - offset) +
                              " Bytes; it was Ignored.");
        return false;
    };
    if (walk.fileSize - offset < 4) return offset < walk.fileSize ? partial() : false;
    if (!EnsureWindow(walk, offset, 4)) return false;
    auto length = static_cast<std::int32_t>(GetU32(WindowAt(walk, offset, 4), 0));
    // A length below 4 would not move the walk on; the file ends there.
    if (length < 4 || offset + length > walk.fileSize) return partial();
    if (static_cast<std::size_t>(length) > kPlusBufferSize) {
        ShowError(sink, "OV+ Record Size Exceeded OVRPT Limit. Processing TERMINATED!");
        walk.Stopped = true;
        return false;
    }
    if (!EnsureWindow(walk, offset, static_cast<std::size_t>(length))) return false;
    walk.recordOffset = offset;
    walk.recordLength = length;
    walk.recordData = WindowAt(walk, offset + 4, static_cast<std::size_t>(length) - 4);
    walk.recordCurrent = true;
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

bool PlusDecodeDefinition(ByteCursor& in, TPlusRepeat& def) {
    auto fixed = in.take(kPlusFixedDefinitionSize);
    if (in.failed()) return false;
    ByteCursor f(fixed);
    def.flags = f.u8();
    def.noteNumber = f.u8();
    def.extra = f.u8();
    def.startHour = f.u8();
    def.startMinute = f.u8();
    def.endHour = f.u8();
    def.endMinute = f.u8();
    f.skip(1);
    def.monthOfYear = f.u8();
    def.dayOrWeek = f.u8();
    def.weekday = f.u8();
    int firstYear = f.u8(), firstMonth = f.u8(), firstDay = f.u8();
    int lastYear = f.u8(), lastMonth = f.u8(), lastDay = f.u8();

    std::size_t textStart = in.offset();
    std::string_view raw = in.zstring(in.remaining());
    if (in.offset() == textStart + raw.size()) return false;  // no zero byte inside the record
    def.text = std::string(raw.substr(0, kPlusTextLimit));

    if (def.monthOfYear != kPlusNotGiven) firstMonth = def.monthOfYear;
    if (def.dayOrWeek != kPlusNotGiven && def.weekday == kPlusNotGiven) firstDay = def.dayOrWeek;
    def.firstDay = DMYToDay(firstDay, firstMonth, 1900 + firstYear);
    def.firstDate = {firstDay, firstMonth, 1900 + firstYear};
    def.lastDay = DMYToDay(lastDay, lastMonth, 1900 + lastYear);
    def.lastDate = RangeDayOfDate(lastDay, lastMonth, 1900 + lastYear);

    if (def.startHour == def.endHour && def.startMinute == def.endMinute) {
        def.Duration = 1;
    } else {
        def.text = plus::DropLeadingWord(def.text);
        def.Duration =
            static_cast<std::uint8_t>(plus::QuarterHours(def.startHour, def.startMinute, def.endHour, def.endMinute));
    }

    def.Exceptions.clear();
    if (def.flags & kPlusHasExceptions) {
        int count = in.u8();
        auto dates = in.take(kPlusExceptionSize * static_cast<std::size_t>(count));
        if (in.failed()) return false;
        for (int i = 0; i < count; ++i) {
            auto date = dates.subspan(kPlusExceptionSize * static_cast<std::size_t>(i), kPlusExceptionSize);
            DayNumber d = DMYToDay(date[2], date[1], 1900 + date[0]);
            // An invalid date names no occurrence.
            if (d != NoDay) def.Exceptions.push_back(d);
        }
    }
    return true;
}

std::span<const std::uint8_t> PlusRepeatNoteBlock(int noteNumber, std::span<const std::uint8_t> notes) {
    // Note numbers 1 and 2 both name the first block.
    std::size_t at = 0;
    for (int n = 3; n <= noteNumber; ++n) {
        if (notes.size() - at < 2) return {};
        std::uint16_t length = GetU16(notes, at);
        if (length < 2 || length > notes.size() - at) return {};
        at += length;
    }
    if (notes.size() - at < 2) return {};
    std::uint16_t length = GetU16(notes, at);
    // Shorter than its own 6-byte header, or running past the record: no note.
    if (length < 6 || length > notes.size() - at) return {};
    return notes.subspan(at, length);
}

std::string_view PlusNoteText(std::span<const std::uint8_t> block) {
    if (block.size() <= kPlusNoteTextAt) return {};
    return ByteCursor(block.subspan(kPlusNoteTextAt)).zstring(block.size());
}

std::optional<TPlusRepeatsHead> PlusReadRepeatsHead(const TPlusRecordWalk& walk, ByteCursor& in) {
    in.seek(kPlusDefinitionsAt);
    const std::uint16_t definitionsSize = in.u16le();
    TPlusRepeatsHead head;
    head.count = in.u16le();
    if (in.failed()) return std::nullopt;
    // Repeat notes whose place lies outside the record are not there at all.
    const std::size_t notesAt = kPlusDefinitionsAt + definitionsSize;
    if (notesAt <= walk.recordData.size()) head.notes = walk.recordData.subspan(notesAt);
    in.seek(kPlusFirstDefinitionAt);
    return head;
}

}  // namespace ovw
