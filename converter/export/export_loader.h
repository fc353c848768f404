#pragma once
// Runs an export through the export module, loaded on first use.

#include <stdexcept>

#include "converter/export/export_run.h"

namespace ovw {

// A choice the export cannot take (an unknown time zone or code page), or
// a missing export module.
class ExportChoiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// As RunExport; throws FileError for a file failure and ExportChoiceError
// when the choices cannot be used or the module cannot be loaded.
ExportOutcome RunExportThroughModule(const ExportChoices& choices, StatusSink& sink, ExportCounts* counts = nullptr);

// Loads the module now rather than at the first export: a process that
// forks its exports loads it once for all of them. False when it cannot
// be loaded.
bool LoadExportModule();

}  // namespace ovw
