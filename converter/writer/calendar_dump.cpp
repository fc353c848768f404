/*
 * Checks a calendar or to-do file byte by byte and prints it as text, one line for a day and one
 * for each slot or record worth showing. The signature decides which of the two layouts holds, and
 * every later step depends on that choice. Control goes from the year directory to each year's day
 * index, then to each day's record, which is split into header, text and note. The first problem
 * found travels back up as a non-empty string and ends the run, with the lines printed up to then
 * left in the stream. The parts must follow one another without gaps, so each year reports where
 * it ended and the next must start there.
 */
#include "converter/writer/calendar_dump.h"

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "converter/appt/dates.h"
#include "converter/support/byte_cursor.h"
#include "converter/support/codepage.h"
#include "converter/writer/calendar_format.h"

namespace ovw {
namespace {

std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The longest piece, a space and two digits, fills the four-byte buffer exactly with its
        // terminating zero.
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        s += buf;
    }
    return s;
}

// Texts of the Windows edition are in Windows-1252; they are shown as UTF-8.
// Control bytes, the quote, the backslash and the bytes Windows-1252 leaves
// undefined are shown as escapes.
std::string Quoted(std::span<const std::uint8_t> bytes, const Utf8Translation* ansi = nullptr) {
    std::string s = "\"";
    for (std::uint8_t b : bytes) {
        if (b >= 32 && b < 127 && b != '"' && b != '\\') {
            s += static_cast<char>(b);
        } else if (b >= 0x80 && ansi && !ansi->of(b).empty()) {
            // Without a table, as for the signature, bytes from 0x80 up are escaped too, so the
            // output stays ASCII.
            s += ansi->of(b);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            s += buf;
        }
    }
    return s + "\"";
}

// The three spans point into the file's own bytes and copy nothing, so a piece is valid only as
// long as the file's buffer is.
struct Piece {
    std::span<const std::uint8_t> header, text, note;
};

// Splits a day record into its slots (or to-do records); an empty text
// when well formed, else what is wrong.
std::string SplitRecords(std::span<const std::uint8_t> rec, std::size_t headerSize, std::vector<Piece>& out) {
    std::size_t at = 0;
    while (at < rec.size()) {
        // The two extra bytes are the text end and the slot end, so the smallest calendar slot,
        // with a 4-byte header, takes 6 bytes. This check also keeps the header's subspan within
        // the record.
        if (rec.size() - at < headerSize + 2) return "record " + std::to_string(out.size() + 1) + " is cut short";
        Piece p;
        p.header = rec.subspan(at, headerSize);
        for (std::uint8_t b : p.header)
            if (!(b & 0x80)) return "record " + std::to_string(out.size() + 1) + " has a header byte without bit 0x80";
        // The scan stops at either end byte, so a slot end that comes before a text end is
        // reported instead of the scan running on into the next slot.
        std::size_t t = at + headerSize, e = t;
        while (e < rec.size() && rec[e] != kTextEnd && rec[e] != kSlotEnd) ++e;
        if (e >= rec.size() || rec[e] != kTextEnd)
            return "record " + std::to_string(out.size() + 1) + " has no text end byte";
        p.text = rec.subspan(t, e - t);
        // Only the slot end closes the note; a text end byte inside it is kept as part of the
        // note.
        std::size_t n = e + 1, ne = n;
        while (ne < rec.size() && rec[ne] != kSlotEnd) ++ne;
        if (ne >= rec.size()) return "record " + std::to_string(out.size() + 1) + " has no end byte";
        p.note = rec.subspan(n, ne - n);
        out.push_back(p);
        at = ne + 1;
    }
    return {};
}

class Dumper {
public:
    Dumper(std::span<const std::uint8_t> file, std::ostream& out)
        : file_(file), out_(out), ansi_(Windows1252ToUtf8()) {}
    std::string run();

private:
    std::string year(int number, std::uint16_t yearField, std::uint32_t indexOffset, std::uint32_t& end);
    std::string day(int year, int k, std::span<const std::uint8_t> record);

    std::span<const std::uint8_t> file_;
    std::ostream& out_;
    // Set from the signature in run() before any year is read; day() takes its header size and its
    // count rule from it.
    bool todo_ = false;
    std::optional<Utf8Translation> ansi_;
};

std::string Dumper::run() {
    if (file_.size() < kFileHeaderSize) return "file is shorter than its 86-byte header";
    std::string_view sig(reinterpret_cast<const char*>(file_.data()), 9);
    if (sig == kCalendarSignature) todo_ = false;
    else if (sig == kToDoSignature) todo_ = true;
    else return "unknown signature " + Quoted(file_.subspan(0, 9));
    for (std::size_t i = 9; i < kSignatureSize; ++i)
        if (file_[i] != 0) return "signature field has a non-zero byte at offset " + std::to_string(i);
    out_ << "signature: " << sig << (todo_ ? " (to-do file)" : " (calendar file)") << "\n";

    ByteCursor dir(file_.subspan(kSignatureSize, kDirectorySize));
    std::uint32_t expected = kFileHeaderSize;
    bool ended = false;
    // Below every possible year field, since 1900 is stored as 0 and must still pass the ascending
    // check.
    int previousYear = -1;
    for (int i = 1; i <= static_cast<int>(kMaxYears); ++i) {
        std::uint16_t y = dir.u16le();
        std::uint32_t off = dir.u32le();
        // An entry is unused only when both fields are zero; year 0 with an offset is 1900. Once
        // one is unused, all later ones must be too.
        if (y == 0 && off == 0) {
            ended = true;
            continue;
        }
        if (ended) return "year directory entry " + std::to_string(i) + " follows an unused entry";
        if (static_cast<int>(y) <= previousYear) return "year directory entry " + std::to_string(i) + " is not in ascending order";
        previousYear = y;
        out_ << "year " << 1900 + y << ": day index at " << off << "\n";
        if (off != expected)
            return "year " + std::to_string(1900 + y) + " index at " + std::to_string(off) + ", expected " +
                   std::to_string(expected);
        // On success year() moves expected to the end of its last record, where the next year's
        // index must begin.
        if (std::string problem = year(i, y, off, expected); !problem.empty()) return problem;
        if (todo_ && i > 1) return "to-do file has more than one year";
    }
    if (previousYear < 0) return "year directory is empty";
    // Catches bytes left over after the last year.
    if (expected != file_.size())
        return "file is " + std::to_string(file_.size()) + " bytes, its last year ends at " + std::to_string(expected);
    out_ << "ok\n";
    return {};
}

std::string Dumper::year(int number, std::uint16_t yearField, std::uint32_t indexOffset, std::uint32_t& end) {
    int y = 1900 + yearField;
    // Comparing the remaining size, after making sure the offset is inside the file, avoids an
    // unsigned subtraction that wraps or a sum that overflows.
    if (file_.size() < indexOffset || file_.size() - indexOffset < kDayIndexSize)
        return "year " + std::to_string(y) + " day index runs past the end of the file";
    ByteCursor idx(file_.subspan(indexOffset, kDayIndexSize));
    std::vector<DayIndexEntry> entries(kDaysInIndex);
    for (std::size_t k = 0; k < kDaysInIndex; ++k) {
        entries[k].offset = idx.u32le();
        auto zero1 = idx.take(5);
        entries[k].length = idx.u32le();
        auto zero2 = idx.take(4);
        for (auto b : zero1) if (b) return "year " + std::to_string(y) + " index entry " + std::to_string(k + 1) + " has non-zero filler";
        for (auto b : zero2) if (b) return "year " + std::to_string(y) + " index entry " + std::to_string(k + 1) + " has non-zero filler";
    }
    const std::uint32_t recordsStart = indexOffset + static_cast<std::uint32_t>(kDayIndexSize);
    std::uint32_t running = recordsStart;
    int lastWithRecord = 0;
    for (std::size_t k = 0; k < kDaysInIndex; ++k)
        if (entries[k].length) lastWithRecord = static_cast<int>(k + 1);
    for (std::size_t k = 0; k < kDaysInIndex; ++k) {
        const DayIndexEntry& e = entries[k];
        if (e.length == 0) continue;
        // Records must lie in day order with neither gap nor overlap, so each offset equals the
        // sum of the lengths before it.
        if (e.offset != running)
            return "year " + std::to_string(y) + " day " + std::to_string(k + 1) + " record at " +
                   std::to_string(e.offset) + ", expected " + std::to_string(running);
        if (file_.size() < e.offset || file_.size() - e.offset < e.length)
            return "year " + std::to_string(y) + " day " + std::to_string(k + 1) + " record runs past the end of the file";
        if (std::string problem = day(y, static_cast<int>(k + 1), file_.subspan(e.offset, e.length)); !problem.empty())
            return problem;
        running += e.length;
    }
    // Days without a record: the start of the records before the first day
    // with one, the previous record's offset between, the end after the last.
    std::uint32_t gap = recordsStart;
    // If records start at 1000 and days 3 and 5 have 576 bytes each, at 1000 and 1576, then days
    // 1, 2 and 4 must hold 1000 and the days after 5 must hold 2152. This needs the finished
    // running total, hence a second pass. In a year without records every day holds the start.
    for (std::size_t k = 0; k < kDaysInIndex; ++k) {
        const DayIndexEntry& e = entries[k];
        if (e.length) {
            gap = static_cast<int>(k + 1) == lastWithRecord ? running : e.offset;
            continue;
        }
        if (e.offset != gap)
            return "year " + std::to_string(y) + " day " + std::to_string(k + 1) + " without a record has offset " +
                   std::to_string(e.offset) + ", expected " + std::to_string(gap);
    }
    end = running;
    return {};
}

std::string Dumper::day(int year, int k, std::span<const std::uint8_t> record) {
    std::vector<Piece> pieces;
    std::string where = "year " + std::to_string(year) + " day " + std::to_string(k);
    if (std::string problem = SplitRecords(record, todo_ ? 12 : 4, pieces); !problem.empty())
        return where + ": " + problem;
    // Takes whole months off the day number: day 60 leaves 29 after January, which is February 29
    // in a leap year and March 1 in any other.
    int month = 1, d = k;
    while (month <= 12 && d > MonthDays(month, year)) d -= MonthDays(month++, year);
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, d);
    out_ << "  " << date << " (day " << k << "): record " << record.size() << " bytes, " << pieces.size()
         << (todo_ ? " records" : " slots") << "\n";
    // The day's line is already printed, so the dump shows the actual count even when it is
    // refused. A calendar day has exactly 96 quarter hours, while a to-do list may grow beyond
    // that.
    if (!todo_ && pieces.size() != static_cast<std::size_t>(kSlotsPerDay))
        return where + ": " + std::to_string(pieces.size()) + " slots, expected 96";
    if (todo_ && pieces.size() < static_cast<std::size_t>(kSlotsPerDay))
        return where + ": " + std::to_string(pieces.size()) + " to-do records, expected at least 96";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        bool free = p.text.empty() && p.note.empty();
        bool plain = true;
        // SplitRecords made sure that bit 0x80 is set in every header byte, so a plain header is
        // one with no other bit set. Empty entries with such a header are left out of the dump.
        for (auto b : p.header) plain = plain && b == 0x80;
        if (free && plain) continue;
        char label[64];
        // A slot's time follows from its position: index 37 is slot 38, at 37 / 4 = 9 hours and 1
        // * 15 minutes, so 09:15.
        if (todo_) std::snprintf(label, sizeof label, "record %zu", i + 1);
        else std::snprintf(label, sizeof label, "slot %zu %02zu:%02zu", i + 1, i / 4, (i % 4) * 15);
        // Only an empty slot gets the short form; a covered slot that has text or a note is
        // printed in full below.
        if (!todo_ && free && p.header[1] & kSlotCovered) {
            out_ << "    " << label << " covered [" << Hex(p.header) << "]\n";
            continue;
        }
        const Utf8Translation* ansi = ansi_ ? &*ansi_ : nullptr;
        out_ << "    " << label << " [" << Hex(p.header) << "] text " << Quoted(p.text, ansi);
        if (!p.note.empty()) out_ << " note " << Quoted(p.note, ansi);
        out_ << "\n";
    }
    return {};
}

}  // namespace

// Returns an empty string for a well-formed file, after "ok" has been written, else the first
// problem.
std::string DumpCalendarFile(std::span<const std::uint8_t> file, std::ostream& out) {
    return Dumper(file, out).run();
}

}  // namespace ovw
