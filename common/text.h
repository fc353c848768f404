#pragma once
// Text helpers shared by every layer: padding and trimming as the DOS
// programs did it, right-aligned numbers, file name parts and the one
// comparison that ignores the case of ASCII letters.

#include <string>
#include <string_view>

namespace ovw {

// An integer right-aligned in a field of the given width (wider numbers keep
// all their digits).
std::string RightAligned(long value, int width);

std::string PadRight(std::string_view text, char fill, std::size_t width);
std::string PadBlanks(std::string_view text, std::size_t width);
// Without the leading and trailing bytes up to 32 (blanks and control bytes).
std::string TrimBlanks(std::string_view text);

// Equal but for the case of ASCII letters; other bytes must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// A file name split into directory (up to and including the last "/", "\"
// or ":"), file name (up to the first "." after the directory) and extension
// (from that "." on).
struct NameParts {
    std::string directory;
    std::string name;
    std::string extension;
};
NameParts SplitName(std::string_view path);

}  // namespace ovw
