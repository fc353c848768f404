#include "common/status.h"

#include "common/text.h"

namespace ovw {

void StatusLine(StatusSink& sink, std::string_view message) {
    sink.write(StatusPrefix);
    sink.write(message);
    sink.endLine();
}

void WarningLine(StatusSink& sink, std::string_view text) {
    sink.write("  *** Warning: ");
    sink.write(text);
    sink.endLine();
}

void ShowError(StatusSink& sink, std::string_view text) {
    sink.write("  *** ERROR! - ");
    sink.write(text);
    sink.endLine();
    sink.endLine();
}

void WaitForEnter(StatusSink& sink, std::string_view prompt) {
    sink.write(prompt);
    sink.waitForEnter();
}

std::string ReaderWaitPrompt() { return PadBlanks("Press any key to continue...", 79); }

}  // namespace ovw
