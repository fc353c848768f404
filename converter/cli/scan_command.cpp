/*
 * Turns parsed options into one scan whose results split in two: the calendars found go to
 * standard output as a single text, then the collected problems go to standard error, one per
 * line.
 */
#include "converter/cli/scan_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "converter/export/export_loader.h"
#include "converter/scan/calendar_scan.h"

namespace ovw {

int RunScanCommand(std::string_view program, const ParsedOptions& options) {
    if (options.operands.empty()) return ReportUsageError(program, UsageError {"scan needs a PATH"});
    ScanChoices choices;
    choices.paths = options.operands;
    choices.recursive = options.has("recursive");
    std::vector<std::string> problems;
    std::vector<ScannedCalendar> found;
    try {
        found = ScanCalendars(choices, problems);
    } catch (const ExportChoiceError& e) {
        // A string_view need not end in a null byte, so the length is passed as the precision,
        // which printf takes as an int.
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(), e.what());
        return 3;
    }
    const std::string text = options.has("json") ? ScanJson(found) : ScanTable(found);
    // Output is buffered, so a failed write may show only at the flush; both must succeed.
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
    for (const std::string& problem : problems)
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(), problem.c_str());
    if (!written) {
        std::fprintf(stderr, "%.*s: cannot write standard output: %s\n", static_cast<int>(program.size()),
                     program.data(), std::strerror(errno));
        return 3;
    }
    // One problem is enough for status 3, even though the calendars found were printed.
    return problems.empty() ? 0 : 3;
}

}  // namespace ovw
