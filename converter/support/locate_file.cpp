#include "converter/support/locate_file.h"

#include <cstdlib>
#include <sys/stat.h>

#include "common/text.h"

namespace ovw {

namespace {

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
    std::string shortName = parts.name.substr(0, 8) + parts.extension.substr(0, 4);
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
