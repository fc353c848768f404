// The upload module: reads an exported .ics and uploads its components.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "caldav_module.h"
#include "caldav_upload.h"
#include "converter/support/file_error.h"
#include "ics_components.h"
#include "upload_progress.h"

namespace ovw::caldav {
namespace {

// Longer waits than a day are surely a typing error.
constexpr long kMaxTimeoutSeconds = 86400;

void CopyError(const std::string& text, char* error, std::size_t size) {
    if (!error || size == 0) return;
    std::snprintf(error, size, "%s", text.c_str());
}

// The problem with the request, or empty.
std::string RequestProblem(const OvwCalDavRequest& r, const std::optional<std::string>& password) {
    if (auto problem = CollectionUrlProblem(r.url)) return *problem;
    if (r.timeoutSeconds < 1 || r.timeoutSeconds > kMaxTimeoutSeconds)
        return "--timeout needs a whole number of seconds from 1 to " + std::to_string(kMaxTimeoutSeconds);
    if (*r.caFile && access(r.caFile, R_OK) != 0)
        return std::string("--cacert ") + r.caFile + ": " + std::strerror(errno);
    if (password && !*r.user) return "OVCONV_CALDAV_PASSWORD is set: give the login with --user NAME";
    return {};
}

}  // namespace
}  // namespace ovw::caldav

extern "C" __attribute__((visibility("default"))) int OvwCalDavUploadFile(const OvwCalDavRequest* request,
                                                                           char* error, std::size_t errorSize) {
    using namespace ovw::caldav;
    if (!request || request->version != kCalDavModuleVersion) return kCalDavVersion;
    try {
        std::optional<std::string> password = PasswordFromEnvironment();
        std::string problem = RequestProblem(*request, password);
        if (!problem.empty()) {
            CopyError(problem, error, errorSize);
            return kCalDavBadChoice;
        }
        UploadOptions options;
        options.url = request->url;
        options.http.user = request->user;
        options.http.password = std::move(password);
        options.http.caFile = request->caFile;
        options.http.timeout = std::chrono::seconds(request->timeoutSeconds);
        options.overwrite = request->overwrite != 0;
        ProgressDisplay progress(stderr, isatty(STDERR_FILENO) != 0);
        CalDavUploader uploader(std::move(options), progress);
        ReadIcsFile(request->icsPath, uploader);
        return uploader.allOnServer() ? kCalDavComplete : kCalDavIncomplete;
    } catch (const ovw::FileError& e) {
        CopyError(e.what(), error, errorSize);
        return kCalDavFileError;
    } catch (const std::exception& e) {
        CopyError(std::string("the upload stopped: ") + e.what(), error, errorSize);
        return kCalDavIncomplete;
    }
}
