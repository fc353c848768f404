#include "converter/run/conversion_run.h"

#include "converter/appt/dates.h"
#include "converter/support/files.h"
#include "converter/ui/status/status.h"
#include "converter/writer/target_writer.h"

namespace ovw {

std::string DisplayText(std::string_view message) {
    std::string out(message);
    for (char& c : out)
        if (c == '\r') c = '\n';
    return out;
}

std::optional<CheckFailure> CheckRunChoices(const RunChoices& c, const OverwriteQuestion& confirmOverwrite) {
    if (!FileExists(c.source)) return CheckFailure {std::string(kMsgInputMissing), FocusTarget::InputFile};
    if (FileExists(c.target) && !confirmOverwrite(kMsgOverwrite)) return CheckFailure {"", FocusTarget::OutputFile};
    DayNumber start = PictureToDay("mm/dd/yyyy", c.startText);
    DayNumber end = PictureToDay("mm/dd/yyyy", c.endText);
    if (!(end > start)) return CheckFailure {std::string(kMsgEndAfterStart), FocusTarget::EndDate};
    if (PictureToDMY("mm/dd/yyyy", c.startText).date.year < 1990)
        return CheckFailure {std::string(kMsgStartYear), FocusTarget::StartDate};
    if (PictureToDMY("mm/dd/yyyy", c.endText).date.year > 1999)
        return CheckFailure {std::string(kMsgEndYear), FocusTarget::EndDate};
    return std::nullopt;
}

RunOutcome RunConversion(const RunChoices& c, StatusSink& sink, RunLosses* losses) {
    RunOutcome outcome = RunOutcome::NotCreated;
    ReaderFunction reader = ReaderFor(c.type);
    TablePtr table = reader ? reader(c.source, c.startText, c.endText, sink) : nullptr;
    if (table && c.codePage) {
        if (std::optional<ByteTranslation> toAnsi = DosToWindows1252(*c.codePage)) table->translateTexts(*toAnsi);
    }
    if (table) {
        StatusLine(sink, ": DOS Calendar Processed:" + RightAligned(table->Count(), 5) + " Appointments/ToDo's");
        if (table->Count() > 0) {
            int pastTenYears = WriteTargetCalendar(c.target, *table, sink);
            if (losses) *losses = {table->SkippedAtLimit(), pastTenYears};
            StatusLine(sink, ": OV DOS Calendar Conversion Completed");
            outcome = RunOutcome::Written;
        } else {
            StatusLine(sink, ": Orvella for Windows Calendar NOT Created");
        }
        sink.endLine();
    } else {
        StatusLine(sink, ": Orvella for Windows Calendar NOT Created");
    }
    WaitForEnter(sink, kFinalPrompt);
    return outcome;
}

std::string DefaultTargetName(std::string_view source) {
    NameParts parts = SplitName(source);
    std::string base = parts.name;
    // The base name ends at the last "." of the file name.
    std::string_view file = std::string_view(source).substr(parts.directory.size());
    std::size_t dot = file.rfind('.');
    base = std::string(file.substr(0, dot));
    std::string four = base.substr(0, 4);
    for (char& ch : four)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return parts.directory + four + "EVEN.OVW";
}

}  // namespace ovw
