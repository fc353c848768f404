#include "converter/export/caldav/upload_progress.h"

#include <cstdint>
#include <string_view>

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

// The lead bytes of well-formed UTF-8 (RFC 3629) with the range their
// second byte must fall in; the further bytes are 0x80 to 0xBF.
struct Utf8Lead {
    unsigned first, last;
    std::size_t length;
    unsigned low, high;
};
constexpr Utf8Lead kUtf8Leads[] = {
    {0xC2, 0xC2, 2, 0xA0, 0xBF},  // U+00A0 on: U+0080 to U+009F are the C1 controls
    {0xC3, 0xDF, 2, 0x80, 0xBF},  // to U+07FF
    {0xE0, 0xE0, 3, 0xA0, 0xBF},  // U+0800 on: no overlong forms
    {0xE1, 0xEC, 3, 0x80, 0xBF},  // to U+CFFF
    {0xED, 0xED, 3, 0x80, 0x9F},  // to U+D7FF: no surrogates
    {0xEE, 0xEF, 3, 0x80, 0xBF},  // to U+FFFF
    {0xF0, 0xF0, 4, 0x90, 0xBF},  // U+10000 on: no overlong forms
    {0xF1, 0xF3, 4, 0x80, 0xBF},  // to U+FFFFF
    {0xF4, 0xF4, 4, 0x80, 0x8F},  // to U+10FFFF
};

// The length of the well-formed UTF-8 character at text[i] that is no
// control, or 0. A lone byte from 0x80 to 0x9F, which a terminal of 8 bits
// takes for a C1 control (0x9B: CSI), is none.
std::size_t PrintableSequenceAt(std::string_view text, std::size_t i) {
    const auto at = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    for (const Utf8Lead& lead : kUtf8Leads) {
        if (at(i) < lead.first || at(i) > lead.last) continue;
        if (at(i + 1) < lead.low || at(i + 1) > lead.high) return 0;
        for (std::size_t k = 2; k < lead.length; ++k)
            if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
        return lead.length;
    }
    return 0;
}

// Server texts and UIDs are shown, never obeyed: C0 and C1 control
// characters, DEL and bytes of no well-formed UTF-8 become "?".
std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto ch = static_cast<unsigned char>(text[i]);
        if (ch >= 0x20 && ch < 0x7F) {
            out += text[i++];
        } else if (std::size_t n = PrintableSequenceAt(text, i)) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            out += '?';
            ++i;
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> SummaryLines(const UploadSummary& s) {
    std::vector<std::string> lines;
    lines.push_back(std::to_string(s.created) + " created, " + std::to_string(s.alreadyThere) + " already there, " +
                    std::to_string(s.replaced) + " replaced, " + std::to_string(s.failed) + " failed" +
                    (s.notSent ? " (" + std::to_string(s.notSent) + " not sent)" : std::string()) +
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
