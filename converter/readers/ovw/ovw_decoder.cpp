#include "converter/readers/ovw/ovw_decoder.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "common/files.h"
#include "common/status.h"
#include "converter/appt/appt_table.h"
#include "converter/ovwfile/calendar_file.h"
#include "converter/ovwfile/calendar_format.h"
#include "converter/ovwfile/target_writer.h"
#include "converter/ovwfile/todo_file.h"
#include "converter/support/dates.h"

namespace ovw {
namespace {

constexpr int kMinutesPerSlot = 15;
// Slot header byte 1 tells the two marks apart by the bit of kfMark04's
// 0x88 that is not the base bit.
constexpr std::uint8_t kHeaderMark04 = kSlotMark04Byte1 & ~kSlotBase;
// The years the to-do file's date bytes tell apart: 1990 to 1997 in the
// year bits, then the writer's arithmetic for later years, whose bits repeat
// every eight years.
constexpr int kToDoLastYear = 2005;
constexpr int kUnknownPriority = -1;
// Day offsets and lengths are 32-bit; nothing past 4 GiB belongs to the file.
constexpr std::uint64_t kLargestFile = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kMaxWarnings = 10;

std::vector<std::uint8_t> ReadWhole(const std::string& name, StatusSink& sink) {
    InputFile in(name);
    std::vector<std::uint8_t> bytes;
    for (;;) {
        std::size_t have = bytes.size();
        if (have >= kLargestFile) {
            WarningLine(sink, "OVW File " + name + " is Longer than 4 GiB. The Rest is Ignored.");
            break;
        }
        bytes.resize(have + kReadChunk);
        std::size_t got = in.read(std::span(bytes).subspan(have));
        bytes.resize(have + got);
        if (got == 0) break;
    }
    return bytes;
}

int PriorityOf(std::uint8_t byte) {
    // The writer's byte for each of the three priorities (carried as 0, 2
    // and 4 seconds).
    for (int p = 0; p <= 2; ++p)
        if (PriorityByte(2 * p) == byte) return p;
    return kUnknownPriority;
}

RangeDay ToDoDateOf(std::uint8_t yearMonth, std::uint8_t dayByte) {
    int month = (yearMonth & kToDoMonthBits) + 1;
    int day = dayByte & kToDoDayBits;
    for (int year = kToDoFirstYear; year <= kToDoLastYear; ++year) {
        ToDoDateBytes b = EncodeToDoDate(year, month, day);
        if (b.yearMonth == yearMonth && b.day == dayByte) return RangeDayOfDate(day, month, year);
    }
    return kNoRangeDay;
}

// Turns the slots of each day (or the records of the to-do list) into the
// model's items as the walk finds them.
class OvwItems : public CalendarFileVisitor {
public:
    OvwItems(const std::string& name, cal::CalendarVisitor& visitor, StatusSink& sink)
        : name_(name), visitor_(visitor), sink_(sink) {}

    void fileKind(CalendarFileKind kind) override { kind_ = kind; }
    void day(const FileDay& d) override {
        if (kind_ == CalendarFileKind::ToDo) toDos(d);
        else appointments(d);
    }
    bool damaged(const std::string& problem) override {
        warn(problem);
        return true;
    }
    std::optional<CalendarFileKind> kind() const { return kind_; }

private:
    void warn(const std::string& problem) {
        // A badly damaged file would give a line for nearly every day.
        if (++warnings_ > kMaxWarnings) return;
        if (warnings_ == kMaxWarnings) {
            WarningLine(sink_, "Damaged OVW File " + name_ + ": further damage is not listed.");
            return;
        }
        WarningLine(sink_, "Damaged OVW File " + name_ + ": " + problem + ".");
    }
    void appointments(const FileDay& d);
    void toDos(const FileDay& d);

    const std::string& name_;
    cal::CalendarVisitor& visitor_;
    StatusSink& sink_;
    std::optional<CalendarFileKind> kind_;
    int warnings_ = 0;
};

std::string_view Chars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void OvwItems::appointments(const FileDay& d) {
    // The directory's years reach past the conversion's day numbers.
    const RangeDay date = RangeDayOfDate(d.day, d.month, d.year);
    std::size_t slots = std::min<std::size_t>(d.slots.size(), kSlotsPerDay);
    for (std::size_t i = 0; i < slots; ++i) {
        const FileSlot& s = d.slots[i];
        if (!(s.header[2] & kSlotHoldsAppointment)) continue;
        if (date == kNoRangeDay) {
            warn("year " + std::to_string(d.year) + " day " + std::to_string(d.dayOfYear) +
                 " is no date an appointment can have");
            return;
        }
        cal::Appointment a;
        // A slot holds one appointment, so its date and slot tell it from
        // every other, also in a later conversion of the same calendar.
        a.place = {static_cast<std::uint64_t>(date), static_cast<std::uint32_t>(i + 1)};
        a.date = date;
        const int quarters = s.header[2] & kSlotDurationBits;
        // The DOS day entries (no time of day) are filed in the day's first
        // slot and cover no other; that is all the file keeps of them.
        bool dayEntry = i == 0 && quarters <= 1;
        if (!dayEntry) {
            a.start = static_cast<cal::Minutes>(i) * kMinutesPerSlot;
            a.length = quarters * kMinutesPerQuarter;
        }
        a.marks.mark04 = (s.header[1] & kHeaderMark04) != 0;
        a.marks.mark80 = (s.header[1] & kSlotMark80) != 0;
        a.text = Chars(s.text);
        a.note = Chars(s.note);
        visitor_.appointment(a);
    }
}

void OvwItems::toDos(const FileDay& d) {
    for (std::size_t i = 0; i < d.slots.size(); ++i) {
        const FileSlot& s = d.slots[i];
        if (!(s.header[2] & kSlotHoldsAppointment)) continue;
        cal::ToDo t;
        t.place = {0, static_cast<std::uint32_t>(i + 1)};
        t.date = ToDoDateOf(s.header[kToDoDateAt], s.header[kToDoDateAt + 1]);
        if (t.date == kNoRangeDay) warn("to-do record " + std::to_string(i + 1) + " has no valid date");
        t.priority = PriorityOf(s.header[kToDoPriorityAt]);
        t.text = Chars(s.text);
        t.note = Chars(s.note);
        visitor_.toDo(t);
    }
}

}  // namespace

bool DecodeOvwFile(std::span<const std::uint8_t> file, const std::string& name, cal::CalendarVisitor& visitor,
                   StatusSink& sink) {
    OvwItems items(name, visitor, sink);
    WalkCalendarFile(file, items);
    return items.kind() == CalendarFileKind::Calendar;
}

void DecodeOvwCalendar(const std::string& fileName, cal::CalendarVisitor& visitor, StatusSink& sink) {
    std::vector<std::uint8_t> calendar = ReadWhole(fileName, sink);
    if (!DecodeOvwFile(calendar, fileName, visitor, sink)) return;
    calendar = {};
    const std::string todoName = ToDoName(fileName);
    if (todoName == fileName || !FileExists(todoName)) return;
    std::vector<std::uint8_t> todo = ReadWhole(todoName, sink);
    // Another calendar file at the to-do file's name holds no to-dos, and
    // its appointments are not this calendar's.
    if (todo.size() >= kToDoSignature.size() && Chars(todo).substr(0, kToDoSignature.size()) != kToDoSignature) {
        WarningLine(sink, "OVW File " + todoName + " is no ToDo File. It is Ignored.");
        return;
    }
    DecodeOvwFile(todo, todoName, visitor, sink);
}

}  // namespace ovw
