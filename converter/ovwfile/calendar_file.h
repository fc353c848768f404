#pragma once
// Reads a calendar or to-do file of the Windows edition: one walk over its
// signature, year directory, day indexes and records, shared by the dump,
// which stops at the first inconsistency, and the decoder, which goes on
// with whatever can still be read.

#include <cstdint>
#include <span>
#include <string>

namespace ovw {

class Utf8Translation;

enum class CalendarFileKind { Calendar, ToDo };

// One slot of a day record, or one record of a to-do list: the header
// bytes, the text up to 0x7F and the note up to 0x09.
struct FileSlot {
    std::span<const std::uint8_t> header, text, note;
};

// A day of the index that has a record.
struct FileDay {
    int year = 0, month = 0, day = 0;
    int dayOfYear = 0;         // 1 to 366, the index entry
    std::uint32_t offset = 0;  // of the record in the file
    std::span<const std::uint8_t> record;
    // Its slots in order; for a damaged record those before the damage.
    std::span<const FileSlot> slots;
};

// Receives what the walk finds, in file order.
class CalendarFileVisitor {
public:
    virtual ~CalendarFileVisitor() = default;
    virtual void fileKind(CalendarFileKind) {}
    virtual void year(int /*year*/, std::uint32_t /*indexOffset*/) {}
    virtual void day(const FileDay&) {}
    // An inconsistency, described; returning true goes on with what can
    // still be read, false ends the walk.
    virtual bool damaged(const std::string& problem) = 0;
    // The whole file was read and found consistent.
    virtual void consistent() {}
};

void WalkCalendarFile(std::span<const std::uint8_t> file, CalendarFileVisitor& visitor);

// Bytes in double quotes for messages and the dump: printable ASCII as it
// is, with a translation the bytes from 0x80 on as its UTF-8 where it has a
// character, everything else (control bytes, the quote, the backslash) as
// \xNN.
std::string QuotedBytes(std::span<const std::uint8_t> bytes, const Utf8Translation* ansi = nullptr);

}  // namespace ovw
