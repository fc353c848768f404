/*
 * Walks a calendar or to-do file from its signature down to single slots and tells a visitor what
 * it finds. Control goes from run to directory, then year by year to the day index and, for a
 * record that lies inside the file, to day, which splits it with SplitSlots. When the visitor
 * answers an inconsistency with false, the levels return false in turn and the walk ends.
 * expected_ links the years: a year that was read leaves there the offset where the next index, or
 * the end of the file, has to be.
 */
#include "converter/ovwfile/calendar_file.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "common/byte_cursor.h"
#include "converter/ovwfile/calendar_format.h"
#include "converter/ovwfile/todo_file.h"
#include "converter/support/codepage.h"
#include "converter/support/dates.h"

namespace ovw {
namespace {

constexpr std::size_t kSignatureLength = kCalendarSignature.size();  // the same for both signatures
constexpr std::size_t kDayFillerBefore = 5;                          // zero bytes between a day's offset and length
constexpr std::size_t kDayFillerAfter = 4;                           // zero bytes after the length

std::string Record(std::size_t n) { return "record " + std::to_string(n); }

// Splits a day record into its slots (or to-do records). Stops at the first
// slot that is not whole and says what is wrong with it; an empty text when
// the record is well formed.
std::string SplitSlots(std::span<const std::uint8_t> rec, std::size_t headerSize, std::vector<FileSlot>& out) {
    std::size_t at = 0;
    while (at < rec.size()) {
        const std::size_t n = out.size() + 1;
        // The smallest slot is a header and the two end bytes, six bytes in a calendar. The check
        // also keeps the header's subspan inside the record.
        if (rec.size() - at < headerSize + 2) return Record(n) + " is cut short";
        FileSlot p;
        p.header = rec.subspan(at, headerSize);
        for (std::uint8_t b : p.header)
            if (!(b & kSlotBase)) return Record(n) + " has a header byte without bit 0x80";
        std::size_t t = at + headerSize, e = t;
        while (e < rec.size() && rec[e] != kTextEnd && rec[e] != kSlotEnd) ++e;
        // The search stops at either end byte, so a slot without 0x7F is caught at its own 0x09
        // instead of taking its text from the next slot.
        if (e >= rec.size() || rec[e] != kTextEnd) return Record(n) + " has no text end byte";
        p.text = rec.subspan(t, e - t);
        std::size_t noteStart = e + 1, ne = noteStart;
        while (ne < rec.size() && rec[ne] != kSlotEnd) ++ne;
        if (ne >= rec.size()) return Record(n) + " has no end byte";
        p.note = rec.subspan(noteStart, ne - noteStart);
        out.push_back(p);
        at = ne + 1;
    }
    return {};
}

class Walk {
public:
    Walk(std::span<const std::uint8_t> file, CalendarFileVisitor& visitor) : file_(file), visitor_(visitor) {}
    void run();

private:
    // Each returns false when the walk is to end.
    bool damaged(const std::string& problem) {
        // Kept even when the visitor goes on, so that run does not report the file as consistent
        // after an earlier fault.
        faults_ = true;
        return visitor_.damaged(problem);
    }
    bool directory();
    bool year(std::uint16_t yearField, std::uint32_t indexOffset);
    bool day(int year, int k, std::uint32_t offset, std::span<const std::uint8_t> record);

    std::span<const std::uint8_t> file_;
    CalendarFileVisitor& visitor_;
    bool todo_ = false;
    bool faults_ = false;
    // Where the next year's day index is to start: after the records of the
    // year before it.
    std::uint32_t expected_ = kFileHeaderSize;
};

void Walk::run() {
    // This fault and an unknown signature end the walk whatever the visitor answers: without a
    // whole header and a known kind there is no layout to read by.
    if (file_.size() < kFileHeaderSize) {
        damaged("file is shorter than its 86-byte header");
        return;
    }
    std::string_view sig(reinterpret_cast<const char*>(file_.data()), kSignatureLength);
    if (sig == kCalendarSignature) todo_ = false;
    else if (sig == kToDoSignature) todo_ = true;
    else {
        damaged("unknown signature " + QuotedBytes(file_.subspan(0, kSignatureLength)));
        return;
    }
    for (std::size_t i = kSignatureLength; i < kSignatureSize; ++i)
        if (file_[i] != 0 && !damaged("signature field has a non-zero byte at offset " + std::to_string(i))) return;
    visitor_.fileKind(todo_ ? CalendarFileKind::ToDo : CalendarFileKind::Calendar);
    if (!directory()) return;
    if (expected_ != file_.size() && !damaged("file is " + std::to_string(file_.size()) +
                                              " bytes, its last year ends at " + std::to_string(expected_)))
        return;
    if (!faults_) visitor_.consistent();
}

bool Walk::directory() {
    ByteCursor dir(file_.subspan(kSignatureSize, kDirectorySize));
    bool ended = false;
    int previousYear = -1;
    for (int i = 1; i <= static_cast<int>(kMaxYears); ++i) {
        std::uint16_t y = dir.u16le();
        std::uint32_t off = dir.u32le();
        // An unused entry has both fields zero, so year field 0 with an offset still stands for
        // 1900. The loop goes on to find used entries after a gap.
        if (y == 0 && off == 0) {
            ended = true;
            continue;
        }
        const std::string entry = "year directory entry " + std::to_string(i);
        if (ended && !damaged(entry + " follows an unused entry")) return false;
        if (static_cast<int>(y) <= previousYear && !damaged(entry + " is not in ascending order")) return false;
        // Taken over even after a fault: with year fields 95, 93, 94 only 93 is reported.
        previousYear = y;
        visitor_.year(1900 + y, off);
        if (off != expected_ && !damaged("year " + std::to_string(1900 + y) + " index at " + std::to_string(off) +
                                         ", expected " + std::to_string(expected_)))
            return false;
        if (!year(y, off)) return false;
        if (todo_ && i > 1 && !damaged("to-do file has more than one year")) return false;
    }
    if (previousYear < 0) return damaged("year directory is empty");
    return true;
}

bool Walk::year(std::uint16_t yearField, std::uint32_t indexOffset) {
    const int y = 1900 + yearField;
    const std::string where = "year " + std::to_string(y);
    // Testing the offset first keeps the unsigned subtraction from wrapping. When the visitor goes
    // on, expected_ stays as it was, so the next year is measured from the same place.
    if (file_.size() < indexOffset || file_.size() - indexOffset < kDayIndexSize)
        return damaged(where + " day index runs past the end of the file");
    ByteCursor idx(file_.subspan(indexOffset, kDayIndexSize));
    std::array<DayIndexEntry, kDaysInIndex> entries;
    bool fillerReported = false;  // once a year is enough
    for (std::size_t k = 0; k < kDaysInIndex; ++k) {
        // An entry is 17 bytes: offset 4, filler 5, length 4, filler 4. The whole index is read
        // before any record, since the gap check needs the last day that has one.
        entries[k].offset = idx.u32le();
        auto zero1 = idx.take(kDayFillerBefore);
        entries[k].length = idx.u32le();
        auto zero2 = idx.take(kDayFillerAfter);
        bool filler = false;
        for (auto b : zero1) filler |= b != 0;
        for (auto b : zero2) filler |= b != 0;
        if (filler && !fillerReported) {
            if (!damaged(where + " index entry " + std::to_string(k + 1) + " has non-zero filler")) return false;
            fillerReported = true;
        }
    }
    const std::uint32_t recordsStart = indexOffset + static_cast<std::uint32_t>(kDayIndexSize);
    // Records are to follow one another in day order. For a first year at 86 they start at 86 +
    // 6222 = 6308; a day of 96 free slots takes 576 bytes, so the next record is due at 6884.
    std::uint32_t running = recordsStart;
    int lastWithRecord = 0;
    for (std::size_t k = 0; k < kDaysInIndex; ++k)
        if (entries[k].length) lastWithRecord = static_cast<int>(k + 1);
    for (std::size_t k = 0; k < kDaysInIndex; ++k) {
        const DayIndexEntry& e = entries[k];
        if (e.length == 0) continue;
        const std::string day = where + " day " + std::to_string(k + 1);
        if (e.offset != running &&
            !damaged(day + " record at " + std::to_string(e.offset) + ", expected " + std::to_string(running)))
            return false;
        if (file_.size() < e.offset || file_.size() - e.offset < e.length) {
            // A record outside the file is skipped without moving running, so the next one is
            // expected in its place.
            if (!damaged(day + " record runs past the end of the file")) return false;
            continue;
        }
        if (!Walk::day(y, static_cast<int>(k + 1), e.offset, file_.subspan(e.offset, e.length))) return false;
        // Counted from the record's actual offset, so one misplaced record does not make all later
        // ones look misplaced.
        running = e.offset + e.length;
    }
    // Days without a record: the start of the records before the first day
    // with one, the previous record's offset between, the end after the last.
    std::uint32_t gap = recordsStart;
    for (std::size_t k = 0; k < kDaysInIndex; ++k) {
        const DayIndexEntry& e = entries[k];
        if (e.length) {
            // With 576-byte records on days 3 and 5 from 6308 on, days 1 and 2 hold 6308, day 4
            // holds 6308 again, and days 6 to 366 hold the end, 7460.
            gap = static_cast<int>(k + 1) == lastWithRecord ? running : e.offset;
            continue;
        }
        if (e.offset != gap) {
            // One such fault says the year's gaps are off; the rest add nothing.
            if (!damaged(where + " day " + std::to_string(k + 1) + " without a record has offset " +
                         std::to_string(e.offset) + ", expected " + std::to_string(gap)))
                return false;
            break;
        }
    }
    expected_ = running;
    return true;
}

bool Walk::day(int year, int k, std::uint32_t offset, std::span<const std::uint8_t> record) {
    const std::string where = "year " + std::to_string(year) + " day " + std::to_string(k);
    if (k > DayOfYear(year, 12, 31) &&
        !damaged(where + " has a record, but the year has " + std::to_string(DayOfYear(year, 12, 31)) + " days"))
        return false;
    std::vector<FileSlot> slots;
    const std::string problem = SplitSlots(record, todo_ ? kToDoHeaderSize : kSlotHeaderSize, slots);
    // A visitor that goes on still gets the day with the slots before the damage; one that stops
    // does not get it.
    if (!problem.empty() && !damaged(where + ": " + problem)) return false;
    FileDay d;
    d.year = year;
    d.month = 1;
    // Whole months are taken off the day number: 60 in a common year leaves 29 after January, then
    // 1 March. Entry 366 of such a year runs out of months and comes out as month 13, day 1.
    d.day = k;
    while (d.month <= 12 && d.day > MonthDays(d.month, year)) d.day -= MonthDays(d.month++, year);
    d.dayOfYear = k;
    d.offset = offset;
    d.record = record;
    // This views the local vector, so a visitor has to copy the slots it wants to keep beyond its
    // day call; their byte spans point into the file buffer instead.
    d.slots = slots;
    visitor_.day(d);
    if (!problem.empty()) return true;  // the count of a cut record says nothing more
    if (!todo_ && slots.size() != static_cast<std::size_t>(kSlotsPerDay))
        return damaged(where + ": " + std::to_string(slots.size()) + " slots, expected 96");
    if (todo_ && slots.size() < static_cast<std::size_t>(kSlotsPerDay))
        return damaged(where + ": " + std::to_string(slots.size()) + " to-do records, expected at least 96");
    return true;
}

}  // namespace

std::string QuotedBytes(std::span<const std::uint8_t> bytes, const Utf8Translation* ansi) {
    std::string s = "\"";
    for (std::uint8_t b : bytes) {
        // Quote and backslash are escaped too, so that a bare quote in the output ends the text
        // and a backslash starts an escape.
        if (b >= 32 && b < 127 && b != '"' && b != '\\') {
            s += static_cast<char>(b);
        } else if (b >= 0x80 && ansi && !ansi->of(b).empty()) {
            s += ansi->of(b);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            s += buf;
        }
    }
    return s + "\"";
}

void WalkCalendarFile(std::span<const std::uint8_t> file, CalendarFileVisitor& visitor) { Walk(file, visitor).run(); }

}  // namespace ovw
