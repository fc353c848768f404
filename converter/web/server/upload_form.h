#pragma once
// The parts of one upload's multipart form as the parser hands them on,
// piece by piece: each file part is written into the request's folder as it
// arrives, each other field kept as a job option. Counts the parts and
// checks every name; a fault throws RequestRefused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "converter/web/jobs/web_jobs.h"
#include "converter/web/server/unique_fd.h"
#include "converter/web/server/upload_folder.h"
#include "converter/web/server/upload_names.h"

namespace ovw::web {

// The name of the form's file parts; every other part is a field.
constexpr std::string_view kFilePartName = "file";
// A field's value holds a date, a code page, a zone or a path: more is no
// such value.
constexpr std::size_t kMostFieldBytes = 1024;
// Parts that are no files: the six options and room for what a browser adds.
constexpr int kMostFieldParts = 64;

class UploadForm {
public:
    UploadForm(UploadTree& files, int mostFiles) : files_(files), mostFiles_(mostFiles) {}

    // A piece of a part's value: `offset` is where it lies in the value, so
    // 0 starts a part (a part may come as a single empty piece); `fileName`
    // is null for a field.
    void take(std::string_view key, const char* fileName, std::string_view data, std::uint64_t offset);
    // The last part has come; the file written last is closed.
    void finish();

    const JobOptions& options() const { return options_; }
    int fileCount() const { return files_count_; }
    // The path of the upload's one file when there is exactly one and it is
    // a zip file (".zip" in any case), which the job unpacks.
    std::optional<UploadPath> onlyZip() const;

private:
    void startPart(std::string_view key, const char* fileName);
    std::string* fieldOf(std::string_view key);

    UploadTree& files_;
    int mostFiles_;
    JobOptions options_;
    int files_count_ = 0;
    int fields_count_ = 0;

    // The part being received.
    bool inPart_ = false;
    std::string key_;
    std::optional<std::string> fileName_;
    std::uint64_t received_ = 0;
    UniqueFd file_;
    std::string* field_ = nullptr;  // the option it fills; null for a field no job takes
    UploadPath firstFile_;
};

}  // namespace ovw::web
