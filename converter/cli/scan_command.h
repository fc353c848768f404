#pragma once
// `ovconv scan [--recursive] [--json] PATH...`: the calendars among files and
// folders, as a table or as JSON on standard output.

#include <string_view>

#include "converter/frontend/options.h"

namespace ovw {

constexpr OptionSpec kRecursiveOption {"recursive", 'r', "", "search folders to every depth"};
constexpr OptionSpec kScanJsonOption {"json", 0, "", "print one JSON object instead of the table"};

// Returns the exit status: 0 scanned, 2 usage, 3 a path could not be read
// (the others are still scanned).
int RunScanCommand(std::string_view program, const ParsedOptions& options);

}  // namespace ovw
