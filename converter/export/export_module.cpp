// The entry point of the export module.
#include "converter/export/export_module.h"

#include <cstring>
#include <stdexcept>

#include "common/file_error.h"
#include "common/signal_cleanup.h"
#include "common/status.h"
#include "converter/export/export_run.h"
#include "converter/export/ics_export.h"

namespace {

// Passes status output on to the caller's C callbacks. It holds only a reference to their table,
// which must outlive the sink; the length goes along because a string_view need not end in a null.
class CallbackSink : public ovw::StatusSink {
public:
    explicit CallbackSink(const OvwExportStatus& status) : status_(status) {}
    void write(std::string_view text) override { status_.write(status_.context, text.data(), text.size()); }
    void endLine() override { status_.endLine(status_.context); }
    // An export never waits: its lines go to a log, not to a person.
    void waitForEnter() override {}

private:
    const OvwExportStatus& status_;
};

void CopyError(const std::string& text, char* error, std::size_t errorSize) {
    if (errorSize == 0) return;
    // One byte is kept for the closing null: a buffer of 1024 takes at most 1023 bytes, and a
    // longer text is cut.
    std::size_t n = std::min(text.size(), errorSize - 1);
    std::memcpy(error, text.data(), n);
    error[n] = '\0';
}

}  // namespace

// Rebuilds the choices from the plain C request, runs the export and turns its outcome into a
// result code. The error buffer is filled only for a bad choice or a file error.
extern "C" __attribute__((visibility("default"))) int OvwExportRun(const OvwExportRequest* request,
                                                                   const OvwExportStatus* status, char* error,
                                                                   std::size_t errorSize) {
    using namespace ovw;
    // Comes before any other field is read, since a request of another version may be laid out
    // differently.
    if (request->version != kExportModuleVersion) return kExportResultVersion;
    // The module's staging file is in its own copy of the registry.
    InstallSignalCleanup();
    ExportChoices c;
    c.type = static_cast<Edition>(request->type);
    // The texts are copied into strings from here on, so none of these pointers may be null; an
    // absent value is an empty text.
    c.source = request->source;
    c.target = request->target;
    c.range = {static_cast<RangeDay>(request->from), static_cast<RangeDay>(request->to)};
    c.codePage = request->codePage;
    c.timezone = request->timezone;
    c.stamp = request->stamp;
    c.replaceExisting = request->replaceExisting != 0;
    c.forUpload = request->forUpload != 0;
    c.countOnly = request->countOnly != 0;
    // Checked before the run, so an unknown zone ends it with no status line and no output file.
    if (!c.timezone.empty() && !KnownTimezone(c.timezone)) {
        CopyError("unknown time zone '" + c.timezone + "'", error, errorSize);
        return kExportResultBadChoice;
    }
    CallbackSink sink(*status);
    try {
        ExportCounts counts;
        const ExportOutcome outcome = RunExport(c, sink, &counts);
        // Reached for both outcomes, but not when the run throws: the caller's counts then stay as
        // they were.
        if (request->counts)
            *request->counts = {counts.appointments,
                                counts.repeating,
                                counts.toDos,
                                static_cast<unsigned>(counts.first),
                                static_cast<unsigned>(counts.last),
                                counts.notes,
                                counts.missingNotes};
        return outcome == ExportOutcome::Written ? kExportResultWritten : kExportResultNothing;
    } catch (const FileError& e) {
        // The loader builds the same FileError again from the three parts.
        CopyError(e.path() + '\n' + e.operation() + '\n' + e.message(), error, errorSize);
        return kExportResultFileError;
    } catch (const std::invalid_argument& e) {
        CopyError(e.what(), error, errorSize);
        return kExportResultBadChoice;
    }
}
