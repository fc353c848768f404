/*
 * Finds the existing file meant by a name whose last component may differ in ASCII case.
 * SearchFile tries the name as given, then a shortened form in the name's own directory, the
 * current directory and those of PATH. One match or several rival matches end the search; only an
 * empty result lets it go on. The FolderListings object passed along remembers each folder it has
 * read, so repeated lookups do not read the folder again.
 */
#include "converter/support/locate_file.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

#include "common/text.h"

namespace ovw {

namespace {

bool OrdinaryFile(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to an ordinary file is accepted.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Ambiguity settles a search too; going on could pick a file elsewhere while the nearer candidates
// remain undecided.
bool Settled(const LocatedFile& found) { return found.path || !found.ambiguous.empty(); }

// The key of a name in a listing: EqualNoCase folds ASCII letters only, and
// so does this.
std::string FoldedCase(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

struct CloseFolder {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

// A multimap, because names that differ only in case share one folded key. A folder that cannot be
// opened gives an empty listing, the same as one without a match.
std::multimap<std::string, std::string> ListFolder(const std::string& folder) {
    std::multimap<std::string, std::string> names;
    std::unique_ptr<DIR, CloseFolder> listing(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!listing) return names;
    while (const dirent* entry = ::readdir(listing.get())) names.emplace(FoldedCase(entry->d_name), entry->d_name);
    return names;
}

LocatedFile MatchFileName(const std::string& path, FolderListings& listings) {
    // An exact name wins over its case variants and needs no listing.
    if (OrdinaryFile(path)) return {path, {}};
    // Only the last component is matched ignoring case; "/" is the one
    // separator the system itself knows.
    const std::size_t slash = path.rfind('/');
    // The folder keeps its slash, so folder plus name is the path again: "a/b.txt" splits into
    // "a/" and "b.txt". Without a slash the folder is empty, which ListFolder reads as the current
    // directory.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = path.substr(folder.size());
    if (name.empty()) return {};
    std::vector<std::string> matches = listings.sameNameIgnoringCase(folder, name);
    if (matches.size() == 1) return {std::move(matches.front()), {}};
    if (matches.size() > 1) return {std::nullopt, std::move(matches)};
    return {};
}

std::string Join(const std::string& dir, const std::string& shortName) {
    if (dir.empty()) return shortName;
    char last = dir.back();
    if (last == '/' || last == '\\' || last == ':') return dir + shortName;
    return dir + "/" + shortName;
}

// The short name itself first, then each directory of the ';'-separated list.
LocatedFile SearchList(const std::string& shortName, const std::string& list, FolderListings& listings) {
    LocatedFile found = MatchFileName(shortName, listings);
    if (Settled(found)) return found;
    std::size_t start = 0;
    // An empty piece, as between two semicolons, is skipped. After the last piece start becomes
    // size + 1, which ends the loop.
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(start, end - start);
        if (!dir.empty()) {
            found = MatchFileName(Join(dir, shortName), listings);
            if (Settled(found)) return found;
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

std::vector<std::string> FolderListings::sameNameIgnoringCase(const std::string& folder, const std::string& name) {
    auto listed = folders_.find(folder);
    // The listing is kept for the life of this object, even when empty, so a file created later
    // goes unnoticed until a new object is used. A file deleted since is still dropped by the
    // check below.
    if (listed == folders_.end()) listed = folders_.emplace(folder, ListFolder(folder)).first;
    std::vector<std::string> matches;
    auto [begin, end] = listed->second.equal_range(FoldedCase(name));
    // Whether each is a file is asked now, not when the folder was listed.
    for (auto it = begin; it != end; ++it)
        if (std::string candidate = folder + it->second; OrdinaryFile(candidate)) matches.push_back(candidate);
    // readdir promises no order; sorting makes the candidates in a message come out the same each
    // time.
    std::sort(matches.begin(), matches.end());
    return matches;
}

LocatedFile MatchFileName(const std::string& path) {
    FolderListings listings;
    return MatchFileName(path, listings);
}

LocatedFile SearchFile(const std::string& fileName, FolderListings& listings) {
    // The name the user chose wins: searching elsewhere first could convert
    // a different file that happens to have the same name.
    LocatedFile found = MatchFileName(fileName, listings);
    if (Settled(found)) return found;
    NameParts parts = SplitName(fileName);
    // Cuts the name to eight characters and the extension to four, so a name part CALENDAR95 is
    // looked for as CALENDAR.
    std::string shortName = parts.name.substr(0, 8) + parts.extension.substr(0, 4);
    if (shortName.empty()) return {};
    std::string directory = parts.directory;
    if (found = SearchList(shortName, directory, listings); Settled(found)) return found;
    if (found = SearchList(shortName, ".", listings); Settled(found)) return found;
    const char* path = std::getenv("PATH");
    // Only the first 255 characters of PATH are used. When it is unset the list is empty, and
    // SearchList tries just the bare short name.
    std::string pathList = path ? std::string(path).substr(0, 255) : std::string();
    // PATH separates its directories with ':' here.
    for (char& c : pathList)
        if (c == ':') c = ';';
    return SearchList(shortName, pathList, listings);
}

LocatedFile SearchFile(const std::string& fileName) {
    FolderListings listings;
    return SearchFile(fileName, listings);
}

// None stands for both not found and ambiguous here; callers that must tell them apart need
// SearchFile.
std::optional<std::string> LocateFile(const std::string& fileName) { return SearchFile(fileName).path; }

std::string AmbiguousNameText(const std::string& name, const std::vector<std::string>& candidates) {
    std::string list;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // Two candidates read "a and b", three "a, b and c".
        if (i > 0) list += i + 1 == candidates.size() ? " and " : ", ";
        list += candidates[i];
    }
    return name + " is Ambiguous: " + list + " Match it Ignoring Case";
}

}  // namespace ovw
