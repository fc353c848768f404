/*
 * Prepares calendars on disk and in memory for the exports to be compared. Each calendar file is
 * written into its own folder, by a maker program or the random generator, and only then is the
 * folder read back as the upload. CliExportCommand and ExportFields then describe the same export
 * twice, once for the command line and once for the API.
 */
#include "bench/web/web_calendars.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "bench/support/process_bench.h"
#include "tools/samplegen/classic_file.h"

namespace ovw::bench {
namespace {

struct SampleKind {
    const char* folder;  // below samples/
    const char* maker;
    const char* extension;
    const char* edition;  // for the title
};

// The order of the rows is the order in which the samples come out of MakeBundledSamples.
const SampleKind kSampleKinds[] = {
    {"classic", MAKE_CLASSIC_PATH, ".APP", "Classic"},
    {"plus", MAKE_PLUS_PATH, ".APP", "OV+"},
    {"v2", MAKE_V2_TABLE_PATH, ".DB", "OV 2.0"},
};

std::vector<UploadFile> FolderUpload(const std::filesystem::path& folder) {
    std::vector<UploadFile> files;
    // Takes only the files directly in the folder, so the bare file name is also the path relative
    // to it.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back({entry.path().filename().string(), ReadFileBytes(entry.path())});
    // Directory iteration has no promised order; sorting makes the parts of the upload follow the
    // same order in each run.
    std::sort(files.begin(), files.end(), [](const UploadFile& a, const UploadFile& b) { return a.name < b.name; });
    return files;
}

}  // namespace

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    // An empty file sets the string stream's failbit, but the result is still an empty string.
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<BenchCalendar> MakeBundledSamples(const std::filesystem::path& dir) {
    std::vector<BenchCalendar> calendars;
    for (const SampleKind& kind : kSampleKinds) {
        std::vector<std::filesystem::path> descriptions;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(SAMPLES_DIR) / kind.folder))
            if (entry.path().extension() == ".txt") descriptions.push_back(entry.path());
        std::sort(descriptions.begin(), descriptions.end());
        for (const auto& description : descriptions) {
            BenchCalendar calendar;
            calendar.name = description.stem().string() + kind.extension;
            calendar.title = calendar.name + " (" + kind.edition + " sample)";
            // The kind in the folder name keeps samples of equal stem apart: workdays.txt under
            // classic becomes classic-workdays/workdays.APP, while one under plus would go to
            // plus-workdays.
            calendar.folder = dir / (std::string(kind.folder) + "-" + description.stem().string());
            std::filesystem::create_directories(calendar.folder);
            const ChildRun made =
                RunChild({kind.maker, description.string(), (calendar.folder / calendar.name).string()});
            // A maker that could not be started has exit code -1 and ends up here too.
            if (made.exitCode != 0)
                throw std::runtime_error(std::string(kind.maker) + " failed on " + description.string());
            calendar.upload = FolderUpload(calendar.folder);
            calendars.push_back(std::move(calendar));
        }
    }
    return calendars;
}

// Leaves the title empty for the caller to fill in.
BenchCalendar MakeRandomClassic(const std::filesystem::path& dir, int records) {
    BenchCalendar calendar;
    calendar.name = "RANDOM.APP";
    calendar.folder = dir / "random-classic";
    std::filesystem::create_directories(calendar.folder);
    samples::WriteRandomClassicCalendar((calendar.folder / calendar.name).string(), records);
    calendar.upload = FolderUpload(calendar.folder);
    return calendar;
}

// The overwrite option lets repeated runs write to the same target.
std::vector<std::string> CliExportCommand(const BenchCalendar& calendar, const std::filesystem::path& target) {
    return {OVCONV_PATH,
            "export",
            "--today",
            kTodayUs,
            "--overwrite",
            "--quiet",
            (calendar.folder / calendar.name).string(),
            target.string()};
}

// The path must equal the file name of one uploaded part; it does, because the calendar lies
// directly in its folder.
FormFields ExportFields(const BenchCalendar& calendar) { return {{"path", calendar.name}, {"today", kTodayIso}}; }

}  // namespace ovw::bench
