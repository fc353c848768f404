#include "converter/cli/terminal_sink.h"

#include <cerrno>
#include <unistd.h>

#include "converter/support/file_error.h"

namespace ovw {

TerminalSink::TerminalSink(std::FILE* out, std::FILE* in)
    : out_(out), in_(in), inputIsTerminal_(in && isatty(fileno(in))) {}

void TerminalSink::write(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), out_) != text.size())
        throw FileError("standard output", "cannot write", errno);
}

void TerminalSink::endLine() { write("\n"); }

void TerminalSink::waitForEnter() {
    std::fflush(out_);
    int c = 0;
    if (in_) {
        while ((c = std::fgetc(in_)) != EOF && c != '\n') {
        }
    }
    // A terminal echoes the Enter itself; otherwise the line end is written
    // here, as the status window echoes it.
    if (!inputIsTerminal_) endLine();
    std::fflush(out_);
}

}  // namespace ovw
