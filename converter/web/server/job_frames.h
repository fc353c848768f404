#pragma once
// What the service and a job's child process tell each other: the request
// on the child's standard input, the answer on its standard output. A frame
// is a row of netstrings, "LENGTH:BYTES," with the length in decimal, so
// that any bytes (a body, a name) pass as they are:
//   request  pairs of name and value: path, from, to, codepage, timezone,
//            today (the form's fields), zip ("1": unpack upload.zip first),
//            most-files, most-bytes, most-ratio, ratio-floor (the zip's limits)
//   answer   exactly five: the status in decimal, the content type, the
//            download's file name (empty: none), the body, and "1" when the
//            body is instead the file kAnswerFileName of the request's
//            folder ("0" otherwise), where the child moved its job's
//            bodyFile: no copy of a large export goes through the pipe

#include <optional>
#include <string>
#include <string_view>

#include "converter/web/jobs/web_jobs.h"
#include "converter/web/server/zip_upload.h"

namespace ovw::web {

enum class JobKind { Scan, Preview, Export, Convert };

// "scan", "preview", "export", "convert": the API's path after /api/ and
// the child's argument.
std::string_view JobKindName(JobKind kind);
std::optional<JobKind> JobKindNamed(std::string_view name);

struct JobRequest {
    JobOptions options;
    bool zip = false;
    ZipLimits zipLimits;
};

std::string EncodeJobRequest(const JobRequest& request);
// None for anything but a whole, well-formed frame.
std::optional<JobRequest> DecodeJobRequest(std::string_view frame);

// The file of the request's folder that holds an answer's body.
constexpr const char* kAnswerFileName = "answer";

// An answer with a bodyFile says its body is in kAnswerFileName, whatever
// its bodyFile names; a decoded one has kAnswerFileName as its bodyFile.
std::string EncodeJobAnswer(const JobAnswer& answer);
std::optional<JobAnswer> DecodeJobAnswer(std::string_view frame);

}  // namespace ovw::web
