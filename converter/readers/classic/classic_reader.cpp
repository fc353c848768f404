#include "converter/readers/classic/classic_reader.h"
#include "converter/readers/classic/classic_internal.h"

#include <algorithm>

#include "common/byte_cursor.h"
#include "common/files.h"
#include "common/mapped_input.h"
#include "common/status.h"
#include "common/text.h"
#include "converter/readers/classic/classic_decoder.h"
#include "converter/readers/reader.h"
#include "converter/support/locate_file.h"

namespace ovw {
namespace {

// Expands the decoded appointments into the table: each one takes the next
// slot, or counts as skipped once the table is full.
class ClassicTableFill final : public cal::CalendarVisitor {
public:
    explicit ClassicTableFill(TableFiller& filler) : filler_(filler) {}

    // A record is timed when its slot names a time; the table files a slot
    // as the entry's kind, its seconds and its length in quarter hours.
    void appointment(const cal::Appointment& a) override {
        if (!filler_.roomForOne()) return;
        DMY d = DateOfRangeDay(a.date);
        int minutes = a.start.value_or(0);
        TApptEntry e;
        e.Kind = a.start ? kfTimed : kfUntimed;
        e.Note = NoNote;
        e.DateTime = PackDateTime(d.year, d.month, d.day, minutes / 60, minutes % 60, a.start ? kTimedSecond : 0);
        e.Duration = a.start ? kClassicSlotQuarters : kClassicDayQuarters;
        e.Text = PadBlanks(a.text, kTextMax);
        filler_.add(e);
    }
    // A Classic calendar holds neither repeats nor to-do items.
    void repeating(const cal::RepeatingAppointment&) override {}
    void toDo(const cal::ToDo&) override {}

private:
    TableFiller& filler_;
};

// Prepares the state; returns the path to read, or none when the file was not
// found or its name is ambiguous (after its error line).
std::optional<std::string> ClassicOpen(TClassicReadState& state, DateRange range, StatusSink& sink) {
    ClassicPrepare(state, range);
    LocatedFile found = SearchFile(state.fileName);
    if (found.path) state.fileName = *found.path;
    else if (!found.ambiguous.empty()) ShowError(sink, AmbiguousNameText(state.fileName, found.ambiguous) + ".");
    else ShowError(sink, state.fileName + " Not Found or Invalid Calendar File Specified.");
    StatusLine(sink, ": Orvella DOS 1.x to Orvella Windows Calendar Conversion Utility");
    return found.path;
}

}  // namespace

void ClassicPrepare(TClassicReadState& state, DateRange range) {
    state.waitPrompt = ReaderWaitPrompt();
    state.table = std::make_unique<TApptTable>();
    state.filler = std::make_unique<TableFiller>(*state.table);
    state.range = range;
}

void ClassicReadRecords(TClassicReadState& state, InputFile& source, StatusSink& sink) {
    ClassicTableFill fill(*state.filler);
    DecodeClassicRecords(source, state.range, fill, sink);
}

void ClassicReadRecords(TClassicReadState& state, MappedInput& source, StatusSink& sink) {
    ClassicTableFill fill(*state.filler);
    DecodeClassicRecords(source, state.range, fill, sink);
}

TablePtr ReadClassicCalendar(const std::string& fileName, DateRange range, StatusSink& sink) {
    TClassicReadState state;
    state.fileName = fileName;
    std::optional<std::string> path = ClassicOpen(state, range, sink);
    if (path) {
        MappedInput source(*path, kClassicRecordSize);
        ClassicReadRecords(state, source, sink);
    }
    if (FinishTable(*state.filler, sink)) WaitForEnter(sink, state.waitPrompt);
    return std::move(state.table);
}

}  // namespace ovw
