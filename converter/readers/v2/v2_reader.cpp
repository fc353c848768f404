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

constexpr std::string_view kNoTime = "   -1";
constexpr std::uint8_t kLongestDuration = 31;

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

void TakeNote(TOv2ReadState& state, TApptEntry& entry, StatusSink& sink) {
    if (state.Row.RowNoteName.empty()) return;
    entry.Kind |= kfNote;
    if (!state.NotesOn) return;
    Ov2LoadNote(state, state.Row.RowNoteName, sink);
    entry.Note = state.NoteBlock;
}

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

void Ov2Open(TOv2ReadState& state, DateRange range, StatusSink& sink) {
    state.WaitPrompt = ReaderWaitPrompt();
    state.Table = std::make_unique<TApptTable>();
    state.Filler = std::make_unique<TableFiller>(*state.Table);
    state.NotesOn = true;
    state.ToDoFound = false;
    state.EndOfTable = false;
    state.FirstRead = true;
    state.FirstRepeat = true;
    state.Today = TodayNumber();
    state.StartDay = range.start;
    state.EndDay = range.end;

    std::optional<std::string> found = LocateFile(state.FileName);
    if (!found) {
        ShowError(sink, state.FileName + " Not Found or Invalid Calendar File Specified.");
    } else {
        state.FileName = *found;
        state.NoteDir = NoteDirectory(state.FileName);
        StartEngine(state);
        EngResult opened = state.Engine->EngOpenTable(state.FileName, state.TableHandle, 0, 0);
        if (opened != kEngOk) {
            ShowOpenFailure(state, opened, sink);
        } else {
            state.TableOpen = true;
            state.Engine->EngOpenRecord(state.TableHandle, state.RecordHandle);
        }
    }
    StatusLine(sink, ": Orvella DOS 2.x to Orvella Windows Calendar Conversion Utility");
}

void Ov2ReadRow(TOv2ReadState& state, StatusSink& sink) {
    if (state.FirstRead) {
        state.FirstRead = false;
        StatusLine(sink, ": CALendar Appointments being read ....");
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

void Ov2AddAppointment(TOv2ReadState& state, StatusSink& sink) {
    const TOv2Row& row = state.Row;
    DayNumber d = Ov2EngineDay(state, row.RowDate);
    // An empty or impossible date is no appointment, even when the range
    // has no upper bound.
    if (d == NoDay || d < state.StartDay || d > state.EndDay) return;

    // A full table only counts the row; its time is not needed.
    if (!state.Filler->roomForOne()) return;
    TApptEntry entry;
    int hour = 0, minute = 0, second = 0;
    std::uint8_t duration = 1;
    if (row.RowTime == kNoTime) {
        entry.Kind = kfUntimed;
    } else {
        HMS t = ClockToHMS(PictureToClock("HH:mm", row.RowTime));
        hour = t.hours;
        minute = t.minutes;
        second = kTimedSecond;
        duration = Ov2QuarterHours(row.RowMinutes);
        entry.Kind = kfTimed;
    }
    entry.Note = NoNote;
    TakeNote(state, entry, sink);
    entry.Kind |= Ov2RowMarks(row);
    DMY date = DayToDMY(d);
    entry.DateTime = PackDateTime(date.year, date.month, date.day, hour, minute, second);
    entry.Duration = duration;
    entry.Text = PadBlanks(row.RowText, kTextMax).substr(0, kTextMax);
    state.Filler->add(entry);
}

void Ov2AddToDo(TOv2ReadState& state, StatusSink& sink) {
    const TOv2Row& row = state.Row;
    DayNumber due = Ov2EngineDay(state, row.RowLastDate);
    std::int16_t month = 0, day = 0, year = 0;
    state.Engine->EngSplitDate(row.RowDate, month, day, year);
    if (row.RowValue8 != 0) return;
    if (!PackableYear(year)) {
        // Its date would wrap into another year and upset the table's order.
        char date[40];
        std::snprintf(date, sizeof date, "%02d/%02d/%04d", month, day, year);
        WarningLine(sink, std::string("ToDo Dated ") + date + " is Outside 1980 to 2107. ToDo Skipped!");
        return;
    }
    if (!state.Filler->roomForOne()) return;
    TApptEntry entry;
    entry.Kind = kfToDo;
    entry.Note = NoNote;
    TakeNote(state, entry, sink);
    entry.Text = PadBlanks(row.RowText, kTextMax).substr(0, kTextMax);
    entry.Duration = due > state.Today ? static_cast<std::uint8_t>((due - state.Today) & 0xFF) : 0;
    // The priority travels in the seconds: 0, 2 or 4.
    entry.DateTime = PackDateTime(year, month, day, 0, 0, 2 * row.RowValue7);
    state.Filler->add(entry);
    state.ToDoFound = true;
}

TablePtr ReadV2Calendar(const std::string& fileName, DateRange range, StatusSink& sink) {
    return ReadV2Calendar(fileName, range, sink, nullptr);
}

TablePtr ReadV2Calendar(const std::string& fileName, DateRange range, StatusSink& sink,
                        std::unique_ptr<TableEngine> engine) {
    TOv2ReadState state;
    state.FileName = fileName;
    state.Engine = std::move(engine);
    Ov2Open(state, range, sink);
    while (!state.EndOfTable) {
        Ov2ReadRow(state, sink);
        if (!state.RowFetched) continue;
        switch (state.Row.RowKind) {
        case 0: Ov2AddAppointment(state, sink); break;
        case 1: Ov2AddRepeat(state, sink); break;
        case 2: Ov2AddToDo(state, sink); break;
        default: break;
        }
    }
    if (state.TableOpen) state.Engine->EngCloseTable(state.TableHandle);
    if (state.EngineStarted) state.Engine->EngStop();
    bool warned = FinishTable(*state.Filler, sink);
    state.Table->setHoldsToDos(state.ToDoFound);
    if (warned) WaitForEnter(sink, state.WaitPrompt);
    return std::move(state.Table);
}

}  // namespace ovw
