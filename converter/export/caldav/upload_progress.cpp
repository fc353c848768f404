#include "converter/export/caldav/upload_progress.h"

#include <cstdint>

namespace ovw::caldav {

namespace {

constexpr int kBarWidth = 30;
// Redrawing more often than this only costs terminal time.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// Past this many, the summary gives the count of further failed UIDs only.
constexpr std::size_t kListedFailures = 20;

const char* OutcomeWord(Outcome o) {
    switch (o) {
    case Outcome::Created: return "created";
    case Outcome::AlreadyThere: return "already there";
    case Outcome::Replaced: return "replaced";
    case Outcome::Failed: return "failed";
    }
    return "";
}

// Server texts and UIDs are shown, never obeyed: control bytes become "?".
std::string Printable(const std::string& text) {
    std::string out = text;
    for (char& ch : out) {
        auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7F) ch = '?';
    }
    return out;
}

}  // namespace

std::vector<std::string> SummaryLines(const UploadSummary& s) {
    std::vector<std::string> lines;
    lines.push_back(std::to_string(s.created) + " created, " + std::to_string(s.alreadyThere) + " already there, " +
                    std::to_string(s.replaced) + " replaced, " + std::to_string(s.failed) + " failed" +
                    (s.removed ? ", " + std::to_string(*s.removed) + " removed" : std::string()));
    std::size_t listed = 0;
    for (const auto& uid : s.failedUids) {
        if (listed == kListedFailures) {
            lines.push_back("failed: " + std::to_string(s.failedUids.size() - listed) + " more UIDs");
            break;
        }
        lines.push_back("failed: UID " + uid);
        ++listed;
    }
    return lines;
}

ProgressDisplay::ProgressDisplay(std::FILE* out, Mode mode) : out_(out), mode_(mode) {}

void ProgressDisplay::started(std::size_t total) {
    total_ = total;
    done_ = 0;
    start_ = lastDraw_ = std::chrono::steady_clock::now();
    if (mode_ == Mode::Lines) line("uploading " + std::to_string(total) + " components");
}

void ProgressDisplay::finished(std::size_t done, const std::string& uid, Outcome outcome) {
    done_ = done;
    if (mode_ == Mode::Terminal) drawBar(done == total_);
    else if (mode_ == Mode::Lines)
        line(std::to_string(done) + "/" + std::to_string(total_) + " " + OutcomeWord(outcome) + ": UID " + uid);
}

void ProgressDisplay::problem(const std::string& text) {
    clearBar();
    line(text);
    if (mode_ == Mode::Terminal && done_ > 0) drawBar(true);
}

void ProgressDisplay::ended(const UploadSummary& summary) {
    if (barShown_) {
        drawBar(true);
        std::fputc('\n', out_);
        barShown_ = false;
    }
    for (const auto& l : SummaryLines(summary)) line(l);
    std::fflush(out_);
}

void ProgressDisplay::drawBar(bool force) {
    auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    double seconds = std::chrono::duration<double>(now - start_).count();
    double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0.0;
    int filled = total_ ? static_cast<int>(static_cast<std::uint64_t>(kBarWidth) * done_ / total_) : kBarWidth;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), '-');
    std::fprintf(out_, "\r[%s] %zu/%zu  %.1f/s", bar.c_str(), done_, total_, rate);
    std::fflush(out_);
    barShown_ = true;
}

void ProgressDisplay::clearBar() {
    if (!barShown_) return;
    std::fputs("\r\033[K", out_);
    barShown_ = false;
}

void ProgressDisplay::line(const std::string& text) {
    std::fprintf(out_, "caldav: %s\n", Printable(text).c_str());
    std::fflush(out_);
}

}  // namespace ovw::caldav
