#pragma once
// Writes the export as one .ics file: through a staging file beside the
// target that replaces the target only when the calendar is complete, or
// straight to standard output.

#include <memory>
#include <string>

#include "common/files.h"
#include "converter/export/export_sink.h"

namespace ovw {

class IcsFileSink : public ExportSink {
public:
    // "-" writes to standard output. With Keep a file at the target, also
    // one that appears there during the run, is never replaced: the run
    // fails instead.
    explicit IcsFileSink(std::string target, ExistingFile existing = ExistingFile::Replace);
    ~IcsFileSink() override;

    void begin(std::string_view timezone) override;
    void component(std::string_view uid, std::string_view kind, std::string_view text) override;
    void end() override;

private:
    void write(std::string_view text);

    std::string target_;
    ExistingFile existing_;
    std::unique_ptr<StagedFile> file_;
};

}  // namespace ovw
