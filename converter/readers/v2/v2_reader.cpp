#include "converter/readers/v2/v2_reader.h"
#include "converter/readers/v2/v2_internal.h"

#include <array>
#include <cstdio>
#include <optional>

#include "common/status.h"
#include "common/text.h"
#include "converter/readers/reader.h"
#include "converter/support/locate_file.h"

namespace ovw {
namespace {

constexpr std::uint8_t kLongestDuration = 31;
constexpr int kMinutesPerDay = 24 * 60;

// Values the engine's working areas were sized with; only the sort order
// (the last one) means anything to this engine.
void StartEngine(TOv2ReadState& state) {
    if (!state.Engine) state.Engine = MakeTableEngine();
    state.Engine->EngSetDefaults(64, 2, 2, 1, 2, kEngDefaultSortOrder);
    state.Engine->EngStart("OV2CalR", 2);
    state.EngineStarted = true;
}

void ShowOpenFailure(TOv2ReadState& state, EngResult result, StatusSink& sink) {
    if (result == kEngSortOrder || result == kEngSortOrderOther) {
        // The status window shows the carriage return and line feed of this
        // message as a line break; the sink gets the two lines as such.
        sink.write("  *** ERROR! - ");
        sink.write(state.FileName + "'s Sort Order Not = OVCONV2 Defaults");
        sink.endLine();
        sink.write("      Change Sort Order in OVSETUP");
        sink.endLine();
        sink.endLine();
    }
    sink.write(">>> Error: " + std::to_string(result) + " Opening OV2 Appointment File - " + state.FileName);
    sink.endLine();
    // The number alone tells the user nothing; the words go beside it.
    const bool noModule = result == kEngNotStarted && !EngineModuleProblem().empty();
    sink.write("    " + std::to_string(result) + ": " +
               (noModule ? EngineModuleProblem() : std::string(EngResultMeaning(result))));
    sink.endLine();
    ShowError(sink, "OVCONV2 Aborted");
}

// Into the row's own string, which keeps its storage from row to row.
void ReadText(TOv2ReadState& state, std::int16_t column, std::string& text) {
    std::array<char, TextBufferSize(kColText)> buffer;
    state.Engine->EngGetText(state.RecordHandle, column, std::span<char>(buffer.data(), TextBufferSize(column)));
    text.assign(buffer.data());
}

// A fresh row: columns a row kind does not read stay empty rather than
// keeping the previous row's values.
void ClearRow(TOv2Row& row) {
    row.RowKind = row.RowMinutes = row.RowValue7 = row.RowValue8 = row.RowValue11 = 0;
    row.RowDate = row.RowLastDate = 0;
    row.RowTime.clear();
    row.RowText.clear();
    row.RowNoteName.clear();
}

// Expands the decoded items into the table: single appointments and to-do
// items take the next slot, repeating appointments one slot for each
// occurrence in the range; once the table is full they count as skipped.
// Notes are loaded here, for what the table keeps; a repeating row's note
// is loaded before its dates are looked at, and let go again when no
// occurrence took it.
class V2TableFill final : public cal::CalendarVisitor, public Ov2DecodePolicy {
public:
    V2TableFill(TOv2ReadState& state, StatusSink& sink) : state_(state), filler_(*state.Filler), sink_(sink) {}

    void beginRow(const Ov2ConversionRow& row) override {
        row_ = &row;
        if (row.repeating) beginRepeat();
    }
    void endRow() override {
        // A repeating row's note block that no occurrence points to (none in
        // the range, or the table full) is not kept.
        if (row_->repeating && repeatNote_ != NoNote && filler_.entries() == entriesBefore_)
            state_.Table->releaseNoteBlock(repeatNote_);
        row_ = nullptr;
    }

    bool roomForSingle() override { return filler_.roomForOne(); }
    // The conversion loads the note of an entry its table keeps, as a block
    // of its own size.
    bool decoderLoadsNotes() const override { return false; }

    // A single appointment, which found room already, or a repeating row
    // whose code has no step, as its first date.
    void appointment(const cal::Appointment& a) override {
        const bool repeatsOnce = (a.kind & kfRepeat) != 0;
        if (repeatsOnce && (a.date < state_.StartDay || a.date > state_.EndDay || !filler_.roomForOne())) return;
        TOv2Repeat entry = TemplateOf(a);
        entry.Template.Note = repeatsOnce ? repeatNote_ : note(a.kind);
        DMY d = DayToDMY(a.date);
        entry.Template.DateTime = PackDateTime(d.year, d.month, d.day, entry.Hour, entry.Minute, entry.Second);
        filler_.add(entry.Template);
    }

    void repeating(const cal::RepeatingAppointment& item) override {
        TOv2Repeat repeat = TemplateOf(item.appointment);
        repeat.Template.Note = repeatNote_;
        repeat.LastDay = item.rule.last;
        Ov2ExpandRepeat(filler_, Ov2RuleOf(item.rule), repeat, {state_.StartDay, state_.EndDay});
    }

    void toDo(const cal::ToDo& t) override {
        if (t.completed) return;
        const Ov2ConversionRow& row = *row_;
        if (!PackableYear(row.year)) {
            // Its date would wrap into another year and upset the table's order.
            char date[40];
            std::snprintf(date, sizeof date, "%02d/%02d/%04d", row.month, row.day, row.year);
            WarningLine(sink_, std::string("ToDo Dated ") + date + " is Outside 1980 to 2107. ToDo Skipped!");
            return;
        }
        if (!filler_.roomForOne()) return;
        TApptEntry entry;
        entry.Kind = t.kind;
        entry.Note = note(t.kind);
        entry.Text = PadBlanks(t.text, kTextMax).substr(0, kTextMax);
        entry.Duration = t.due > state_.Today ? static_cast<std::uint8_t>((t.due - state_.Today) & 0xFF) : 0;
        // The priority travels in the seconds: 0, 2 or 4.
        entry.DateTime = PackDateTime(row.year, row.month, row.day, 0, 0, 2 * t.priority);
        filler_.add(entry);
        state_.ToDoFound = true;
    }

private:
    // The entry of an appointment, without its date and note. The table's
    // clock wraps at midnight, so 23:60 is 00:00 there.
    static TOv2Repeat TemplateOf(const cal::Appointment& a) {
        TOv2Repeat r;
        r.Template.Kind = a.kind;
        r.Template.Duration = a.quarterHours;
        r.Template.Text = PadBlanks(a.text, kTextMax).substr(0, kTextMax);
        const int minutes = a.start.value_or(0) % kMinutesPerDay;
        r.Hour = minutes / 60;
        r.Minute = minutes % 60;
        r.Second = a.seconds;
        return r;
    }

    // The row's note block when notes are still on.
    NoteRef note(std::uint8_t kind) {
        if (!(kind & kfNote) || !state_.NotesOn) return NoNote;
        return Ov2LoadNote(state_, row_->noteName, sink_);
    }

    void beginRepeat() {
        if (state_.FirstRepeat) {
            state_.FirstRepeat = false;
            StatusLine(sink_, ": CALendar Repeats being processed ....");
        }
        repeatNote_ = NoNote;
        if (!row_->noteName.empty() && state_.NotesOn) repeatNote_ = Ov2LoadNote(state_, row_->noteName, sink_);
        entriesBefore_ = filler_.entries();
    }

    TOv2ReadState& state_;
    TableFiller& filler_;
    StatusSink& sink_;
    const Ov2ConversionRow* row_ = nullptr;
    NoteRef repeatNote_ = NoNote;
    int entriesBefore_ = 0;
};

}  // namespace

DayNumber Ov2EngineDay(TOv2ReadState& state, EngDate date) {
    std::int16_t month = 0, day = 0, year = 0;
    state.Engine->EngSplitDate(date, month, day, year);
    return DMYToDay(day, month, year);
}

std::uint8_t Ov2QuarterHours(std::int16_t minutes) {
    auto quarters = static_cast<std::uint8_t>(minutes / 15);
    return quarters > kLongestDuration ? kLongestDuration : quarters;
}

std::uint8_t Ov2RowMarks(const TOv2Row& row) {
    std::uint8_t marks = 0;
    if (row.RowValue7 != 0) marks |= kfMark04;
    if (row.RowValue11 == 0) marks |= kfMark80;
    return marks;
}

void Ov2OpenTable(TOv2ReadState& state, DateRange range, StatusSink& sink) {
    state.EndOfTable = false;
    state.FirstRead = true;
    state.Today = TodayNumber();
    state.StartDay = range.start;
    state.EndDay = range.end;

    std::optional<std::string> found = LocateFile(state.FileName);
    if (!found) {
        ShowError(sink, state.FileName + " Not Found or Invalid Calendar File Specified.");
        return;
    }
    state.FileName = *found;
    state.NoteDir = NoteDirectory(state.FileName);
    StartEngine(state);
    EngResult opened = state.Engine->EngOpenTable(state.FileName, state.TableHandle, 0, 0);
    if (opened != kEngOk) {
        ShowOpenFailure(state, opened, sink);
        return;
    }
    state.TableOpen = true;
    state.Engine->EngOpenRecord(state.TableHandle, state.RecordHandle);
}

void Ov2ReadRow(TOv2ReadState& state, StatusSink& sink) {
    if (state.FirstRead) {
        state.FirstRead = false;
        if (state.TableOpen) state.Engine->EngFirst(state.TableHandle);
    }
    state.RowFetched = false;
    if (!state.TableOpen) {
        state.EndOfTable = true;
        return;
    }
    TableEngine& eng = *state.Engine;
    ClearRow(state.Row);
    TOv2Row& row = state.Row;
    const EngHandle rec = state.RecordHandle;
    if (eng.EngFetch(state.TableHandle, rec) == kEngOk) {
        state.RowFetched = true;
        eng.EngGetShort(rec, kColRowKind, row.RowKind);
        eng.EngGetDate(rec, kColRowDate, row.RowDate);
        eng.EngGetShort(rec, kColValue7, row.RowValue7);
        eng.EngGetShort(rec, kColValue11, row.RowValue11);
        ReadText(state, kColText, row.RowText);
        ReadText(state, kColNoteFile, row.RowNoteName);
        if (row.RowKind < 2) {
            ReadText(state, kColStartTime, row.RowTime);
            eng.EngGetShort(rec, kColMinutes, row.RowMinutes);
        }
        if (row.RowKind > 0) {
            eng.EngGetDate(rec, kColLastDate, row.RowLastDate);
            eng.EngGetShort(rec, kColValue8, row.RowValue8);
        }
    }
    if (eng.EngNext(state.TableHandle) != kEngOk) state.EndOfTable = true;
}

TablePtr ReadV2Calendar(const std::string& fileName, DateRange range, StatusSink& sink) {
    return ReadV2Calendar(fileName, range, sink, nullptr);
}

TablePtr ReadV2Calendar(const std::string& fileName, DateRange range, StatusSink& sink,
                        std::unique_ptr<TableEngine> engine) {
    TOv2ReadState state;
    state.FileName = fileName;
    state.Engine = std::move(engine);
    // The conversion's table and its state; then the table opened, and the
    // conversion's banner and first line.
    state.WaitPrompt = ReaderWaitPrompt();
    state.Table = std::make_unique<TApptTable>();
    state.Filler = std::make_unique<TableFiller>(*state.Table);
    state.NotesOn = true;
    state.ToDoFound = false;
    state.FirstRepeat = true;
    Ov2OpenTable(state, range, sink);
    StatusLine(sink, ": Orvella DOS 2.x to Orvella Windows Calendar Conversion Utility");
    StatusLine(sink, ": CALendar Appointments being read ....");
    V2TableFill fill(state, sink);
    Ov2DecodeRows(state, fill, fill, sink);
    bool warned = FinishTable(*state.Filler, sink);
    state.Table->setHoldsToDos(state.ToDoFound);
    if (warned) WaitForEnter(sink, state.WaitPrompt);
    return std::move(state.Table);
}

}  // namespace ovw
