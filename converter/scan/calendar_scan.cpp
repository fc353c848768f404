#include "converter/scan/calendar_scan.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/file_error.h"
#include "common/status.h"
#include "converter/export/export_loader.h"
#include "converter/export/export_run.h"

namespace ovw {
namespace {

namespace fs = std::filesystem;

// Reads a calendar found as its export would, writing nothing.
void CountCalendar(ScannedCalendar& found) {
    ExportChoices choices;
    choices.type = found.edition;
    choices.source = found.path;
    choices.countOnly = true;
    // The stamp is part of no count; a fixed one spares reading the clock.
    choices.stamp = "20000101T000000Z";
    if (IsWindowsEdition(found.edition)) choices.codePage = kWindows1252;
    WarningKeeper kept;
    ExportCounts counts;
    try {
        RunExportThroughModule(choices, kept, &counts);
        found.warnings = kept.warnings();
        found.damaged = kept.sawDamage();
    } catch (const FileError& e) {
        found.warnings = kept.warnings();
        // A calendar that ends before its structure does: what was read
        // before the failure is not counted, as the export writes nothing.
        found.warnings.push_back(e.message());
        found.damaged = true;
        return;
    }
    found.counts = counts;
}

class Scanner {
public:
    Scanner(const ScanChoices& choices, std::vector<std::string>& problems, const ScanProgress& progress)
        : choices_(choices), problems_(problems), progress_(progress) {}

    std::vector<ScannedCalendar> run() {
        for (const std::string& path : choices_.paths) operand(path);
        return std::move(found_);
    }

private:
    void operand(const std::string& path) {
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (error) {
            problems_.push_back(path + ": " + error.message());
            return;
        }
        if (fs::is_directory(status)) {
            folder(path);
        } else if (fs::is_regular_file(status)) {
            file(path);
        } else {
            problems_.push_back(path + ": is not a regular file or folder");
        }
    }

    // The folder's entries in name order; under --recursive its folders
    // too, but never through a link, so no folder is scanned twice and no
    // loop of links is followed. The kind of each entry comes with the
    // listing, so most files cost no look of their own.
    void folder(const std::string& path) {
        std::error_code error;
        fs::directory_iterator it(path, error);
        if (error) {
            problems_.push_back(path + ": " + error.message());
            return;
        }
        std::vector<std::pair<std::string, fs::file_type>> entries;
        for (const fs::directory_iterator end; it != end; it.increment(error)) {
            if (error) break;
            entries.emplace_back(it->path().filename().string(), KindOf(*it));
        }
        if (error) problems_.push_back(path + ": " + error.message());
        std::sort(entries.begin(), entries.end());
        for (const auto& [name, kind] : entries) entry(Joined(path, name), kind);
    }

    // The entry's own kind (a link as a link), from the listing where the
    // file system gives it.
    static fs::file_type KindOf(const fs::directory_entry& e) {
        std::error_code error;
        if (e.is_symlink(error)) return fs::file_type::symlink;
        if (e.is_directory(error)) return fs::file_type::directory;
        if (e.is_regular_file(error)) return fs::file_type::regular;
        return fs::file_type::unknown;
    }

    void entry(const std::string& path, fs::file_type kind) {
        if (kind == fs::file_type::directory) {
            if (choices_.recursive) folder(path);
            return;
        }
        if (kind == fs::file_type::symlink) {
            std::error_code error;
            kind = fs::status(path, error).type();
            if (error) return;
        }
        // Devices, pipes and sockets are no calendars, and reading a pipe
        // could wait for ever.
        if (kind == fs::file_type::regular) file(path);
    }

    void file(const std::string& path) {
        std::optional<Edition> edition;
        try {
            edition = DetectFoundCalendar(path);
        } catch (const FileError& e) {
            problems_.push_back(path + ": " + e.message());
            return;
        }
        if (!edition) return;
        if (progress_) progress_(path);
        ScannedCalendar found;
        found.path = path;
        found.edition = *edition;
        if (choices_.readCalendars) CountCalendar(found);
        found_.push_back(std::move(found));
    }

    static std::string Joined(const std::string& folder, const std::string& name) {
        if (folder.empty() || folder.back() == '/') return folder + name;
        return folder + "/" + name;
    }

    const ScanChoices& choices_;
    std::vector<std::string>& problems_;
    const ScanProgress& progress_;
    std::vector<ScannedCalendar> found_;
};

}  // namespace

std::vector<ScannedCalendar> ScanCalendars(const ScanChoices& choices, std::vector<std::string>& problems,
                                           const ScanProgress& progress) {
    return Scanner(choices, problems, progress).run();
}

}  // namespace ovw
