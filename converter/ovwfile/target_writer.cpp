#include "converter/ovwfile/target_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "common/file_error.h"
#include "common/files.h"
#include "common/status.h"
#include "common/text.h"
#include "converter/appt/appt_table.h"
#include "converter/ovwfile/calendar_format.h"
#include "converter/ovwfile/todo_file.h"
#include "converter/support/clock.h"
#include "converter/support/dates.h"

namespace ovw {
namespace {

using DayIndex = std::array<DayIndexEntry, kDaysInIndex>;

// The format ends texts at 0x7F and slots at 0x09; either byte inside a text
// or note would shift every later slot of the day, so it becomes a blank.
std::string Sanitized(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == static_cast<char>(kSlotEnd) || c == static_cast<char>(kTextEnd)) c = ' ';
    return out;
}

void FillFreeDay(std::vector<std::uint8_t>& day) {
    day.clear();
    for (int i = 0; i < kSlotsPerDay; ++i) day.insert(day.end(), kFreeSlot.begin(), kFreeSlot.end());
}

class CalendarWriter {
public:
    CalendarWriter(const std::string& targetName, const TApptTable& table, StatusSink& sink, ExistingFile existing)
        : targetName_(targetName), table_(table), sink_(sink), existing_(existing) {}

    WrittenLosses run();

private:
    void resetDay();
    void startYear();
    void flushDay();
    void finishYear();
    bool addAppointment(int hour, int minute, std::uint8_t duration, std::uint8_t kind, std::string_view note,
                        std::string_view text);
    static std::string whenOf(const PackedParts& p, std::uint8_t kind);
    PackedParts startDate(int count) const;
    void assemble(StagedFile& target);

    const std::string& targetName_;
    const TApptTable& table_;
    StatusSink& sink_;
    ExistingFile existing_;

    PackedParts current_ {};
    std::vector<std::uint8_t> day_;
    std::uint32_t fileOffset_ = kFileHeaderSize;
    std::vector<YearEntry> years_;
    std::vector<DayIndex> indexes_;
    int lastDay_ = 0;
    std::uint32_t gapOffset_ = 0;
    std::optional<ScratchFile> temporary_;
    int droppedPastTenYears_ = 0;
    int droppedOutOfOrder_ = 0;
    // The format has room for one appointment a slot, and none without a
    // text; the ones it cannot hold are counted, and the first few named,
    // so that none is lost without a word.
    LossWarning slotTaken_ {"Appointments in a Slot Already Taken"};
    LossWarning withoutText_ {"Appointments without a Text"};
    // The last slot of the current day that holds an appointment (0 for
    // none) and the offset just after it.
    int tailSlot_ = 0;
    std::size_t tailOffset_ = 0;
};

void CalendarWriter::resetDay() {
    FillFreeDay(day_);
    tailSlot_ = 0;
    tailOffset_ = 0;
}

void CalendarWriter::startYear() {
    years_.push_back({static_cast<std::uint16_t>(current_.year - 1900), fileOffset_});
    indexes_.push_back(DayIndex {});
    fileOffset_ += kDayIndexSize;
    gapOffset_ = fileOffset_;
    lastDay_ = 0;
}

void CalendarWriter::flushDay() {
    // Only a header of a table with no valid date can get here without one;
    // such a day has no place in the index.
    if (!DateOk(current_.day, current_.month, current_.year)) {
        resetDay();
        return;
    }
    temporary_->write(day_);
    int d = DayOfYear(current_.year, current_.month, current_.day);
    lastDay_ = std::max(lastDay_, d);
    indexes_.back()[static_cast<std::size_t>(d - 1)] = {fileOffset_, static_cast<std::uint32_t>(day_.size())};
    fileOffset_ += static_cast<std::uint32_t>(day_.size());
    resetDay();
}

void CalendarWriter::finishYear() {
    DayIndex& index = indexes_.back();
    for (int k = 1; k <= static_cast<int>(kDaysInIndex); ++k) {
        DayIndexEntry& e = index[static_cast<std::size_t>(k - 1)];
        if (e.offset == 0) e.offset = gapOffset_;
        else if (k == lastDay_) gapOffset_ = fileOffset_;
        else gapOffset_ = e.offset;
    }
}

bool CalendarWriter::addAppointment(int hour, int minute, std::uint8_t duration, std::uint8_t kind,
                                    std::string_view note, std::string_view text) {
    int s = SlotNumber(hour, minute);
    // Every slot after the last one written is a free slot of six bytes, so
    // a later slot's place follows from the tail without a scan.
    std::size_t at = s > tailSlot_ ? tailOffset_ + static_cast<std::size_t>(s - tailSlot_ - 1) * kFreeSlot.size()
                                   : FindRecord(day_, s);
    if (day_[at + 2] & kSlotHoldsAppointment || day_[at + 1] & kSlotCovered) return false;
    day_[at + 2] |= static_cast<std::uint8_t>(kSlotHoldsAppointment | duration);
    if (kind & kfMark04) {
        day_[at + 1] |= kSlotMark04Byte1;
        day_[at + 3] |= kSlotMark04Byte3;
    }
    if (kind & kfMark80) day_[at + 1] |= kSlotMark80;
    day_.resize(at + kSlotHeaderSize);
    day_.insert(day_.end(), text.begin(), text.end());
    day_.push_back(kTextEnd);
    day_.insert(day_.end(), note.begin(), note.end());
    day_.push_back(kSlotEnd);
    tailSlot_ = s;
    tailOffset_ = day_.size();
    for (int n = s + 1; n <= kSlotsPerDay; ++n) day_.insert(day_.end(), kFreeSlot.begin(), kFreeSlot.end());
    for (int n = s + 1; n <= s + duration - 1 && n <= kSlotsPerDay; ++n)
        day_[tailOffset_ + static_cast<std::size_t>(n - s - 1) * kFreeSlot.size() + 1] |= kSlotCovered;
    return true;
}

std::string CalendarWriter::whenOf(const PackedParts& p, std::uint8_t kind) {
    return LossWhen(p.month, p.day, p.year,
                    kind & kfUntimed ? std::nullopt : std::optional<int>(p.hour * 60 + p.minute));
}

// The table sorts its date words as signed numbers, so an entry from 2044 on
// comes before all earlier ones. When that entry is a to-do, starting the
// calendar at its year would make the years run backwards; the first
// appointment's date is taken instead.
PackedParts CalendarWriter::startDate(int count) const {
    PackedParts header = UnpackDateTime(table_.HeaderDateTime());
    for (int i = 1; i <= count; ++i) {
        TApptEntry e = table_.entry(i);
        if (e.Kind & kfToDo) continue;
        PackedParts p = UnpackDateTime(e.DateTime);
        if (!DateOk(p.day, p.month, p.year)) continue;
        return p.year < header.year ? p : header;
    }
    return header;
}

WrittenLosses CalendarWriter::run() {
    CivilDate today = Today();
    bool hasToDos = table_.holdsToDos();
    std::string todoName = hasToDos ? ToDoName(targetName_) : std::string();
    if (hasToDos && todoName == targetName_)
        throw FileError(targetName_, "cannot create", "the to-do file would take the calendar's own name");

    StagedFile target(targetName_, existing_);
    StatusLine(sink_, ": OVW Calendar File Created: " + targetName_);

    std::string temporaryName = TemporaryName(targetName_);
    temporary_.emplace(temporaryName);
    StatusLine(sink_, ": Temporary File Created:    " + temporaryName);

    int count = std::min<int>(table_.Count(), kMaxEntries);
    std::optional<ToDoList> todos;
    std::optional<StagedFile> todoFile;
    if (hasToDos) {
        todoFile.emplace(todoName, existing_);
        todos.emplace(today);
        StatusLine(sink_, ": OVW ToDo File Created:     " + todoName);
    }

    current_ = startDate(count);
    startYear();
    resetDay();

    for (int i = 1; i <= count; ++i) {
        TApptEntry e = table_.entry(i);
        PackedParts p = UnpackDateTime(e.DateTime);
        std::string note = Sanitized(table_.noteText(e.Note));
        if (e.Kind & kfToDo) {
            if (todos) todos->add(p, Sanitized(TrimBlanks(e.Text)), note);
            continue;
        }
        if (!DateOk(p.day, p.month, p.year)) continue;
        if (p.year < current_.year) {
            // Only a table sorted on signed date words gets here (years from
            // 2044 first); the directory's years must ascend.
            ++droppedOutOfOrder_;
            continue;
        }
        if (p.year != current_.year && years_.size() == kMaxYears) {
            // The directory holds ten years; later appointments cannot be filed.
            ++droppedPastTenYears_;
            continue;
        }
        if (p.year != current_.year || p.month != current_.month || p.day != current_.day) {
            flushDay();
            current_.month = p.month;
            current_.day = p.day;
        }
        if (p.year != current_.year) {
            finishYear();
            current_.year = p.year;
            startYear();
        }
        std::string text = Sanitized(TrimBlanks(e.Text));
        if (text.empty()) withoutText_.add(whenOf(p, e.Kind), "");
        else if (!addAppointment(p.hour, p.minute, e.Duration, e.Kind, note, text))
            slotTaken_.add(whenOf(p, e.Kind), text);
    }
    flushDay();
    finishYear();
    if (droppedPastTenYears_ > 0)
        WarningLine(sink_, "Calendar Spans More than 10 Years. " + RightAligned(droppedPastTenYears_, 3) +
                               " Appointment Records Skipped!");
    if (droppedOutOfOrder_ > 0)
        WarningLine(sink_, "Appointments out of Date Order. " + RightAligned(droppedOutOfOrder_, 3) +
                               " Appointment Records Skipped!");
    slotTaken_.report(sink_);
    withoutText_.report(sink_);

    assemble(target);
    temporary_->remove();
    temporary_.reset();
    StatusLine(sink_, ": Temporary File Erased.");

    // Both files are complete before either replaces anything, so a failure
    // leaves the old pair as it was.
    target.close();
    if (todoFile) {
        todoFile->write(todos->fileBytes());
        todoFile->close();
    }
    target.commit();
    if (todoFile) {
        try {
            todoFile->commit();
        } catch (...) {
            target.undo();
            throw;
        }
    }
    target.finish();
    if (todoFile) todoFile->finish();
    StatusLine(sink_, ": DOS Calendar Conversion Completed");
    if (todos) StatusLine(sink_, ": ToDo List Conversion Completed");
    return {droppedPastTenYears_, slotTaken_.count(), withoutText_.count()};
}

void CalendarWriter::assemble(StagedFile& target) {
    target.write(EncodeSignature(kCalendarSignature));
    target.write(EncodeDirectory(years_));
    temporary_->rewind();
    std::vector<std::uint8_t> buffer;
    for (const DayIndex& index : indexes_) {
        target.write(EncodeDayIndex(index));
        for (const DayIndexEntry& e : index) {
            if (e.length == 0) continue;
            buffer.resize(e.length);
            temporary_->readExact(buffer);
            target.write(buffer);
        }
    }
}

}  // namespace

std::string TemporaryName(const std::string& targetName) {
    NameParts parts = SplitName(targetName);
    return parts.directory + parts.name.substr(0, 8) + ".~OV";
}

std::string ToDoName(const std::string& targetName) {
    NameParts parts = SplitName(targetName);
    std::string name = parts.name.substr(0, 8);
    std::string stem = name.size() >= 4 ? name.substr(0, name.size() - 4) : name;
    return parts.directory + (stem + "TASK").substr(0, 8) + ".OVW";
}

WrittenLosses WriteTargetCalendar(const std::string& targetName, const TApptTable& table, StatusSink& sink,
                                  ExistingFile existing) {
    return CalendarWriter(targetName, table, sink, existing).run();
}

}  // namespace ovw
