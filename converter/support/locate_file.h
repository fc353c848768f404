#pragma once
// Finding the source file a user named, as the DOS programs did, and the note
// files a 2.0 table names. Copies of DOS folders often change the case of the
// names (NOTIZ.TPN arrives as notiz.tpn), so a name that is not found exactly
// is matched ignoring case.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ovw {

// What a look-up found: the file, or no file and, when two or more files
// match the name ignoring case, those files (sorted). Such a name is
// ambiguous: none of them is taken, as either could be the one meant.
struct LocatedFile {
    std::optional<std::string> path;
    std::vector<std::string> ambiguous;
};

// The names in the folders that a series of look-ups has listed, so that a
// folder of many lower-cased note files is listed once, not once per note.
// One reader's walk owns it and drops it at the end: a folder may change
// between runs. A name found exactly never needs it.
class FolderListings {
public:
    // The ordinary files of `folder` ("" for the current one, else ending in
    // "/") whose names equal `name` but for the case of ASCII letters, each as
    // folder + its own name, sorted. A folder that cannot be listed has none.
    std::vector<std::string> sameNameIgnoringCase(const std::string& folder, const std::string& name);

private:
    // For each folder listed, its entries' names keyed by their lower case.
    std::map<std::string, std::multimap<std::string, std::string>> folders_;
};

// The ordinary file at `path`; when there is none, the one ordinary file in
// the same folder whose name equals the last component of `path` but for the
// case of ASCII letters. The folders are taken as given. The folder is listed
// only when the exact name is not there.
LocatedFile MatchFileName(const std::string& path);

// Looks for a file: the name as given first, then its file name (cut to 8
// characters) and extension (cut to 4) in the given directory, the current
// directory and the directories of PATH; at each place as MatchFileName does.
// The search ends at the first place that finds a file or is ambiguous.
LocatedFile SearchFile(const std::string& fileName, FolderListings& listings);
LocatedFile SearchFile(const std::string& fileName);

// The file SearchFile finds; none when it finds none or the name is ambiguous.
std::optional<std::string> LocateFile(const std::string& fileName);

// "NAME is Ambiguous: a and b Match it Ignoring Case" for a status line or
// message; three or more candidates read "a, b and c".
std::string AmbiguousNameText(const std::string& name, const std::vector<std::string>& candidates);

}  // namespace ovw
