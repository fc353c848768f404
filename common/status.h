#pragma once
// Status lines of a run. Every line goes through a StatusSink, which the
// terminal, the status window and the tests implement.

#include <string>
#include <string_view>

namespace ovw {

class StatusSink {
public:
    virtual ~StatusSink() = default;
    virtual void write(std::string_view text) = 0;  // no line end
    virtual void endLine() = 0;
    // Shows what was written so far and returns once the user pressed Enter.
    virtual void waitForEnter() = 0;
};

constexpr std::string_view StatusPrefix = "OVWCnvt 1.00";

// StatusPrefix + message (which begins with ": ") + line end.
void StatusLine(StatusSink& sink, std::string_view message);
// "  *** Warning: " + text + line end.
void WarningLine(StatusSink& sink, std::string_view text);
// "  *** ERROR! - " + text, a line end and an empty line.
void ShowError(StatusSink& sink, std::string_view text);
// Writes the prompt without a line end and waits for Enter.
void WaitForEnter(StatusSink& sink, std::string_view prompt);
// "Press any key to continue..." padded with blanks to 79 characters.
std::string ReaderWaitPrompt();

}  // namespace ovw
