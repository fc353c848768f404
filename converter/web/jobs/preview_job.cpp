// The preview job: one calendar exported as `ovconv export` writes it, then
// read back by libical and expanded over the days asked for.
#include <optional>

#include "common/files.h"
#include "common/status.h"
#include "converter/support/dates.h"
#include "converter/web/jobs/calendar_export.h"
#include "converter/web/jobs/ics_preview.h"
#include "converter/web/jobs/job_fields.h"
#include "converter/web/jobs/job_json.h"
#include "converter/web/jobs/job_upload.h"
#include "converter/web/jobs/web_jobs.h"

namespace ovw::web {
namespace {

// `open` is the value that marks this end of the range as unlimited. It differs by side: 0 for the
// start, kNoRangeDay for the end. The JSON then shows null instead of a date.
std::optional<std::string> IsoOrNone(RangeDay day, RangeDay open) {
    if (day == open) return std::nullopt;
    return IsoDateOfRangeDay(day);
}

// Each key must be followed by exactly one value, since the writer keeps the pending key as state.
// No events still give an empty array, so the page finds the member in every answer.
void WriteEvents(JsonWriter& json, const IcsPreview& preview) {
    json.key("events").beginArray();
    for (const PreviewEvent& e : preview.events) {
        json.beginObject();
        json.key("uid").string(e.uid);
        json.key("start").string(e.start);
        json.key("end").string(e.end);
        json.key("allDay").boolean(e.allDay);
        json.key("summary").string(e.summary);
        json.key("description").stringOrNull(e.description);
        json.key("rule").stringOrNull(e.rule);
        json.endObject();
    }
    json.endArray();
}

void WriteToDos(JsonWriter& json, const IcsPreview& preview) {
    json.key("todos").beginArray();
    for (const PreviewToDo& t : preview.toDos) {
        json.beginObject();
        json.key("uid").string(t.uid);
        json.key("summary").string(t.summary);
        json.key("description").stringOrNull(t.description);
        json.key("due").stringOrNull(t.due);
        json.key("start").stringOrNull(t.start);
        json.key("priority").numberOrNull(t.priority);
        json.key("completed").boolean(t.completed);
        json.endObject();
    }
    json.endArray();
}

// The members come out in the order of these calls. The range is read from the preview and not
// from the request, so a default range chosen during the expansion is reported too.
std::string PreviewJson(const IcsPreview& preview, const std::vector<std::string>& warnings) {
    JsonWriter json;
    json.beginObject();
    WriteEvents(json, preview);
    WriteToDos(json, preview);
    json.key("warnings").beginArray();
    for (const std::string& w : warnings) json.string(w);
    json.endArray();
    json.key("from").stringOrNull(IsoOrNone(preview.range.start, 0));
    json.key("to").stringOrNull(IsoOrNone(preview.range.end, kNoRangeDay));
    json.key("truncated").boolean(preview.truncated);
    json.endObject();
    return json.text();
}

}  // namespace

JobAnswer PreviewJob(const std::string& upload, const JobOptions& options) {
    return RunInUpload(upload, [&](const UploadFolder& folder) {
        ExportChoices choices;
        // A refusal is returned before any calendar is looked for, so a bad field wins over a bad
        // path.
        if (auto refusal = ReadExportFields(options, choices)) return *refusal;
        // The preview shows the times as the calendar holds them: floating.
        choices.timezone.clear();
        // Fills in the source when the request gives no path, so the lines below use
        // choices.source and not options.path.
        if (auto refusal = ChosenCalendar(folder, options.path, choices.source)) return *refusal;
        // One date is enough to make the request ranged. This is taken from the raw fields, and it
        // decides below whether an empty export is an error.
        const bool ranged = !options.from.empty() || !options.to.empty();
        // Lives until the lambda returns and then deletes its files. The export must therefore be
        // read back before that, and the answer carries its JSON in `body`, not as a bodyFile.
        const ScratchFolder scratch;
        // Only the file name is kept, because the scratch folder has no sub-folders: a name such
        // as "a/b/X.ics" would become "X.ics" directly inside it.
        choices.target = scratch.file(FileNameOf(DefaultIcsName(choices.source)));
        WarningKeeper kept;
        ExportOutcome outcome = ExportOutcome::NothingToExport;
        if (auto refusal = ExportCalendar(choices, !options.codepage.empty(), kept, outcome)) return *refusal;
        IcsPreview preview;
        // Needed when a ranged export writes nothing: the preview is then not replaced below, and
        // the answer still names the days asked for beside its empty lists.
        if (ranged) preview.range = choices.range;
        // A range that holds nothing is an empty page, not a failure; a
        // calendar that holds nothing at all is.
        if (outcome == ExportOutcome::NothingToExport && !ranged)
            return ErrorAnswer(422, choices.source + ": nothing to export");
        // Replaces the whole preview, range included. Without a requested range the expansion is
        // given none and picks the days itself.
        if (outcome == ExportOutcome::Written)
            preview = PreviewOfIcs(ReadBack(choices.target), ranged ? std::optional(choices.range) : std::nullopt,
                                   kMostPreviewEvents);
        return JsonAnswer(PreviewJson(preview, kept.warnings()));
    });
}

}  // namespace ovw::web
