/*
 * Writes the status, warning and error lines of a run to a StatusSink, and holds the text,
 * byte-search and file-name helpers that go with them; none keeps state between calls. LocateFile
 * draws on several of the others: it tries the name as given, then takes it apart with SplitName,
 * shortens it and passes it to SearchList for one list of directories after another, stopping at
 * the first ordinary file.
 */
#include "converter/ui/status/status.h"

#include <cstdlib>
#include <sys/stat.h>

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

// A minus sign takes up a place like a digit: -5 in a width of 4 gets two blanks before it.
std::string RightAligned(long value, int width) {
    std::string digits = std::to_string(value);
    if (digits.size() < static_cast<std::size_t>(width)) digits.insert(0, width - digits.size(), ' ');
    return digits;
}

std::string PadRight(std::string_view text, char fill, std::size_t width) {
    std::string out(text);
    // Longer text comes back uncut. The test also keeps the unsigned subtraction from wrapping
    // round.
    if (out.size() < width) out.append(width - out.size(), fill);
    return out;
}

std::string PadBlanks(std::string_view text, std::size_t width) { return PadRight(text, ' ', width); }

std::string TrimBlanks(std::string_view text) {
    // Control characters count as blanks too. Without the cast, bytes from 128 up would be
    // negative where char is signed, and accented letters of DOS texts would be trimmed away.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t end = text.size();
    while (end > 0 && blank(text[end - 1])) --end;
    std::size_t start = 0;
    while (start < end && blank(text[start])) ++start;
    return std::string(text.substr(start, end - start));
}

std::uint16_t SearchBuffer(std::span<const std::uint8_t> buffer, std::span<const std::uint8_t> pattern) {
    if (pattern.empty() || pattern.size() > buffer.size()) return kNotFound;
    // Offset 65535 is not tried, as it could not be told from kNotFound; the last match that can
    // be reported starts at 65534.
    for (std::size_t at = 0; at + pattern.size() <= buffer.size() && at < kNotFound; ++at) {
        bool same = true;
        for (std::size_t k = 0; k < pattern.size() && same; ++k) same = buffer[at + k] == pattern[k];
        if (same) return static_cast<std::uint16_t>(at);
    }
    return kNotFound;
}

NameParts SplitName(std::string_view path) {
    NameParts parts;
    std::size_t cut = path.find_last_of("/\\:");
    std::size_t nameStart = cut == std::string_view::npos ? 0 : cut + 1;
    parts.directory = std::string(path.substr(0, nameStart));
    std::string_view rest = path.substr(nameStart);
    // The first dot counts, not the last: "C:\DATA\A.B.C" gives "C:\DATA\", "A" and ".B.C".
    std::size_t dot = rest.find('.');
    parts.name = std::string(rest.substr(0, dot));
    if (dot != std::string_view::npos) parts.extension = std::string(rest.substr(dot));
    return parts;
}

namespace {

// stat follows symbolic links, so a link to an ordinary file counts as one; a directory, or a path
// that stat fails on, does not.
bool OrdinaryFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Join(const std::string& dir, const std::string& shortName) {
    if (dir.empty()) return shortName;
    char last = dir.back();
    if (last == '/' || last == '\\' || last == ':') return dir + shortName;
    return dir + "/" + shortName;
}

// The short name itself first, then each directory of the ';'-separated list.
std::optional<std::string> SearchList(const std::string& shortName, const std::string& list) {
    if (OrdinaryFile(shortName)) return shortName;
    std::size_t start = 0;
    // With "a;b" the passes start at 0 and 2, and the next start, 4, is past the size of 3 and
    // ends the loop. Empty entries are skipped.
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = Join(dir, shortName);
            if (OrdinaryFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> LocateFile(const std::string& fileName) {
    // The name the user chose wins: searching elsewhere first could convert
    // a different file that happens to have the same name.
    if (OrdinaryFile(fileName)) return fileName;
    NameParts parts = SplitName(fileName);
    // The dot is one of the extension's four characters: "CALENDAR1.DATA" becomes "CALENDAR.DAT".
    std::string shortName = parts.name.substr(0, 8) + parts.extension.substr(0, 4);
    // A path that ends in a separator leaves no name to look for.
    if (shortName.empty()) return std::nullopt;
    std::string directory = parts.directory;
    if (auto found = SearchList(shortName, directory)) return found;
    if (auto found = SearchList(shortName, ".")) return found;
    const char* path = std::getenv("PATH");
    std::string pathList = path ? std::string(path).substr(0, 255) : std::string();
    // PATH separates its directories with ':' here.
    for (char& c : pathList)
        if (c == ':') c = ';';
    return SearchList(shortName, pathList);
}

}  // namespace ovw
