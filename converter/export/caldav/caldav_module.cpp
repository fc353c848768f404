// The upload module: reads an exported .ics and uploads its components.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "common/file_error.h"
#include "converter/export/caldav/caldav_loader.h"
#include "converter/export/caldav/caldav_module.h"
#include "converter/export/caldav/caldav_upload.h"
#include "converter/export/caldav/ics_components.h"
#include "converter/export/caldav/upload_progress.h"

namespace ovw::caldav {
namespace {

// Text too long for the buffer is cut to size - 1 characters and still ends in a null byte. The
// fixed format keeps a percent sign in the text from being read as a conversion.
void CopyError(const std::string& text, char* error, std::size_t size) {
    if (!error || size == 0) return;
    std::snprintf(error, size, "%s", text.c_str());
}

// The request as the choices the loader checked.
CalDavChoices ChoicesOf(const OvwCalDavRequest& r) {
    // The values follow the order of CalDavChoices' fields, so a field added there must be added
    // here in the same place. The request has no prune flag: a suffix that is not empty stands for
    // it. The strings must not be null.
    return {r.url,         r.user, r.caFile, r.timeoutSeconds, r.overwrite != 0, r.quiet != 0, *r.pruneSuffix != 0,
            r.pruneSuffix, r.jobs};
}

}  // namespace
}  // namespace ovw::caldav

extern "C" __attribute__((visibility("default"))) int OvwCalDavUploadFile(const OvwCalDavRequest* request, char* error,
                                                                          std::size_t errorSize) {
    using namespace ovw::caldav;
    // The version is compared before any other field is read, since the layout of the rest depends
    // on it.
    if (!request || request->version != kCalDavModuleVersion) return kCalDavVersion;
    // Failures become result codes here, because the caller expects a C function and not an
    // exception.
    try {
        // Checked again here: the module may be loaded by other programs.
        if (auto problem = CalDavChoicesProblem(ChoicesOf(*request))) {
            CopyError(*problem, error, errorSize);
            return kCalDavBadChoice;
        }
        UploadOptions options;
        options.url = request->url;
        options.http.user = request->user;
        // The password is no part of the request; the module reads it from the environment of the
        // process it was loaded into.
        options.http.password = PasswordFromEnvironment();
        options.http.caFile = request->caFile;
        options.http.timeout = std::chrono::seconds(request->timeoutSeconds);
        options.overwrite = request->overwrite != 0;
        options.pruneSuffix = request->pruneSuffix;
        options.jobs = request->jobs;
        using Mode = ProgressDisplay::Mode;
        // Quiet wins even on a terminal.
        ProgressDisplay progress(stderr, request->quiet          ? Mode::Quiet
                                         : isatty(STDERR_FILENO) ? Mode::Terminal
                                                                 : Mode::Lines);
        // The uploader keeps a reference to progress, so progress is declared first and destroyed
        // last. The options are moved from and must not be used below.
        CalDavUploader uploader(std::move(options), progress);
        ReadIcsFile(request->icsPath, uploader);
        return uploader.allOnServer() ? kCalDavComplete : kCalDavIncomplete;
    } catch (const ovw::FileError& e) {
        // A file failure has its own code, which the loader turns back into a FileError.
        CopyError(e.what(), error, errorSize);
        return kCalDavFileError;
    } catch (const std::exception& e) {
        CopyError(std::string("the upload stopped: ") + e.what(), error, errorSize);
        return kCalDavIncomplete;
    }
}
