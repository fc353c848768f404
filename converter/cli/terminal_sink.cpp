#include "converter/cli/terminal_sink.h"

#include <cerrno>
#include <unistd.h>

#include "common/file_error.h"
#include "converter/run/conversion_run.h"

namespace ovw {

bool BothTerminals(std::FILE* in, std::FILE* out) { return in && out && isatty(fileno(in)) && isatty(fileno(out)); }

TerminalSink::TerminalSink(std::FILE* out, std::FILE* in, bool quiet)
    : out_(out), in_(in), interactive_(BothTerminals(in, out)), quiet_(quiet) {}

void TerminalSink::emit(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), out_) != text.size())
        throw FileError("standard output", "cannot write", errno);
}

void TerminalSink::write(std::string_view text) {
    if (quiet_) line_ += text;
    else emit(text);
}

void TerminalSink::endLine() {
    if (!quiet_) {
        emit("\n");
        return;
    }
    // An empty line belongs to the line above it (an error ends with one).
    bool shown = line_.empty() ? lastLineShown_ : line_.rfind(StatusPrefix, 0) != 0;
    if (shown) {
        emit(line_);
        emit("\n");
    }
    line_.clear();
    lastLineShown_ = shown;
}

void TerminalSink::waitForEnter() {
    if (quiet_) {
        // The prompt is the text written since the last line end. A quiet
        // run is unattended: it shows a wait's text only when that is a
        // warning, as a line of its own, and goes on at once.
        std::string prompt;
        prompt.swap(line_);
        const bool keyRequest = prompt == kFinalPrompt || prompt == ReaderWaitPrompt();
        if (!keyRequest) {
            emit(prompt);
            emit("\n");
        }
        // A blank line after a request left out goes with it.
        lastLineShown_ = !keyRequest;
        finish();
        return;
    }
    std::fflush(out_);
    if (interactive_) {
        // The terminal echoes the Enter itself.
        int c = 0;
        while ((c = std::fgetc(in_)) != EOF && c != '\n') {}
    } else {
        // The status window shows the Enter as a line end; without a user
        // there the line end is written here.
        emit("\n");
    }
    finish();
}

void TerminalSink::finish() {
    if (std::fflush(out_) != 0) throw FileError("standard output", "cannot write", errno);
}

}  // namespace ovw
