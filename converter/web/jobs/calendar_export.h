#pragma once
// One calendar of the upload through the export module, as `ovconv export`
// exports it: shared by the export and the preview.

#include <optional>

#include "converter/export/export_run.h"
#include "converter/web/jobs/web_jobs.h"

namespace ovw {
class StatusSink;
}

namespace ovw::web {

// Exports choices.source (relative to the upload) into choices.target: the
// edition is told by the content and checked with the code page chosen
// (CheckExportChoices), then the module runs. The refusal when the source
// is no calendar or the code page does not apply to it; a FileError or an
// ExportChoiceError goes up to RunInUpload.
std::optional<JobAnswer> ExportCalendar(ExportChoices& choices, bool codePageChosen, StatusSink& sink,
                                        ExportOutcome& outcome);

}  // namespace ovw::web
