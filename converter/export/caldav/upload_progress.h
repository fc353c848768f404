#pragma once
// The upload's progress on a stream (standard error): on a terminal one bar
// redrawn in place with count, total and rate; otherwise one plain line per
// component; quiet: neither. Problems and the closing summary are lines of
// their own.

#include <chrono>
#include <cstdio>

#include "converter/export/caldav/caldav_upload.h"

namespace ovw::caldav {

class ProgressDisplay : public UploadObserver {
public:
    enum class Mode { Terminal, Lines, Quiet };
    ProgressDisplay(std::FILE* out, Mode mode);

    void started(std::size_t total) override;
    void finished(std::size_t done, const std::string& uid, Outcome outcome) override;
    void problem(const std::string& line) override;
    void ended(const UploadSummary& summary) override;

private:
    void drawBar(bool force);
    void clearBar();
    void line(const std::string& text);

    std::FILE* out_;
    Mode mode_;
    std::size_t total_ = 0;
    std::size_t done_ = 0;
    bool barShown_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

// The summary's lines: the four counts, then the UIDs that failed.
std::vector<std::string> SummaryLines(const UploadSummary& summary);

}  // namespace ovw::caldav
