#pragma once
// Status lines of a conversion run and the small helpers the readers and the
// writer share. Every line goes through a StatusSink, which the terminal, the
// status window and the tests implement.

#include <cstdint>
#include <optional>
#include <span>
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

// An integer right-aligned in a field of the given width (wider numbers keep
// all their digits).
std::string RightAligned(long value, int width);

std::string PadRight(std::string_view text, char fill, std::size_t width);
std::string PadBlanks(std::string_view text, std::size_t width);
std::string TrimBlanks(std::string_view text);
constexpr std::uint16_t kNotFound = 0xFFFF;
std::uint16_t SearchBuffer(std::span<const std::uint8_t> buffer, std::span<const std::uint8_t> pattern);

// A file name split into directory (up to and including the last "/", "\"
// or ":"), file name (up to the first "." after the directory) and extension
// (from that "." on).
struct NameParts {
    std::string directory;
    std::string name;
    std::string extension;
};
NameParts SplitName(std::string_view path);

// Looks for a source file: the name as given first, then its file name
// (cut to 8 characters) and extension (cut to 4) in the given directory,
// the current directory and the directories of PATH.
std::optional<std::string> LocateFile(const std::string& fileName);

}  // namespace ovw
