#pragma once
// The form fields of a request read once into the run's own types, as the
// command line reads its options: dates, the code page, the zone and the
// day of DTSTAMP. A field that cannot be read gives its refusal (400).

#include <optional>
#include <string>
#include <string_view>

#include "common/civil_days.h"
#include "converter/export/export_run.h"
#include "converter/run/conversion_run.h"
#include "converter/web/jobs/web_jobs.h"

namespace ovw::web {

// A date as MM/DD/YYYY or YYYY-MM-DD; none when the field is empty.
std::optional<JobAnswer> ReadDateField(std::string_view name, const std::string& text, std::optional<CivilDate>& date);

// The export's range, code page, zone and stamp, as `ovconv export` reads
// --from, --to, --codepage, --timezone and --today. The zone is checked by
// the export module when it runs.
std::optional<JobAnswer> ReadExportFields(const JobOptions& options, ExportChoices& choices);

// The conversion's range (01/01/1990 to 12/31/1999 unless given) and code
// page, as `ovconv convert` reads them; and the day the run takes as today.
std::optional<JobAnswer> ReadConvertFields(const JobOptions& options, RunChoices& choices,
                                           std::optional<CivilDate>& today);

}  // namespace ovw::web
