// The export job: one calendar as its .ics, or every calendar of the upload
// as a zip of one .ics each, named and placed as a batch of the command
// line names and places them.
#include "converter/web/jobs/calendar_export.h"

#include <vector>

#include "common/file_error.h"
#include "common/files.h"
#include "common/status.h"
#include "converter/export/export_loader.h"
#include "converter/scan/batch_plan.h"
#include "converter/web/jobs/job_fields.h"
#include "converter/web/jobs/job_json.h"
#include "converter/web/jobs/job_upload.h"
#include "converter/web/jobs/job_zip.h"

namespace ovw::web {
namespace {

constexpr std::string_view kCalendarType = "text/calendar";
constexpr std::string_view kZipType = "application/zip";
constexpr std::string_view kBatchFileName = "calendars.zip";

// The suffix appears once either end of the range was set. Start 0 with end kNoRangeDay is the
// open range, for which the text stops at "nothing to export".
std::string NothingText(const std::string& source, const ExportChoices& choices) {
    const bool ranged = choices.range.start != 0 || choices.range.end != kNoRangeDay;
    return source + ": nothing to export" + (ranged ? " in the range" : "");
}

// Takes the choices by value because the source and target are filled in here. A FileError is not
// caught, so unlike in ExportAll it ends the job.
JobAnswer ExportOne(const UploadFolder& upload, const JobOptions& options, ExportChoices choices) {
    std::string source;
    if (auto refusal = upload.checkPath(options.path, source)) return *refusal;
    ScratchFolder scratch;
    choices.source = source;
    const std::string name = FileNameOf(DefaultIcsName(source));
    choices.target = scratch.file(name);
    WarningKeeper kept;
    ExportOutcome outcome = ExportOutcome::NothingToExport;
    if (auto refusal = ExportCalendar(choices, !options.codepage.empty(), kept, outcome)) return *refusal;
    if (outcome == ExportOutcome::NothingToExport) return ErrorAnswer(422, NothingText(source, choices));
    JobAnswer answer;
    answer.contentType = kCalendarType;
    answer.bodyFile = choices.target;
    answer.fileName = name;
    // The answer holds the file's path and not its bytes, so the scratch folder has to outlast
    // this function. The refusals above return before this point, with no file for an answer to
    // name.
    scratch.keep();
    return answer;
}

// Each calendar of the upload as `ovconv export --output-dir` writes it:
// the code page given is the DOS calendars' (the Windows edition's stay in
// Windows-1252). A calendar that cannot be read, or holds nothing to
// export, has no member; the scan shows why.
JobAnswer ExportAll(const ExportChoices& base) {
    const std::vector<BatchSource> sources = UploadCalendars();
    if (sources.empty()) return ErrorAnswer(422, "no calendar found in the upload");
    // No keep() here: the members are read into memory and the zip goes into answer.body, so
    // nothing in this folder is needed after the return.
    const ScratchFolder scratch;
    BatchTargets targets(scratch.path());
    std::vector<ZipMember> members;
    for (const BatchSource& source : sources) {
        // A new copy for each calendar: ExportCalendar takes the choices by non-const reference,
        // and nothing set for one calendar may reach the next.
        ExportChoices choices = base;
        choices.source = source.path;
        choices.target = *targets.targetFor(source.below, FileNameOf(DefaultIcsName(source.path)));
        if (MakeFoldersBelow(scratch.path(), source.below)) continue;
        WarningKeeper kept;
        ExportOutcome outcome = ExportOutcome::NothingToExport;
        try {
            // With true, a code page given could get a Windows calendar refused and so left out of
            // the zip. A refusal is only tested and its text dropped, so one calendar does not
            // stop the rest; an exception other than FileError still ends the job.
            if (ExportCalendar(choices, /*codePageChosen=*/false, kept, outcome)) continue;
        } catch (const FileError&) {
            continue;
        }
        if (outcome == ExportOutcome::Written)
            members.push_back({scratch.relative(choices.target), ReadBack(choices.target)});
    }
    if (members.empty()) return ErrorAnswer(422, "no calendar of the upload holds anything to export");
    JobAnswer answer;
    answer.contentType = kZipType;
    answer.body = ZipArchive(members);
    answer.fileName = kBatchFileName;
    return answer;
}

}  // namespace

// The outcome is set only when no refusal is returned, so a caller tests the result before reading
// it.
std::optional<JobAnswer> ExportCalendar(ExportChoices& choices, bool codePageChosen, StatusSink& sink,
                                        ExportOutcome& outcome) {
    if (std::optional<ExportRefusal> refusal = CheckExportChoices(choices, std::nullopt, codePageChosen)) {
        switch (refusal->kind) {
        case ExportRefusal::Kind::Conflict: return ErrorAnswer(422, refusal->conflict.message);
        case ExportRefusal::Kind::EditionUnknown:
            return ErrorAnswer(422, choices.source + ": is no calendar of the organiser");
        case ExportRefusal::Kind::CodePageOfWindowsEdition:
            return ErrorAnswer(400,
                               "codepage does not apply to a calendar of the Windows edition: its texts are in "
                               "Windows-1252");
        }
    }
    outcome = RunExportThroughModule(choices, sink);
    return std::nullopt;
}

// The fields are read before the path is looked at, so a bad date gives its 400 even when the
// upload holds no calendar. An empty path asks for the zip of all.
JobAnswer ExportJob(const std::string& upload, const JobOptions& options) {
    return RunInUpload(upload, [&](const UploadFolder& folder) {
        ExportChoices choices;
        if (auto refusal = ReadExportFields(options, choices)) return *refusal;
        return options.path.empty() ? ExportAll(choices) : ExportOne(folder, options, choices);
    });
}

}  // namespace ovw::web
