/*
 * Builds the to-do file's bytes in memory. The list starts as 96 free records, and each add puts a
 * to-do in place of the next free one while any remain. fileBytes then sets signature, directory
 * and day index before the records and leaves the list unchanged. The conversion day dates the
 * making of every to-do and picks the one day of the index that holds them.
 */
#include "converter/ovwfile/todo_file.h"

#include <array>

#include "converter/appt/appt_table.h"
#include "converter/ovwfile/calendar_format.h"
#include "converter/support/dates.h"

namespace ovw {
namespace {

void AppendFreeRecords(std::vector<std::uint8_t>& out, int count) {
    for (int i = 0; i < count; ++i) {
        out.insert(out.end(), kToDoHeaderSize, kSlotBase);
        out.push_back(kTextEnd);
        out.push_back(kSlotEnd);
    }
}

}  // namespace

ToDoDateBytes EncodeToDoDate(int year, int month, int day) {
    // Years 1990 to 1997 fit the three year bits. For other years the
    // stored files carry what this arithmetic gives, so it is kept as is.
    auto y = static_cast<std::uint16_t>(year - kToDoFirstYear);
    ToDoDateBytes b {static_cast<std::uint8_t>(kSlotBase | ((month - 1) & kToDoMonthBits)),
                     static_cast<std::uint8_t>(kSlotBase | day)};
    if (y < kToDoYearsInBits) {
        b.yearMonth |= static_cast<std::uint8_t>(y * 16);
    } else {
        // For 1999 y is 9, and 8 - 9 wraps to 0xFFFF; times 16 that leaves 0xF0 in the low byte.
        // 1998 adds no year bits, so only the day byte tells it from 1990.
        b.day |= kToDoLateYear;
        b.yearMonth |= static_cast<std::uint8_t>((static_cast<std::uint16_t>(kToDoYearsInBits - y) * 16) & 0xFF);
    }
    return b;
}

// The decoder's PriorityOf inverts this by trying 0, 2 and 4, so their three bytes must stay
// distinct.
std::uint8_t PriorityByte(int seconds) {
    switch (seconds) {
    case 0: return 0xD2;
    case 2: return 0xE2;
    case 4: return 0xF2;
    default: return 0x80;
    }
}

ToDoList::ToDoList(CivilDate conversionDay) : day_(conversionDay) { AppendFreeRecords(records_, kToDoRecords); }

void ToDoList::add(const PackedParts& date, std::string_view text, std::string_view note) {
    // Past the 96th record the list simply grows at its end; nothing is cut.
    std::size_t at = FindRecord(records_, next_);
    std::array<std::uint8_t, kToDoHeaderSize> header {};
    header.fill(kSlotBase);
    header[2] = kToDoMarker;
    header[kToDoPriorityAt] = PriorityByte(date.second);
    ToDoDateBytes made = EncodeToDoDate(day_.year, day_.month, day_.day);
    ToDoDateBytes due = EncodeToDoDate(date.year, date.month, date.day);
    header[kToDoMadeAt] = made.yearMonth;
    header[kToDoMadeAt + 1] = made.day;
    header[kToDoDateAt] = due.yearMonth;
    header[kToDoDateAt + 1] = due.day;

    // Records vary in length, so the free ones from here on are cut off and built anew after the
    // to-do.
    records_.resize(at);
    records_.insert(records_.end(), header.begin(), header.end());
    records_.insert(records_.end(), text.begin(), text.end());
    records_.push_back(kTextEnd);
    records_.insert(records_.end(), note.begin(), note.end());
    records_.push_back(kSlotEnd);
    ++next_;
    // After the first to-do next_ is 2 and 95 free records follow; after the 96th it is 97 and
    // none do.
    if (next_ <= kToDoRecords) AppendFreeRecords(records_, kToDoRecords - next_ + 1);
}

std::vector<std::uint8_t> ToDoList::fileBytes() const {
    std::vector<std::uint8_t> out = EncodeSignature(kToDoSignature);
    std::array<YearEntry, 1> years {
        YearEntry {static_cast<std::uint16_t>(day_.year - 1900), static_cast<std::uint32_t>(kFileHeaderSize)}};
    auto dir = EncodeDirectory(years);
    out.insert(out.end(), dir.begin(), dir.end());

    const auto first = static_cast<std::uint32_t>(kFileHeaderSize + kDayIndexSize);
    const auto length = static_cast<std::uint32_t>(records_.size());
    const int today = DayOfYear(day_.year, day_.month, day_.day);
    std::array<DayIndexEntry, kDaysInIndex> index {};
    // Empty days get an offset too: those before today point to the start of the list, later ones
    // just past its end, so the offsets never fall.
    for (int k = 1; k <= static_cast<int>(kDaysInIndex); ++k) {
        DayIndexEntry& e = index[static_cast<std::size_t>(k - 1)];
        if (k < today) e = {first, 0};
        else if (k == today) e = {first, length};
        else e = {first + length, 0};
    }
    auto idx = EncodeDayIndex(index);
    out.insert(out.end(), idx.begin(), idx.end());
    out.insert(out.end(), records_.begin(), records_.end());
    return out;
}

}  // namespace ovw
