#pragma once
// The calendars the web benchmarks send: the bundled samples, each made by
// its maker from its description in samples/ as scripts/convert-samples.sh
// makes them, and a generated Classic calendar; each in a folder of its own
// with its note files, uploaded as the page uploads a dropped folder.

#include <filesystem>
#include <string>
#include <vector>

#include "bench/web/api_client.h"

namespace ovw::bench {

// The day every export of the benchmarks takes as today, so that the
// service's and ovconv's files are the same bytes.
inline constexpr const char* kTodayIso = "1996-07-04";
inline constexpr const char* kTodayUs = "07/04/1996";

struct BenchCalendar {
    std::string title;  // "workdays.APP (Classic sample)"
    std::filesystem::path folder;
    std::string name;                // its file name in the folder: the API's path
    std::vector<UploadFile> upload;  // every file of the folder
};

// Each description of samples/classic, samples/plus and samples/v2, made
// into a folder of its own below `dir`. Throws std::runtime_error when a
// maker fails.
std::vector<BenchCalendar> MakeBundledSamples(const std::filesystem::path& dir);

// A Classic calendar of `records` random records (WriteRandomClassicCalendar).
BenchCalendar MakeRandomClassic(const std::filesystem::path& dir, int records);

// The command that exports the calendar as the service's export does.
std::vector<std::string> CliExportCommand(const BenchCalendar& calendar, const std::filesystem::path& target);

// The form fields of the service's export of the calendar.
FormFields ExportFields(const BenchCalendar& calendar);

std::string ReadFileBytes(const std::filesystem::path& path);

}  // namespace ovw::bench
