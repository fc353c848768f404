#pragma once
// Status lines on standard output; each wait for Enter reads one line from
// standard input, and the end of input counts as Enter so runs can go
// unattended.

#include <cstdio>

#include "converter/ui/status/status.h"

namespace ovw {

class TerminalSink : public StatusSink {
public:
    TerminalSink(std::FILE* out, std::FILE* in);
    void write(std::string_view text) override;
    void endLine() override;
    void waitForEnter() override;

private:
    std::FILE* out_;
    std::FILE* in_;
    bool inputIsTerminal_;
};

}  // namespace ovw
