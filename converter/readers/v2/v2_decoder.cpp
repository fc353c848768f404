#include "converter/readers/v2/v2_decoder.h"

#include <array>
#include <optional>
#include <vector>

#include "common/files.h"
#include "common/status.h"
#include "converter/readers/decode_losses.h"
#include "converter/readers/v2/v2_internal.h"
#include "converter/support/locate_file.h"

namespace ovw {
namespace {

constexpr std::string_view kNoTime = "   -1";
// The longest note the export takes from a note file, and the piece read at
// a time; a note file is a person's text, so this is far beyond any real one.
constexpr std::size_t kLongestNote = std::size_t {1} << 20;
constexpr std::size_t kNoteChunk = 64 * 1024;
constexpr int kDaysInWeek = 7;

enum RowKind : std::int16_t { kSingleRow = 0, kRepeatRow = 1, kToDoRow = 2 };

std::optional<cal::Frequency> FrequencyOf(std::int16_t code) {
    switch (code) {
    case 1: return cal::Frequency::Daily;
    case 2: return cal::Frequency::Weekly;
    case 3: return cal::Frequency::MonthlyOnDay;
    case 4: return cal::Frequency::YearlyOnDate;
    case 5: return cal::Frequency::EveryTwoWeeks;
    case 6: return cal::Frequency::MonthlyOnWeekday;
    default: return std::nullopt;
    }
}

class RowDecoder {
public:
    RowDecoder(TOv2ReadState& state, Ov2DecodePolicy& policy, cal::CalendarVisitor& visitor, StatusSink& sink)
        : state_(state), policy_(policy), visitor_(visitor), sink_(sink) {}

    void decode(std::uint64_t rowNumber) {
        const TOv2Row& row = state_.Row;
        if (row.RowKind != kSingleRow && row.RowKind != kRepeatRow && row.RowKind != kToDoRow) {
            lose(losses_.unknownKind);
            return;
        }
        place_ = {rowNumber, 0};
        extras_ = Ov2ConversionRow {};
        extras_.repeating = row.RowKind == kRepeatRow;
        extras_.noteName = row.RowNoteName;
        if (row.RowKind == kToDoRow) state_.Engine->EngSplitDate(row.RowDate, extras_.month, extras_.day, extras_.year);
        policy_.beginRow(extras_);
        switch (row.RowKind) {
        case kSingleRow: single(); break;
        case kRepeatRow: repeating(); break;
        default: toDo(); break;
        }
        policy_.endRow();
    }

    void reportLosses() const { losses_.report(sink_); }

private:
    // A row no output takes, named by its date and time as stored.
    void lose(LossWarning& loss) {
        const TOv2Row& row = state_.Row;
        std::int16_t month = 0, day = 0, year = 0;
        state_.Engine->EngSplitDate(row.RowDate, month, day, year);
        // Rows of the kinds without a time have none read.
        PictureTime t = PictureToHMS("HH:mm", row.RowTime);
        std::optional<int> minutes;
        if (!row.RowTime.empty() && row.RowTime != kNoTime && t.valid) minutes = t.time.hours * 60 + t.time.minutes;
        loss.add(LossWhen(month, day, WidenYear(year), minutes), row.RowText);
    }

    // The note file's text up to its first zero byte; empty when the row
    // has no note or its file is missing or its name ambiguous (after a
    // warning, and `missing` set), or when the policy loads the notes itself.
    std::string_view loadNote(bool& missing) {
        note_.clear();
        missing = false;
        const std::string& name = state_.Row.RowNoteName;
        if (name.empty() || !policy_.decoderLoadsNotes()) return {};
        LocatedFile found = SearchFile(state_.NoteDir + name + ".TPN", noteFolders_);
        if (!found.path) {
            const std::string what =
                found.ambiguous.empty() ? name + ".TPN is missing" : AmbiguousNameText(name + ".TPN", found.ambiguous);
            WarningLine(sink_, "Note File " + what + "; the Item is Exported without its Note");
            missing = true;
            return {};
        }
        return readNote(*found.path, name);
    }

    // The note's text ends at its first zero byte, and at kLongestNote: a
    // note file of any size costs no more memory than that.
    std::string_view readNote(const std::string& path, const std::string& name) {
        InputFile file(path);
        std::array<std::uint8_t, kNoteChunk> chunk;
        for (;;) {
            const std::size_t got = file.read(chunk);
            const auto* begin = reinterpret_cast<const char*>(chunk.data());
            const std::string_view piece(begin, got);
            const std::size_t zero = piece.find('\0');
            note_.append(piece.substr(0, zero));
            if (note_.size() > kLongestNote) {
                note_.resize(kLongestNote);
                WarningLine(sink_, "Note File " + name + ".TPN is Longer than " + std::to_string(kLongestNote >> 20) +
                                       " MiB; its Note is Cut There");
                break;
            }
            if (zero != std::string_view::npos || got < chunk.size()) break;
        }
        return note_;
    }

    // The fields single and repeating rows share. A time text that is no
    // time gives no start (an all-day event), but the conversion files the
    // row as timed at midnight all the same, so kind, seconds and quarter
    // hours are those of a timed row; only "   -1" makes a single row
    // untimed. A row of no length lasts the quarter hours it is filed with.
    cal::Appointment appointment(RangeDay date) {
        const TOv2Row& row = state_.Row;
        cal::Appointment a;
        a.place = place_;
        a.date = date;
        PictureTime t = PictureToHMS("HH:mm", row.RowTime);
        if (row.RowTime != kNoTime) {
            fileTimed();
            if (t.valid) {
                a.start = t.time.hours * 60 + t.time.minutes;
                a.length = row.RowMinutes > 0 ? row.RowMinutes : extras_.quarterHours * kMinutesPerQuarter;
            }
        } else {
            extras_.kind = kfUntimed;
        }
        if (!row.RowNoteName.empty()) extras_.kind |= kfNote;
        const std::uint8_t marks = Ov2RowMarks(row);
        extras_.kind |= marks;
        a.marks.mark04 = (marks & kfMark04) != 0;
        a.marks.mark80 = (marks & kfMark80) != 0;
        a.text = row.RowText;
        a.note = loadNote(a.noteMissing);
        return a;
    }

    void fileTimed() {
        extras_.kind = static_cast<std::uint8_t>((extras_.kind & ~kfUntimed) | kfTimed);
        extras_.seconds = kTimedSecond;
        extras_.quarterHours = Ov2QuarterHours(state_.Row.RowMinutes);
    }

    void single() {
        RangeDay date = Ov2EngineDay(state_, state_.Row.RowDate);
        if (date == kNoRangeDay) lose(losses_.invalidDate);
        if (date == kNoRangeDay || date < state_.Range.start || date > state_.Range.end) return;
        if (!policy_.roomForSingle()) return;
        visitor_.appointment(appointment(date));
    }

    void repeating() {
        const TOv2Row& row = state_.Row;
        RangeDay first = Ov2EngineDay(state_, row.RowDate);
        if (first == kNoRangeDay) {
            lose(losses_.invalidFirstDate);
            return;
        }
        RangeDay last = Ov2EngineDay(state_, row.RowLastDate);
        // A row ending before it begins has no date in any range.
        if (last != kNoRangeDay && last < first) lose(losses_.endsBeforeFirst);
        std::optional<cal::Rule> rule = Ov2ModelRule(row.RowValue8, first, last);
        cal::Appointment a = appointment(first);
        // A repeating row has no untimed form: "   -1" gives a timed
        // midnight in the table.
        fileTimed();
        extras_.kind |= kfRepeat;
        if (!rule) {
            // A code without a step gives only its first date.
            if (first <= last) visitor_.appointment(a);
            return;
        }
        visitor_.repeating({a, *rule});
    }

    void toDo() {
        const TOv2Row& row = state_.Row;
        cal::ToDo t;
        t.place = place_;
        t.date = RangeDayOfDate(extras_.day, extras_.month, WidenYear(extras_.year));
        t.due = Ov2EngineDay(state_, row.RowLastDate);
        t.priority = row.RowValue7;
        t.completed = row.RowValue8 != 0;
        extras_.kind = kfToDo;
        if (!row.RowNoteName.empty()) extras_.kind |= kfNote;
        t.text = row.RowText;
        t.note = loadNote(t.noteMissing);
        visitor_.toDo(t);
    }

    TOv2ReadState& state_;
    Ov2DecodePolicy& policy_;
    cal::CalendarVisitor& visitor_;
    StatusSink& sink_;
    DecodeLosses losses_;
    cal::ItemPlace place_;
    Ov2ConversionRow extras_;
    std::string note_;
    // The note folder listed once for the whole walk, should its names
    // differ in case from the table's.
    FolderListings noteFolders_;
};

}  // namespace

std::optional<cal::Rule> Ov2ModelRule(std::int16_t frequency, RangeDay first, RangeDay last) {
    std::optional<cal::Frequency> f = FrequencyOf(frequency);
    if (!f) return std::nullopt;
    cal::Rule r;
    r.frequency = *f;
    r.first = first;
    r.last = last;
    DMY d = DateOfRangeDay(first);
    r.monthDay = d.day;
    r.month = d.month;
    r.weekday = WeekdayOfRangeDay(first);
    // The weekday rule keeps the week of the month of its first date; a
    // month without that week has no occurrence.
    r.week = (d.day - 1) / kDaysInWeek + 1;
    return r;
}

void Ov2DecodeRows(TOv2ReadState& state, Ov2DecodePolicy& policy, cal::CalendarVisitor& visitor, StatusSink& sink) {
    RowDecoder rows(state, policy, visitor, sink);
    std::uint64_t rowNumber = 0;
    while (!state.EndOfTable) {
        Ov2ReadRow(state, sink);
        if (state.RowFetched) rows.decode(rowNumber++);
    }
    rows.reportLosses();
    if (state.TableOpen) state.Engine->EngCloseTable(state.TableHandle);
    if (state.EngineStarted) state.Engine->EngStop();
}

void DecodeV2Calendar(const std::string& fileName, cal::CalendarVisitor& visitor, StatusSink& sink) {
    TOv2ReadState state;
    state.FileName = fileName;
    state.SalvageBlocks = true;
    // Every day: the export keeps the items of any date.
    Ov2OpenTable(state, DateRange {0, kNoRangeDay}, sink);
    Ov2ExportReading reading;
    Ov2DecodeRows(state, reading, visitor, sink);
}

}  // namespace ovw
