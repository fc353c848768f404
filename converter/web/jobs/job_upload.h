#pragma once
// The folder of one request's files as the jobs use it: the working folder
// while a job runs, the checks on a path the request names, a scratch
// folder for what a job writes, and the frame that turns the failures of a
// job into its answer.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/scan/batch_plan.h"
#include "converter/web/jobs/web_jobs.h"

namespace ovw::web {

// Makes the upload the working folder of the process for its life, and
// the folder before it again at its end. So every path a job hands to the
// scan, the export and the conversion is relative to the upload, as the
// user dropped it, and no message a job answers with names the server's
// own folders. The service runs each job in a child process of its own, so
// no other job shares the working folder; the tests run one job at a time.
class UploadFolder {
public:
    // Throws FileError when the upload or the folder before it cannot be
    // entered.
    explicit UploadFolder(const std::string& upload);
    ~UploadFolder();
    UploadFolder(const UploadFolder&) = delete;
    UploadFolder& operator=(const UploadFolder&) = delete;

    // The path of a file the request names, relative to the upload, when it
    // names a regular file inside it: a relative path without ".." and
    // without NUL, that leads nowhere outside the upload once its links
    // are resolved. Otherwise the refusal (400 or 404).
    std::optional<JobAnswer> checkPath(const std::string& given, std::string& relative) const;

    // The text with the upload's own place left out of every path in it.
    std::string relative(std::string text) const;

private:
    std::string root_;  // the upload, every link resolved
    int previous_ = -1;
};

// A fresh folder inside the upload (the working folder) for the files a job
// writes, removed with everything in it at the job's end, so that the upload
// is left as it came; unless kept, for an answer's body (JobAnswer::bodyFile).
class ScratchFolder {
public:
    // Throws FileError when it cannot be made.
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Leaves the folder, and what it holds, in the upload at its end.
    void keep() { kept_ = true; }

    // Relative to the upload.
    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const;
    // The text with the folder left out of every path in it: what a status
    // line or a member of a zip names.
    std::string relative(std::string text) const;

private:
    std::string path_;
    bool kept_ = false;
};

// The calendars of the upload (the working folder), to every depth, as a
// batch of the command line takes the calendars of a folder: paths and
// sub-folders relative to the upload, a to-do file of the Windows edition
// left out beside its calendar.
std::vector<BatchSource> UploadCalendars();

// The calendar a job works on: the path the request gives, checked, or,
// when it gives none, the upload's one calendar. The refusal when the path
// is wrong, or the upload holds none or several.
std::optional<JobAnswer> ChosenCalendar(const UploadFolder& upload, const std::string& given, std::string& source);

// A file's bytes; throws FileError when it cannot be read.
std::string ReadBack(const std::string& path);

// Runs a job in the upload. A FileError becomes 422 with its message (no
// path of the server in it), a choice the export module refuses (an unknown
// time zone) 400; a missing export module and any other failure 500.
JobAnswer RunInUpload(const std::string& upload, const std::function<JobAnswer(const UploadFolder&)>& job);

}  // namespace ovw::web
