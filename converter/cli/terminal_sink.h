#pragma once
// Status lines on standard output. A wait for Enter reads a line from
// standard input only when standard input and standard output are both
// terminals; otherwise the run goes on at once, so scripts and pipes run
// unattended.

#include <cstdio>
#include <string>

#include "common/status.h"

namespace ovw {

class TerminalSink : public StatusSink {
public:
    // Quiet leaves out the progress lines (those that begin with the status
    // prefix) and every request to press a key (the final prompt, the
    // readers' "Press any key to continue..."), and then waits for nothing;
    // warnings and errors stay, a wait that carries a warning as its text.
    TerminalSink(std::FILE* out, std::FILE* in, bool quiet = false);
    void write(std::string_view text) override;
    void endLine() override;
    void waitForEnter() override;
    // Flushes what was written; throws FileError when it could not be.
    void finish();

private:
    void emit(std::string_view text);

    std::FILE* out_;
    std::FILE* in_;
    bool interactive_;
    bool quiet_;
    // Quiet: the line written so far, held until its end decides whether it
    // is shown; and whether the last line ended was shown.
    std::string line_;
    bool lastLineShown_ = false;
};

// True when both streams are terminals: only then is the user there to press
// Enter or to answer a question.
bool BothTerminals(std::FILE* in, std::FILE* out);

}  // namespace ovw
