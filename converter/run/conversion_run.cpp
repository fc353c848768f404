/*
 * Checks the choices of a conversion run, then carries the run out from source file to written
 * calendar. CheckRunChoices comes first: it tests the source, the names to be written and the
 * dates, and may record an overwrite consent in the choices. RunConversion takes those same
 * choices, reads the source into a table and hands it to the writer, without repeating the checks
 * on names and dates. Refused choices come back as messages with the field to correct, while file
 * trouble throws FileError.
 */
#include "converter/run/conversion_run.h"

#include <span>

#include "common/file_error.h"
#include "common/files.h"
#include "common/status.h"
#include "common/text.h"
#include "converter/ovwfile/target_writer.h"
#include "converter/support/dates.h"
#include "converter/support/locate_file.h"

namespace ovw {

// Swaps characters one for one, so the length stays and a doubled carriage return becomes a blank
// line.
std::string DisplayText(std::string_view message) {
    std::string out(message);
    for (char& c : out)
        if (c == '\r') c = '\n';
    return out;
}

bool WritesToDos(Edition type) { return type == Edition::V2; }

namespace {

// The overwrite question for the files that exist; the target alone keeps
// the question's usual text.
std::string OverwriteQuestionFor(const std::vector<std::string>& existing, bool targetExists) {
    // One existing file may also be the to-do file alone, so the count does not settle the
    // wording; that case names the file.
    if (existing.size() == 1 && targetExists) return std::string(kMsgOverwrite);
    std::string names;
    for (const std::string& name : existing) names += name + "\r";
    return std::string(existing.size() == 1 ? "ToDo File Already Exist!" : "Output File and ToDo File Already Exist!") +
           "\r\r" + names + "\rDo you want to Overwrite?";
}

// Something at a name the run replaces must be a file, never a folder, a
// FIFO, a device or a link to nowhere.
FileKind ReplaceableKind(const std::string& name) {
    FileKind kind = KindAt(name);
    if (kind == FileKind::Other) throw FileError(name, "cannot replace", "not a regular file");
    return kind;
}

// The checks on the names the run writes, before anything is read.
std::optional<CheckFailure> CheckTargetNames(RunChoices& c, const OverwriteQuestion& confirmOverwrite) {
    // Must come first, because the to-do and temporary names are both derived from the target.
    if (c.target.empty()) return CheckFailure {std::string(kMsgTargetEmpty), FocusTarget::OutputFile};
    const bool todos = WritesToDos(c.type);
    const std::string todo = todos ? ToDoName(c.target) : std::string();
    const std::string temporary = TemporaryName(c.target);
    const std::optional<FileIdentity> targetId = IdentityOf(c.target);
    // Equal names are caught even when neither file exists yet; the identities catch two spellings
    // or links of one file. Testing targetId first keeps two absent identities from counting as a
    // match.
    if (todos && (todo == c.target || (targetId && targetId == IdentityOf(todo))))
        return CheckFailure {std::string(kMsgTargetIsToDo), FocusTarget::OutputFile};

    // The order matters: the calendar check below takes just the first two entries, leaving out
    // the temporary file. An empty to-do name means the edition writes none, and both loops skip
    // it.
    const std::pair<std::string_view, const std::string*> written[] = {{"Output File", &c.target},
                                                                       {"ToDo File", &todo},
                                                                       {"Temporary File", &temporary}};
    for (const auto& [what, name] : written)
        if (auto message = name->empty() ? std::nullopt : WrittenIsSourceMessage(what, *name, c.source))
            return CheckFailure {*message, FocusTarget::OutputFile};
    // The conversion's own files of the Windows edition stay under the
    // overwrite question.
    for (const auto& [what, name] : std::span(written).first(2))
        if (auto message = name->empty() ? std::nullopt : CalendarAtTargetMessage(what, *name, false))
            return CheckFailure {*message, FocusTarget::OutputFile};

    const bool targetExists = ReplaceableKind(c.target) == FileKind::Regular;
    const bool todoExists = todos && ReplaceableKind(todo) == FileKind::Regular;
    // Even a regular file stops the run here, since the overwrite question does not cover the
    // temporary name.
    if (KindAt(temporary) != FileKind::Missing) throw FileError(temporary, "cannot create", std::string(kScratchInUse));

    std::vector<std::string> existing;
    if (targetExists) existing.push_back(c.target);
    if (todoExists) existing.push_back(todo);
    // With nothing to replace no question is asked, and replaceExisting keeps the value the caller
    // gave it.
    if (existing.empty()) return std::nullopt;
    if (!confirmOverwrite(OverwriteQuestionFor(existing, targetExists)))
        return CheckFailure {"", FocusTarget::OutputFile, existing};
    c.replaceExisting = true;
    return std::nullopt;
}

}  // namespace

std::string SourceAsFound(const std::string& given) { return MatchFileName(given).path.value_or(given); }

std::optional<std::string> SourceMissingMessage(const std::string& source) {
    if (FileExists(source)) return std::nullopt;
    // Reached only when the exact name is no regular file, so an exact match wins over names
    // differing in case.
    if (LocatedFile found = MatchFileName(source); !found.ambiguous.empty())
        return "Input File " + AmbiguousNameText(source, found.ambiguous) + "!\r\rPlease enter one of these names.";
    std::string message(kMsgInputMissing);
    if (auto reason = NotRegularReason(source)) message += "\r" + source + " is " + *reason + ".";
    return message;
}

std::optional<std::string> WrittenIsSourceMessage(std::string_view what, const std::string& name,
                                                  const std::string& source) {
    const std::optional<FileIdentity> id = IdentityOf(source);
    // A source without an identity matches nothing, and a name without one differs from any source
    // that has one; both give no message.
    if (!id || IdentityOf(name) != id) return std::nullopt;
    return std::string(what) + " " + name + " is the Input File!\r\rPlease enter another file name.";
}

std::optional<std::string> CalendarAtTargetMessage(std::string_view what, const std::string& name,
                                                   bool windowsEditionToo) {
    if (!FileExists(name)) return std::nullopt;
    const std::optional<Edition> held = DetectEdition(name);
    // A Windows edition file passes when windowsEditionToo is false, which leaves it to the
    // overwrite question.
    if (!held || (!IsDosEdition(*held) && !windowsEditionToo)) return std::nullopt;
    return std::string(what) + " " + name + " is " + std::string(NamesOf(*held).words) + "!\r\r" +
           std::string(kMsgNeverWrittenOver) + " Please enter another file name.";
}

std::optional<std::string> ExportTargetMessage(const std::string& target, const std::string& source) {
    if (auto message = WrittenIsSourceMessage("Output File", target, source)) return message;
    return CalendarAtTargetMessage("Output File", target, true);
}

// The source goes first because the target checks compare against it; the dates are looked at
// after the overwrite question has been answered.
std::optional<CheckFailure> CheckRunChoices(RunChoices& c, const OverwriteQuestion& confirmOverwrite) {
    if (auto missing = SourceMissingMessage(c.source)) return CheckFailure {*missing, FocusTarget::InputFile};
    if (auto failure = CheckTargetNames(c, confirmOverwrite)) return failure;
    const DateRange range = c.range;
    // A range whose end equals its start is refused too.
    if (!(range.end > range.start)) return CheckFailure {std::string(kMsgEndAfterStart), FocusTarget::EndDate};
    if (DateOfRangeDay(range.start).year < kFirstRunYear)
        return CheckFailure {std::string(kMsgStartYear), FocusTarget::StartDate};
    // The kNoRangeDay test stands first so that this value is never turned into a date.
    if (range.end == kNoRangeDay || DateOfRangeDay(range.end).year > kLastRunYear)
        return CheckFailure {std::string(kMsgEndYear), FocusTarget::EndDate};
    return std::nullopt;
}

RunOutcome RunConversion(const RunChoices& c, StatusSink& sink, RunLosses* losses) {
    RunOutcome outcome = RunOutcome::NotCreated;
    ReaderFunction reader = ReaderFor(c.type);
    // Every reader then reports a source it cannot read the same way.
    ProbeReadable(c.source);
    // A null table and an empty one both end as NotCreated, but the empty one still gets its line
    // with a count of 0.
    TablePtr table = reader(c.source, c.range, sink);
    // Texts are translated in the table before the writer sees them; without a translation for the
    // code page they stay as read.
    if (table && c.codePage) {
        if (std::optional<ByteTranslation> toAnsi = DosToWindows1252(*c.codePage)) table->translateTexts(*toAnsi);
    }
    if (table) {
        StatusLine(sink, ": DOS Calendar Processed:" + RightAligned(table->Count(), 5) + " Appointments/ToDo's");
        if (table->Count() > 0) {
            const WrittenLosses written =
                WriteTargetCalendar(c.target, *table, sink,
                                    c.replaceExisting ? ExistingFile::Replace : ExistingFile::Keep);
            // The values follow the field order of RunLosses. When no calendar is written, the
            // caller's struct is left untouched.
            if (losses)
                *losses = {table->SkippedAtLimit(), written.pastTenYears, written.slotTaken, written.withoutText};
            StatusLine(sink, ": OV DOS Calendar Conversion Completed");
            outcome = RunOutcome::Written;
        } else {
            StatusLine(sink, ": Orvella for Windows Calendar NOT Created");
        }
        sink.endLine();
    } else {
        StatusLine(sink, ": Orvella for Windows Calendar NOT Created");
    }
    // Also reached when nothing was written, but not when a FileError leaves the function earlier.
    WaitForEnter(sink, kFinalPrompt);
    return outcome;
}

namespace {

// Bytes taken by the first `characters` characters of a text: a well-formed
// UTF-8 sequence is one character, any other byte is one by itself.
std::size_t Utf8PrefixLength(std::string_view text, int characters) {
    std::size_t at = 0;
    for (int n = 0; n < characters && at < text.size(); ++n) {
        auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 1;
        // Bytes that cannot lead a well-formed sequence, such as 0xC0 or 0xF5, keep length 1.
        if (lead >= 0xC2 && lead <= 0xDF) length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
        else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
        // A sequence cut off by the end of the text is not whole, so its lead byte counts alone
        // and nothing past the end is read.
        bool whole = at + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(text[at + k]) & 0xC0) == 0x80;
        // For "Zoë1" with a two-byte ë, the position goes 1, 2, 4, 5: four characters take five
        // bytes.
        at += whole ? length : 1;
    }
    return at;
}

}  // namespace

std::string DefaultTargetName(std::string_view source) {
    NameParts parts = SplitName(source);
    // The base name ends at the last "." of the file name.
    std::string_view file = std::string_view(source).substr(parts.directory.size());
    // Without a dot rfind gives npos and the whole name is kept; "my.cal.dat" gives "my.cal".
    std::string base(file.substr(0, file.rfind('.')));
    std::string four = base.substr(0, Utf8PrefixLength(base, 4));
    // Only ASCII letters change, so the bytes of longer UTF-8 sequences stay intact.
    for (char& ch : four)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    // "data/schedule.dat" gives "data/SCHEEVEN.OVW"; a shorter base is used whole, so "ab.dat"
    // gives "ABEVEN.OVW".
    return parts.directory + four + "EVEN.OVW";
}

}  // namespace ovw
