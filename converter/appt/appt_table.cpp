/*
 * Keeps appointments in fixed-size byte slots and their notes in separate blocks. Slot 0 is the
 * header, with the count, a date and a text that tells whether the table holds to-do items;
 * entries start at slot 1. A TableFiller adds entries in order, SortEntries orders them by date
 * and time, and CloseTable then writes the header from the result. Entries refer to notes by
 * number, so sorting moves slots without touching the blocks.
 */
#include "converter/appt/appt_table.h"

#include <algorithm>
#include <random>
#include <utility>

#include "common/byte_cursor.h"
#include "converter/support/codepage.h"

namespace ovw {
namespace {

// The header texts of a table with and without to-do items.
constexpr std::string_view kToDoFoundText = "ToDo Found";
constexpr std::string_view kCalendarOnlyText = "Calendar Only";

}  // namespace

// The text is stored as a length byte followed by its characters, cut at kTextMax; the bytes it
// does not use stay zero.
SlotBytes EncodeEntry(const TApptEntry& entry) {
    SlotBytes s {};
    PutU32(s, kOffDateTime, entry.DateTime);
    std::size_t len = std::min<std::size_t>(entry.Text.size(), kTextMax);
    s[kOffText] = static_cast<std::uint8_t>(len);
    std::copy_n(entry.Text.begin(), len, s.begin() + kOffText + 1);
    PutU32(s, kOffNote, entry.Note);
    s[kOffKind] = entry.Kind;
    s[kOffDuration] = entry.Duration;
    return s;
}

TApptEntry DecodeEntry(const SlotBytes& s) {
    TApptEntry e;
    e.DateTime = GetU32(s, kOffDateTime);
    // The length byte may come from a damaged table, so it is limited to kTextMax before it is
    // used.
    std::size_t len = std::min<std::size_t>(s[kOffText], kTextMax);
    e.Text.assign(reinterpret_cast<const char*>(s.data() + kOffText + 1), len);
    e.Note = GetU32(s, kOffNote);
    e.Kind = s[kOffKind];
    e.Duration = s[kOffDuration];
    return e;
}

// The DOS layout, date word above time word: 5 March 1999, 13:30:00 gives date 0x2665 and time
// 0x6BC0, packed as 0x26656BC0. Seconds are halved, so 59 comes back as 58. Each part is masked
// and not checked: the year 2108 wraps to 1980.
std::uint32_t PackDateTime(int year, int month, int day, int hour, int minute, int second) {
    auto date = static_cast<std::uint32_t>((((year - 1980) & 0x7F) << 9) | ((month & 0x0F) << 5) | (day & 0x1F));
    auto time = static_cast<std::uint32_t>(((hour & 0x1F) << 11) | ((minute & 0x3F) << 5) | ((second / 2) & 0x1F));
    return (date << 16) | time;
}

// Splits the bits without checking them, so a month of 0 or 15 comes through as it is. The seven
// year bits reach from 1980 to 2107.
PackedParts UnpackDateTime(std::uint32_t packed) {
    std::uint32_t date = packed >> 16;
    std::uint32_t time = packed & 0xFFFF;
    PackedParts p;
    p.year = 1980 + static_cast<int>(date >> 9);
    p.month = static_cast<int>((date >> 5) & 0x0F);
    p.day = static_cast<int>(date & 0x1F);
    p.hour = static_cast<int>(time >> 11);
    p.minute = static_cast<int>((time >> 5) & 0x3F);
    p.second = static_cast<int>(time & 0x1F) * 2;
    return p;
}

TApptTable::TApptTable() = default;

// In the header slot the count takes the place where an entry has its Kind.
std::uint16_t TApptTable::Count() const { return GetU16(slot(0), kOffKind); }
void TApptTable::setCount(std::uint16_t count) { PutU16(slot(0), kOffKind, count); }
std::uint32_t TApptTable::HeaderDateTime() const { return GetU32(slot(0), kOffDateTime); }
void TApptTable::setHeaderDateTime(std::uint32_t dt) { PutU32(slot(0), kOffDateTime, dt); }

std::string TApptTable::HeaderText() const { return DecodeEntry(slot(0)).Text; }

void TApptTable::setHeaderText(std::string_view text) {
    auto& s = slot(0);
    std::size_t len = std::min<std::size_t>(text.size(), kTextMax);
    std::fill(s.begin() + kOffText, s.begin() + kOffNote, 0);
    s[kOffText] = static_cast<std::uint8_t>(len);
    std::copy_n(text.begin(), len, s.begin() + kOffText + 1);
}

// The header text is the only record of this, so any other text set there makes the answer false.
bool TApptTable::holdsToDos() const { return HeaderText() == kToDoFoundText; }

void TApptTable::setHoldsToDos(bool toDos) { setHeaderText(toDos ? kToDoFoundText : kCalendarOnlyText); }

NoteRef TApptTable::addNoteBlock(std::vector<std::uint8_t> block) {
    notes_.push_back(std::move(block));
    // The number counts from one: the first block is 1 and lies at index 0, which is why the
    // readers subtract one.
    return static_cast<NoteRef>(notes_.size());
}

// Builds the block as a two-byte size, low byte first, then the text and a zero byte. The size
// counts the zero but not itself: "abc" gives 4, 0, the three letters and 0.
NoteRef TApptTable::addNote(std::string_view text) {
    std::vector<std::uint8_t> block;
    block.reserve(text.size() + 3);
    auto size = static_cast<std::uint16_t>(std::min<std::size_t>(text.size() + 1, 0xFFFF));
    block.push_back(static_cast<std::uint8_t>(size));
    block.push_back(static_cast<std::uint8_t>(size >> 8));
    block.insert(block.end(), text.begin(), text.end());
    block.push_back(0);
    return addNoteBlock(std::move(block));
}

void TApptTable::releaseNoteBlock(NoteRef ref) {
    if (ref == NoNote || ref > notes_.size()) return;
    // Only the last block can be taken out without renumbering others; its number goes to the next
    // note added. Any other is emptied in place, and the swap gives its memory back, which clear
    // would not do.
    if (ref == notes_.size()) notes_.pop_back();
    else std::vector<std::uint8_t>().swap(notes_[ref - 1]);
}

std::size_t TApptTable::noteBytes() const {
    std::size_t total = 0;
    for (const auto& block : notes_) total += block.size();
    return total;
}

// The text runs to the first zero byte, or to the block's end if there is none; the size bytes are
// not consulted. The view points into the block and must not outlive it.
std::string_view TApptTable::noteText(NoteRef ref) const {
    if (ref == NoNote || ref > notes_.size()) return {};
    const auto& block = notes_[ref - 1];
    if (block.size() <= 2) return {};
    auto begin = block.begin() + 2;
    auto end = std::find(begin, block.end(), 0);
    return {reinterpret_cast<const char*>(&*begin), static_cast<std::size_t>(end - begin)};
}

// Changes the bytes in place, so lengths and note numbers stay valid. The loop relies on the
// header count, so entries added before CloseTable has set it are not reached. Slot 0 is left
// alone, which keeps its text comparable for holdsToDos.
void TApptTable::translateTexts(const ByteTranslation& translation) {
    for (int n = 1; n <= std::min<int>(Count(), kMaxEntries); ++n) {
        SlotBytes& s = slot(n);
        std::size_t len = std::min<std::size_t>(s[kOffText], kTextMax);
        translation.apply(std::span(s).subspan(kOffText + 1, len));
    }
    for (auto& block : notes_) {
        if (block.size() <= 2) continue;
        auto begin = block.begin() + 2;
        auto end = std::find(begin, block.end(), 0);
        translation.apply({begin, end});
    }
}

int TableFiller::add(const TApptEntry& entry) {
    // 0 can stand for "no room" because slot 0 is the header and never an entry.
    if (!roomForOne()) return 0;
    ++entries_;
    table_.setEntry(entries_, entry);
    return entries_;
}

namespace {

// The sort's pivots come from this fixed seed. Entries with the same
// DateTime end up in the order those pivots give, and of two appointments in
// one slot the writer keeps the first; a fixed seed makes every run of the
// same source keep the same one.
constexpr unsigned kSortSeed = 0x4F56;

// Date word signed, time word unsigned.
bool KeyLess(std::uint32_t a, std::uint32_t b) {
    // A date word from 0x8000 up is negative here, so 1 January 2044 (0x8021) sorts before 1
    // January 1980 (0x0021).
    auto da = static_cast<std::int16_t>(a >> 16), db = static_cast<std::int16_t>(b >> 16);
    if (da != db) return da < db;
    return (a & 0xFFFF) < (b & 0xFFFF);
}

std::uint32_t Key(const TApptTable& t, int n) { return GetU32(t.slot(n), kOffDateTime); }

void Exchange(TApptTable& t, int a, int b) { std::swap(t.slot(a), t.slot(b)); }

// Sorts slots lo to hi, both included. All levels draw from the one rng, so a change in the order
// of draws or recursion can change which of several equal entries comes first.
void QuickSort(TApptTable& t, int lo, int hi, std::minstd_rand& rng) {
    // Recurse into the smaller part and loop over the larger one, so the
    // stack stays shallow whatever the keys.
    while (lo < hi) {
        // j starts one past the end because the scan steps before it looks.
        int i = lo, j = hi + 1;
        std::uniform_int_distribution<int> pick(lo, hi);
        Exchange(t, lo, pick(rng));
        std::uint32_t pivot = Key(t, lo);
        // The scans close in from both ends and swap what lies on the wrong side. Keys 5 8 3 with
        // pivot 5: 8 and 3 are swapped to 5 3 8, the scans cross, and the exchange below gives 3 5
        // 8. Both stop at equal keys, which keeps the parts balanced when many entries share a
        // time.
        do {
            do --j;
            while (!(j < i) && KeyLess(pivot, Key(t, j)));
            do ++i;
            while (!(i > j) && KeyLess(Key(t, i), pivot));
            if (i < j) Exchange(t, i, j);
        } while (i < j);
        Exchange(t, lo, j);
        // The pivot is now in its final place and belongs to neither part.
        int p = j;
        if (p - lo < hi - p) {
            QuickSort(t, lo, p - 1, rng);
            lo = p + 1;
        } else {
            QuickSort(t, p + 1, hi, rng);
            hi = p - 1;
        }
    }
}

}  // namespace

void SortEntries(TApptTable& table, int count) {
    std::minstd_rand rng(kSortSeed);
    // Starts at 1 to leave the header in place; a count of 0 or 1 does nothing.
    QuickSort(table, 1, std::min(count, kMaxEntries), rng);
}

void CloseTable(TableFiller& filler) {
    TApptTable& t = filler.table();
    t.setCount(static_cast<std::uint16_t>(filler.entries()));
    // Takes entry 1 as it stands, so sort first if the header is to carry the first date in sorted
    // order. An empty table gets 0.
    t.setHeaderDateTime(filler.entries() > 0 ? t.entry(1).DateTime : 0);
    t.setSkippedAtLimit(filler.skipped());
}

}  // namespace ovw
