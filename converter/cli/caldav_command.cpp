/*
 * Turns the --caldav options into one checked set of upload choices, and runs an export whose
 * result goes to a server instead of a named file. ReadCalDavOptions comes first and fills the
 * choices; ExportToCalDav then makes a private folder, lets the caller's function write the export
 * into it, and passes the file to the upload module if that function returned 0. The folder object
 * lives until the upload has returned, so the file is still there while it is being sent.
 */
#include "converter/cli/caldav_command.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "common/file_error.h"
#include "common/signal_cleanup.h"

namespace ovw {

namespace {

constexpr int kExitComplete = 0;
// main.cpp names the same status 3 kExitFileError; its own kExitIncomplete is 4 and belongs to the
// conversion.
constexpr int kExitIncomplete = 3;

// The longest count either option takes: a day's seconds.
constexpr std::size_t kMostDigits = 6;

std::optional<long> WholeNumber(const std::string& text) {
    // Six digits reach 999999 at most, so the sum below cannot overflow a long. The digit test
    // also refuses signs and blanks. "90" gives 9, then 9 * 10 + 0 = 90.
    if (text.empty() || text.size() > kMostDigits) return std::nullopt;
    long value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + (ch - '0');
    }
    return value;
}

// A folder only this user can enter, removed with the one file the run
// put there, also when a signal stops the run.
class PrivateFolder {
public:
    PrivateFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ovconv-caldav-XXXXXX").string();
        // mkdtemp replaces the six X in place and makes the folder with mode 0700, so path_ is
        // taken from the string after the call.
        if (!mkdtemp(pattern.data())) throw FileError(pattern, "create", errno);
        path_ = pattern;
        folderOnSignal_ = RemoveOnSignal(path_, RemoveOnSignal::Kind::Folder);
        // Only this run can make a file in the folder.
        fileOnSignal_ = RemoveOnSignal(file(), RemoveOnSignal::Kind::File);
    }
    ~PrivateFolder() {
        // rmdir removes an empty folder only, so the file goes first. When the export wrote
        // nothing there is no file, and the failed unlink is ignored.
        unlink(file().c_str());
        rmdir(path_.c_str());
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    std::string file() const { return path_ + "/export.ics"; }

private:
    std::string path_;
    RemoveOnSignal folderOnSignal_;
    RemoveOnSignal fileOnSignal_;
};

}  // namespace

std::optional<UsageError> ReadCalDavOptions(const ParsedOptions& options,
                                            std::optional<caldav::CalDavChoices>& choices) {
    auto url = options.value(kCalDavOption.longName);
    if (!url) {
        for (const OptionSpec& o :
             {kCalDavUserOption, kCalDavCaCertOption, kCalDavTimeoutOption, kCalDavJobsOption, kCalDavPruneOption})
            if (options.has(o.longName)) return UsageError {"--" + std::string(o.longName) + " goes with --caldav URL"};
        return std::nullopt;
    }
    caldav::CalDavChoices c;
    c.url = *url;
    c.user = options.value(kCalDavUserOption.longName).value_or("");
    c.caFile = options.value(kCalDavCaCertOption.longName).value_or("");
    if (auto text = options.value(kCalDavTimeoutOption.longName)) {
        auto seconds = WholeNumber(*text);
        if (!seconds)
            return UsageError {"--timeout needs a whole number of seconds from 1 to " +
                               std::to_string(caldav::kMaxTimeoutSeconds) + ", not '" + *text + "'"};
        c.timeoutSeconds = *seconds;
    }
    if (auto text = options.value(kCalDavJobsOption.longName)) {
        auto jobs = WholeNumber(*text);
        if (!jobs || *jobs < 1 || *jobs > caldav::kMaxJobs)
            return UsageError {"--jobs needs a number of connections from 1 to " + std::to_string(caldav::kMaxJobs) +
                               ", not '" + *text + "'"};
        c.jobs = static_cast<int>(*jobs);
    }
    c.overwrite = options.has("overwrite");
    c.quiet = options.has("quiet");
    c.prune = options.has(kCalDavPruneOption.longName);
    if (auto problem = caldav::CalDavChoicesProblem(c)) return UsageError {*problem};
    // Assigned last, so a usage error leaves the caller's choices as they were.
    choices = std::move(c);
    return std::nullopt;
}

int ExportToCalDav(std::string_view program, const caldav::CalDavChoices& choices,
                   const std::function<int(const std::string& target)>& exportTo) {
    try {
        if (auto warning = caldav::CalDavChoicesWarning(choices))
            std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(), warning->c_str());
        PrivateFolder folder;
        int exported = exportTo(folder.file());
        // A non-zero status, such as 1 for nothing to export, goes back unchanged and no upload is
        // started.
        if (exported != kExitComplete) return exported;
        std::string problem;
        switch (caldav::UploadIcsThroughModule(folder.file(), choices, problem)) {
        case caldav::UploadResult::Complete: return kExitComplete;
        case caldav::UploadResult::BadChoice:
            std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(), problem.c_str());
            return kExitUsage;
        case caldav::UploadResult::Incomplete:
            if (!problem.empty())
                std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(), problem.c_str());
            return kExitIncomplete;
        }
    } catch (const FileError& e) {
        // A folder that could not be made ends here too, and the run returns 3.
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(), e.what());
    }
    return kExitIncomplete;
}

}  // namespace ovw
