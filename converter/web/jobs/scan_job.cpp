// The scan job: the upload scanned as `ovconv scan --json --recursive` run
// inside it scans the upload's entries, so the paths are the user's own.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "converter/scan/calendar_scan.h"
#include "converter/web/jobs/job_json.h"
#include "converter/web/jobs/job_upload.h"
#include "converter/web/jobs/web_jobs.h"

namespace ovw::web {
namespace {

// The names in the working folder, in byte order as the scan orders a
// folder's entries.
std::vector<std::string> EntryNames() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(".", error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

JobAnswer ScanJob(const std::string& upload) {
    return RunInUpload(upload, [](const UploadFolder&) {
        ScanChoices choices;
        choices.paths = EntryNames();
        choices.recursive = true;
        std::vector<std::string> problems;
        const std::vector<ScannedCalendar> found = ScanCalendars(choices, problems);
        if (found.empty()) return ErrorAnswer(422, "no calendar found in the upload");
        JobAnswer answer;
        answer.contentType = "application/json";
        answer.body = ScanJson(found);
        return answer;
    });
}

}  // namespace ovw::web
