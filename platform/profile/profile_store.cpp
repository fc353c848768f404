#include "platform/profile/profile_store.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

#include "common/regular_file.h"
#include "common/text.h"

namespace ovw::profile {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A profile file as its lines, without their line ends.
struct ProfileLines {
    std::vector<std::string> lines;
    std::string lineEnd = "\n";
};

// Far more than any settings file holds; a larger one is not read.
constexpr std::size_t kMaxProfileBytes = 1 << 20;

// The lines of a profile file; nullopt when it cannot be read (missing tells
// whether nothing is there at all).
std::optional<ProfileLines> ReadLines(const std::filesystem::path& path, bool* missing = nullptr) {
    if (missing) *missing = false;
    if (path.empty()) return std::nullopt;
    const files::ReadResult read = files::ReadRegularFile(path, kMaxProfileBytes);
    if (read.status != files::ReadStatus::Ok) {
        if (missing) *missing = read.status == files::ReadStatus::Missing;
        return std::nullopt;
    }
    const std::string& text = read.text;
    ProfileLines result;
    if (text.find("\r\n") != std::string::npos) result.lineEnd = "\r\n";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result.lines.push_back(std::move(line));
        start = end + 1;
    }
    return result;
}

// The section name of a "[name]" line, or nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> SplitKeyLine(std::string_view line) {
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';') return std::nullopt;
    const std::size_t eq = trimmed.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return KeyLine {Trim(trimmed.substr(0, eq)), Trim(trimmed.substr(eq + 1))};
}

// Index of the first line after the header of the first section called name.
std::optional<std::size_t> FindSection(const ProfileLines& file, std::string_view name) {
    for (std::size_t i = 0; i < file.lines.size(); ++i) {
        const auto section = SectionName(file.lines[i]);
        if (section && EqualNoCase(*section, name)) return i + 1;
    }
    return std::nullopt;
}

std::optional<std::string> LookUp(std::string_view section, std::string_view key, std::string_view fileName) {
    const auto file = ReadLines(ProfilePath(fileName));
    if (!file) return std::nullopt;
    const auto first = FindSection(*file, section);
    if (!first) return std::nullopt;
    for (std::size_t i = *first; i < file->lines.size(); ++i) {
        if (SectionName(file->lines[i])) break;
        const auto kv = SplitKeyLine(file->lines[i]);
        if (!kv || !EqualNoCase(kv->key, key)) continue;
        std::string_view value = kv->value;
        // Like the Windows reader, one pair of matching quotes around a value is dropped.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

std::string Cut(std::string_view s, std::size_t maxLength) {
    return std::string(s.substr(0, std::min(s.size(), maxLength)));
}

// Writes text beside the file path names and renames it over that file.
bool ReplaceFile(const std::filesystem::path& path, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::string error;
    return files::ReplaceFile(path, text, error);
}

// An environment variable that names an absolute directory, or "".
std::string AbsoluteDirectory(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : "";
}

// The user's home directory: $HOME, else the user database's. A relative one
// would name a directory of whoever chose the current directory.
std::filesystem::path HomeDirectory() {
    if (std::string home = AbsoluteDirectory("HOME"); !home.empty()) return home;
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
        found->pw_dir[0] != '/')
        return {};
    return found->pw_dir;
}

}  // namespace

std::filesystem::path WindowsDirectory() {
    if (std::string dir = AbsoluteDirectory("OVW_WINDIR"); !dir.empty()) return dir;
    if (std::string config = AbsoluteDirectory("XDG_CONFIG_HOME"); !config.empty())
        return std::filesystem::path(config) / "orvella";
    const std::filesystem::path home = HomeDirectory();
    return home.empty() ? home : home / ".config" / "orvella";
}

std::filesystem::path ProfilePath(std::string_view fileName) {
    if (fileName.find('/') != std::string_view::npos) return std::filesystem::path(fileName);
    const std::filesystem::path dir = WindowsDirectory();
    return dir.empty() ? dir : dir / std::filesystem::path(fileName);
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view fallback,
                                    std::size_t maxLength, std::string_view fileName) {
    const auto value = LookUp(section, key, fileName);
    return Cut(value ? std::string_view(*value) : fallback, maxLength);
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int fallback, std::string_view fileName) {
    const auto value = LookUp(section, key, fileName);
    if (!value) return fallback;
    std::string_view digits = *value;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    long long number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') break;
        number = std::min<long long>(number * 10 + (c - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (negative) number = -number;
    return static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
}

bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               std::string_view fileName) {
    // A line break in a value would end the value and start a line of its own,
    // so only the text before it is written.
    value = value.substr(0, std::min(value.size(), value.find_first_of("\r\n")));
    const std::filesystem::path path = ProfilePath(fileName);
    // Only a file that could be read whole, or none at all, is replaced: a
    // FIFO, a device or an oversized file at the name stays as it is.
    bool missing = false;
    std::optional<ProfileLines> read = ReadLines(path, &missing);
    if (!read && !missing) return false;
    ProfileLines file = read.value_or(ProfileLines {});
    const std::string keyLine = std::string(key) + "=" + std::string(value);

    if (const auto first = FindSection(file, section)) {
        std::size_t end = *first;
        bool replaced = false;
        for (; end < file.lines.size() && !SectionName(file.lines[end]); ++end) {
            const auto kv = SplitKeyLine(file.lines[end]);
            if (kv && EqualNoCase(kv->key, key)) {
                file.lines[end] = keyLine;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            // New keys go after the last non-empty line of the section.
            std::size_t at = end;
            while (at > *first && Trim(file.lines[at - 1]).empty()) --at;
            file.lines.insert(file.lines.begin() + static_cast<std::ptrdiff_t>(at), keyLine);
        }
    } else {
        if (!file.lines.empty() && !Trim(file.lines.back()).empty()) file.lines.emplace_back();
        file.lines.push_back("[" + std::string(section) + "]");
        file.lines.push_back(keyLine);
    }

    std::string text;
    for (const auto& line : file.lines) text += line + file.lineEnd;
    return ReplaceFile(path, text);
}

std::string GetProfileString(std::string_view section, std::string_view key, std::string_view fallback,
                             std::size_t maxLength) {
    return GetPrivateProfileString(section, key, fallback, maxLength, "WIN.INI");
}

}  // namespace ovw::profile
