#include "converter/export/export_loader.h"

#include <array>
#include <exception>
#include <string>

#include "common/file_error.h"
#include "common/module_places.h"
#include "common/module_search.h"
#include "common/status.h"
#include "converter/export/export_module.h"

namespace ovw {
namespace {

constexpr std::size_t kErrorRoom = 1024;

OvwExportRunFn LoadEntry() {
    // Loaded once and kept: libical keeps built-in time zones for the life
    // of the process.
    static const ModuleHandle module = [] {
        std::string problem;
        return OpenModule(PlacesOfThisModule(kExportModuleVariable, kExportModuleName), {"OvwExportRun"}, problem);
    }();
    return module ? ModuleEntry<OvwExportRunFn>(module, "OvwExportRun") : nullptr;
}

// The program's sink behind the module's status lines. No exception may
// cross the module's C boundary: the first failure of the sink (standard
// error full or closed) is kept, the lines after it are dropped, and the
// failure is thrown again once the module has returned.
struct StatusBack {
    StatusSink& sink;
    std::exception_ptr failure;

    template <class Step>
    void run(Step step) {
        if (failure) return;
        try {
            step();
        } catch (...) {
            failure = std::current_exception();
        }
    }
};

void WriteBack(void* context, const char* text, std::size_t length) {
    auto* back = static_cast<StatusBack*>(context);
    back->run([&] { back->sink.write(std::string_view(text, length)); });
}

void EndLineBack(void* context) {
    auto* back = static_cast<StatusBack*>(context);
    back->run([&] { back->sink.endLine(); });
}

// The module hands a FileError back as path, operation and message, one a line.
[[noreturn]] void ThrowFileError(std::string_view parts) {
    std::size_t first = parts.find('\n');
    std::size_t second = first == std::string_view::npos ? first : parts.find('\n', first + 1);
    if (second == std::string_view::npos) throw FileError("", "export", std::string(parts));
    throw FileError(std::string(parts.substr(0, first)), std::string(parts.substr(first + 1, second - first - 1)),
                    std::string(parts.substr(second + 1)));
}

}  // namespace

bool LoadExportModule() { return LoadEntry() != nullptr; }

ExportOutcome RunExportThroughModule(const ExportChoices& c, StatusSink& sink, ExportCounts* counts) {
    OvwExportRunFn run = LoadEntry();
    if (!run) throw ExportChoiceError(std::string("the export module ") + kExportModuleName + " cannot be loaded");
    OvwExportCounts written {};
    OvwExportRequest request {kExportModuleVersion,
                              static_cast<int>(c.type),
                              c.source.c_str(),
                              c.target.c_str(),
                              static_cast<unsigned>(c.range.start),
                              static_cast<unsigned>(c.range.end),
                              c.codePage,
                              c.timezone.c_str(),
                              c.stamp.c_str(),
                              c.replaceExisting ? 1 : 0,
                              c.forUpload ? 1 : 0,
                              c.countOnly ? 1 : 0,
                              &written};
    StatusBack back {sink, nullptr};
    OvwExportStatus status {&back, &WriteBack, &EndLineBack};
    std::array<char, kErrorRoom> error {};
    int result = run(&request, &status, error.data(), error.size());
    if (back.failure) std::rethrow_exception(back.failure);
    if (counts && (result == kExportResultWritten || result == kExportResultNothing))
        *counts = {written.appointments,
                   written.repeating,
                   written.toDos,
                   static_cast<RangeDay>(written.first),
                   static_cast<RangeDay>(written.last),
                   written.notes,
                   written.missingNotes};
    switch (result) {
    case kExportResultWritten: return ExportOutcome::Written;
    case kExportResultNothing: return ExportOutcome::NothingToExport;
    case kExportResultFileError: ThrowFileError(error.data());
    case kExportResultVersion: throw ExportChoiceError("the export module is of another version");
    default: throw ExportChoiceError(error.data());
    }
}

}  // namespace ovw
