// The 2.0 conversion: the decoded rows filled into the table, each kept
// entry's note block loaded from its note file, and the repeating rows
// expanded into one entry per occurrence.
#include "converter/readers/v2/v2_reader.h"
#include "converter/readers/v2/v2_internal.h"

#include <sys/stat.h>

#include <cstdio>
#include <new>
#include <optional>
#include <vector>

#include "common/files.h"
#include "common/status.h"
#include "common/text.h"
#include "converter/readers/reader.h"
#include "converter/support/locate_file.h"

namespace ovw {
namespace {

constexpr std::uint64_t kLargestBlock = 4096;
constexpr std::uint16_t kCutBlockSize = 4095;

// The file as named, open, with its size, when it is an ordinary file: what
// SearchFile finds first. Opening it at once spares a separate look-up for
// each of the many notes a large table names; it is read in one go, without
// a stream buffer in between.
std::optional<InputFile> OpenOrdinaryFile(const std::string& path, std::uint64_t& size) {
    FileHandle f(std::fopen(path.c_str(), "rb"));
    struct stat st {};
    if (!f || fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::setvbuf(f.get(), nullptr, _IONBF, 0);
    size = static_cast<std::uint64_t>(st.st_size);
    return InputFile(std::move(f), path);
}

// Ov2LoadNote, with the note folder's listing kept for the whole walk: a
// folder of lower-cased note files is then listed once, not once per note.
NoteRef LoadNote(TOv2ReadState& state, std::string_view noteName, StatusSink& sink, FolderListings& noteFolders);

// Adds the day as an occurrence, or counts it when the table is full (also
// a candidate that is no occurrence).
void AddOccurrence(TableFiller& filler, const TOv2Repeat& r, TOv2Candidate c) {
    if (!filler.roomForOne() || !c.Ok) return;
    TApptEntry e = r.Template;
    DMY d = DayToDMY(c.Day);
    e.DateTime = PackDateTime(d.year, d.month, d.day, r.Hour, r.Minute, r.Second);
    filler.add(e);
}

bool WithinWalk(DayNumber day, const TOv2Repeat& r, DateRange range) {
    return day != NoDay && day <= range.end && day <= r.LastDay;
}

constexpr int kMinutesPerDay = 24 * 60;

// Expands the decoded items into the table: single appointments and to-do
// items take the next slot, repeating appointments one slot for each
// occurrence in the range; once the table is full they count as skipped.
// Notes are loaded here, for what the table keeps; a repeating row's note
// is loaded before its dates are looked at, and let go again when no
// occurrence took it.
class Ov2TableFill final : public cal::CalendarVisitor, public Ov2DecodePolicy {
public:
    Ov2TableFill(TOv2ReadState& state, StatusSink& sink) : state_(state), filler_(*state.Filler), sink_(sink) {}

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
        const bool repeatsOnce = row_->repeating;
        if (repeatsOnce && (a.date < state_.Range.start || a.date > state_.Range.end || !filler_.roomForOne())) return;
        TOv2Repeat entry = TemplateOf(a);
        entry.Template.Note = repeatsOnce ? repeatNote_ : note();
        DMY d = DayToDMY(DayNumberOf(a.date));
        entry.Template.DateTime = PackDateTime(d.year, d.month, d.day, entry.Hour, entry.Minute, entry.Second);
        filler_.add(entry.Template);
    }

    void repeating(const cal::RepeatingAppointment& item) override {
        TOv2Repeat repeat = TemplateOf(item.appointment);
        repeat.Template.Note = repeatNote_;
        // A last date past the conversion's days sets no end, as ever.
        repeat.LastDay = DayNumberOf(item.rule.last);
        Ov2ExpandRepeat(filler_, Ov2RuleOf(item.rule), repeat, state_.Range);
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
        entry.Kind = row.kind;
        entry.Note = note();
        entry.Text = PadBlanks(t.text, kTextMax).substr(0, kTextMax);
        const DayNumber due = DayNumberOf(t.due);
        entry.Duration = due > state_.Today ? static_cast<std::uint8_t>((due - state_.Today) & 0xFF) : 0;
        // The priority travels in the seconds: 0, 2 or 4.
        entry.DateTime = PackDateTime(row.year, row.month, row.day, 0, 0, 2 * t.priority);
        filler_.add(entry);
        state_.ToDoFound = true;
    }

private:
    // The entry of an appointment, without its date and note. The table's
    // clock wraps at midnight, so 23:60 is 00:00 there.
    TOv2Repeat TemplateOf(const cal::Appointment& a) const {
        TOv2Repeat r;
        r.Template.Kind = row_->kind;
        r.Template.Duration = row_->quarterHours;
        r.Template.Text = PadBlanks(a.text, kTextMax).substr(0, kTextMax);
        const int minutes = a.start.value_or(0) % kMinutesPerDay;
        r.Hour = minutes / 60;
        r.Minute = minutes % 60;
        r.Second = row_->seconds;
        return r;
    }

    // The row's note block when notes are still on.
    NoteRef note() {
        if (!(row_->kind & kfNote) || !state_.NotesOn) return NoNote;
        return LoadNote(state_, row_->noteName, sink_, noteFolders_);
    }

    void beginRepeat() {
        if (state_.FirstRepeat) {
            state_.FirstRepeat = false;
            StatusLine(sink_, ": CALendar Repeats being processed ....");
        }
        repeatNote_ = NoNote;
        if (!row_->noteName.empty() && state_.NotesOn)
            repeatNote_ = LoadNote(state_, row_->noteName, sink_, noteFolders_);
        entriesBefore_ = filler_.entries();
    }

    TOv2ReadState& state_;
    TableFiller& filler_;
    StatusSink& sink_;
    const Ov2ConversionRow* row_ = nullptr;
    NoteRef repeatNote_ = NoNote;
    int entriesBefore_ = 0;
    FolderListings noteFolders_;
};

NoteRef LoadNote(TOv2ReadState& state, std::string_view noteName, StatusSink& sink, FolderListings& noteFolders) {
    std::string path = state.NoteDir + std::string(noteName) + ".TPN";
    std::uint64_t fileSize = 0;
    std::optional<InputFile> note = OpenOrdinaryFile(path, fileSize);
    if (!note) {
        LocatedFile found = SearchFile(path, noteFolders);
        if (!found.path) {
            // An ambiguous name counts as a missing note file; only its
            // warning says which.
            const std::string what =
                found.ambiguous.empty()
                    ? "Note File(s) are missing"
                    : "Note File " + AmbiguousNameText(std::string(noteName) + ".TPN", found.ambiguous);
            WarningLine(sink, what + "! Note Processing Discontinued");
            WaitForEnter(sink, state.WaitPrompt);
            state.NotesOn = false;
            return NoNote;
        }
        note.emplace(*found.path);
        fileSize = note->size();
    }
    std::uint64_t size = fileSize + 2;
    if (size > kLargestBlock) size = kCutBlockSize;
    const auto blockSize = static_cast<std::uint16_t>(size);
    std::vector<std::uint8_t> block;
    try {
        block.assign(std::size_t {blockSize} + 1, 0);
    } catch (const std::bad_alloc&) {
        WarningLine(sink, "Insufficient Memory to Process Notes");
        state.NotesOn = false;
        return NoNote;
    }
    block[0] = static_cast<std::uint8_t>(blockSize);
    block[1] = static_cast<std::uint8_t>(blockSize >> 8);
    note->readExact(std::span<std::uint8_t>(block).subspan(2, blockSize - 2));
    return state.Table->addNoteBlock(std::move(block));
}

}  // namespace

NoteRef Ov2LoadNote(TOv2ReadState& state, std::string_view noteName, StatusSink& sink) {
    FolderListings noteFolders;
    return LoadNote(state, noteName, sink, noteFolders);
}

void Ov2ExpandRepeat(TableFiller& filler, const TOv2Rule& rule, const TOv2Repeat& repeat, DateRange range) {
    if (rule.FirstDay > range.end || repeat.LastDay < range.start) return;
    TOv2Candidate c = Ov2FirstCandidateFrom(rule, DayNumberOf(range.start));
    while (WithinWalk(c.Day, repeat, range)) {
        if (filler.full()) {
            // Every candidate left counts as skipped; they are counted, not walked.
            filler.countSkipped(Ov2CountCandidates(rule, c.Day, std::min(DayNumberOf(range.end), repeat.LastDay)));
            return;
        }
        AddOccurrence(filler, repeat, c);
        c = Ov2StepCandidate(rule, c.Day);
    }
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
    Ov2TableFill fill(state, sink);
    Ov2DecodeRows(state, fill, fill, sink);
    bool warned = FinishTable(*state.Filler, sink);
    state.Table->setHoldsToDos(state.ToDoFound);
    if (warned) WaitForEnter(sink, state.WaitPrompt);
    return std::move(state.Table);
}

}  // namespace ovw
