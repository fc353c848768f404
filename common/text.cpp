/*
 * Pads, trims, compares and splits text byte by byte, without regard to the locale.
 */
#include "common/text.h"

namespace ovw {

// 42 in width 5 gets three blanks in front; a minus sign takes up one place of the width.
std::string RightAligned(long value, int width) {
    std::string digits = std::to_string(value);
    if (digits.size() < static_cast<std::size_t>(width)) digits.insert(0, width - digits.size(), ' ');
    return digits;
}

std::string PadRight(std::string_view text, char fill, std::size_t width) {
    std::string out(text);
    if (out.size() < width) out.append(width - out.size(), fill);
    return out;
}

std::string PadBlanks(std::string_view text, std::size_t width) { return PadRight(text, ' ', width); }

std::string TrimBlanks(std::string_view text) {
    // The cast keeps bytes from 128 up from counting as negative, which would trim accented
    // letters.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t end = text.size();
    while (end > 0 && blank(text[end - 1])) --end;
    // Stops at end, so a text of blanks alone gives an empty string.
    std::size_t start = 0;
    while (start < end && blank(text[start])) ++start;
    return std::string(text.substr(start, end - start));
}

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    // The length is checked first because substr would shorten silently; an empty prefix matches
    // every text.
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// "C:\CAL\JOB.V1.DAT" gives "C:\CAL\", "JOB" and ".V1.DAT". The dot is sought after the directory,
// so dots in folder names do not count.
NameParts SplitName(std::string_view path) {
    NameParts parts;
    std::size_t cut = path.find_last_of("/\\:");
    std::size_t nameStart = cut == std::string_view::npos ? 0 : cut + 1;
    parts.directory = std::string(path.substr(0, nameStart));
    std::string_view rest = path.substr(nameStart);
    std::size_t dot = rest.find('.');
    parts.name = std::string(rest.substr(0, dot));
    if (dot != std::string_view::npos) parts.extension = std::string(rest.substr(dot));
    return parts;
}

}  // namespace ovw
