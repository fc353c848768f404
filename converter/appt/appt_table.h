#pragma once
// The appointment table every reader fills and the writer consumes: one block
// of 846 slots of 76 bytes (the header slot and at most 845 entries), with
// the note blocks its entries point to. Slots are kept as bytes with an
// explicit little-endian layout, so exchanging two slots moves them whole.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ovw {

class ByteTranslation;

constexpr int kSlotSize = 76;
constexpr int kTableSlots = 846;
constexpr int kMaxEntries = 845;
constexpr int kTextMax = 65;

// Byte offsets inside a slot.
constexpr int kOffDateTime = 0;   // 4 bytes
constexpr int kOffText = 4;       // length byte + 65 characters
constexpr int kOffNote = 70;      // 4 bytes: note block number, 0 for none
constexpr int kOffKind = 74;      // 1 byte (header slot: Count, 2 bytes)
constexpr int kOffDuration = 75;  // 1 byte

// Kind bits.
constexpr std::uint8_t kfToDo = 0x10;
constexpr std::uint8_t kfUntimed = 0x20;
constexpr std::uint8_t kfTimed = 0x40;
constexpr std::uint8_t kfMark80 = 0x80;
constexpr std::uint8_t kfRepeat = 0x01;
constexpr std::uint8_t kfNote = 0x02;
constexpr std::uint8_t kfMark04 = 0x04;
constexpr std::uint8_t kfMark08 = 0x08;

// An entry's Duration counts quarter hours.
constexpr int kMinutesPerQuarter = 15;

// The seconds of every timed entry the DOS readers make: the Windows
// edition's files of converted calendars carry them, and a to-do's seconds
// carry its priority instead.
constexpr int kTimedSecond = 56;

// A note reference as stored in a slot: the number of a note block of the
// same table, or NoNote.
using NoteRef = std::uint32_t;
constexpr NoteRef NoNote = 0;

using SlotBytes = std::array<std::uint8_t, kSlotSize>;

// The fields of one slot, decoded.
struct TApptEntry {
    std::uint32_t DateTime = 0;
    std::string Text;  // at most 65 characters
    NoteRef Note = NoNote;
    std::uint8_t Kind = 0;
    std::uint8_t Duration = 0;
};

SlotBytes EncodeEntry(const TApptEntry& entry);
TApptEntry DecodeEntry(const SlotBytes& slot);

struct PackedParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// The packed date's seven year bits count from 1980.
constexpr int kFirstPackedYear = 1980;
constexpr int kLastPackedYear = 1980 + 127;
constexpr bool PackableYear(int year) { return year >= kFirstPackedYear && year <= kLastPackedYear; }
std::uint32_t PackDateTime(int year, int month, int day, int hour, int minute, int second);
PackedParts UnpackDateTime(std::uint32_t packed);

class TApptTable {
public:
    TApptTable();

    // Raw slot n (0 is the header slot).
    SlotBytes& slot(int n) { return slots_[static_cast<std::size_t>(n)]; }
    const SlotBytes& slot(int n) const { return slots_[static_cast<std::size_t>(n)]; }
    TApptEntry entry(int n) const { return DecodeEntry(slot(n)); }
    void setEntry(int n, const TApptEntry& e) { slot(n) = EncodeEntry(e); }

    // Header fields.
    std::uint16_t Count() const;
    void setCount(std::uint16_t count);
    std::uint32_t HeaderDateTime() const;
    void setHeaderDateTime(std::uint32_t dt);
    std::string HeaderText() const;
    void setHeaderText(std::string_view text);
    // Whether the table holds to-do items, which the header's text tells
    // ("ToDo Found", else "Calendar Only" where a reader sets it).
    bool holdsToDos() const;
    void setHoldsToDos(bool toDos);

    // Note blocks belong to the table and are released with it. A block is a
    // 16-bit size word, the characters and a zero byte.
    NoteRef addNoteBlock(std::vector<std::uint8_t> block);
    // Makes a block from plain text (size word = characters + 1).
    NoteRef addNote(std::string_view text);
    // Gives back a block that no entry refers to. The block made last goes
    // whole; an earlier one keeps its number and loses its bytes.
    void releaseNoteBlock(NoteRef ref);
    // Bytes held by all note blocks together.
    std::size_t noteBytes() const;
    // The note's text: from two bytes into the block up to its first zero.
    std::string_view noteText(NoteRef ref) const;

    // Passes the characters of every entry's text and of every note block
    // through a translation that keeps their lengths (a change of code page).
    void translateTexts(const ByteTranslation& translation);

    // Records the reader left out because the table was full; the front end
    // tells the user that the calendar is not complete.
    int SkippedAtLimit() const { return skippedAtLimit_; }
    void setSkippedAtLimit(int records) { skippedAtLimit_ = records; }

private:
    std::array<SlotBytes, kTableSlots> slots_ {};
    std::vector<std::vector<std::uint8_t>> notes_;
    int skippedAtLimit_ = 0;
};

using TablePtr = std::unique_ptr<TApptTable>;

// Fills a table entry by entry and keeps the reader's two counters.
class TableFiller {
public:
    explicit TableFiller(TApptTable& table) : table_(table) {}
    // Stores the entry in the next slot, or counts it as skipped when the
    // table is full. Returns the slot number used, or 0.
    int add(const TApptEntry& entry);
    bool full() const { return entries_ >= kMaxEntries; }
    // The limit of the table for an entry about to be made: false, and the
    // record counted as skipped, when the table is full.
    bool roomForOne() {
        if (!full()) return true;
        ++skipped_;
        return false;
    }
    void countSkipped(int records = 1) { skipped_ += records; }
    int entries() const { return entries_; }
    int skipped() const { return skipped_; }
    TApptTable& table() { return table_; }

private:
    TApptTable& table_;
    int entries_ = 0;
    int skipped_ = 0;
};

// Sorts slots 1..count by DateTime with whole-slot exchanges.
void SortEntries(TApptTable& table, int count);

// After the sort: the header's Count and DateTime and the records left out
// because the table was full.
void CloseTable(TableFiller& filler);

}  // namespace ovw
