// The 2.0 table read through the table engine: the table found and opened,
// its rows one by one, and their column values as the decoder reads them.
#include <array>
#include <optional>

#include "common/status.h"
#include "common/text.h"
#include "converter/readers/v2/v2_internal.h"
#include "converter/support/locate_file.h"

namespace ovw {
namespace {

// The longest length the table's Duration takes, in quarter hours.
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

// The conversion opens the table strictly, as ever. The export's reading
// takes the rows of the blocks that can be read, and says how many blocks
// (and with them their rows) are lost.
EngResult OpenCalendarTable(TOv2ReadState& state, StatusSink& sink) {
    if (!state.SalvageBlocks) return state.Engine->EngOpenTable(state.FileName, state.TableHandle, 0, 0);
    std::uint16_t lostBlocks = 0;
    const EngResult opened = state.Engine->EngOpenTableSalvaging(state.FileName, state.TableHandle, lostBlocks);
    if (opened == kEngOk && lostBlocks > 0) {
        const NameParts name = SplitName(state.FileName);
        WarningLine(sink, std::to_string(lostBlocks) + " Data Block(s) of " + name.name + name.extension + " are " +
                              std::string(kDamagedOrMissing) + "; their Rows are Lost");
    }
    return opened;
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

}  // namespace

std::string NoteDirectory(const std::string& fileName) {
    // The whole directory is kept: cutting a long one would look for the
    // notes somewhere else and lose them.
    return SplitName(fileName).directory;
}

RangeDay Ov2EngineDay(TOv2ReadState& state, EngDate date) {
    std::int16_t month = 0, day = 0, year = 0;
    state.Engine->EngSplitDate(date, month, day, year);
    return RangeDayOfDate(day, month, WidenYear(year));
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
    state.Range = range;

    LocatedFile found = SearchFile(state.FileName);
    if (!found.path) {
        ShowError(sink, found.ambiguous.empty() ? state.FileName + " Not Found or Invalid Calendar File Specified."
                                                : AmbiguousNameText(state.FileName, found.ambiguous) + ".");
        return;
    }
    state.FileName = *found.path;
    state.NoteDir = NoteDirectory(state.FileName);
    StartEngine(state);
    EngResult opened = OpenCalendarTable(state, sink);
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

}  // namespace ovw
