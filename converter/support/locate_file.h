#pragma once
// Finding the source file a user named, as the DOS programs did.

#include <optional>
#include <string>

namespace ovw {

// Looks for a source file: the name as given first, then its file name
// (cut to 8 characters) and extension (cut to 4) in the given directory,
// the current directory and the directories of PATH.
std::optional<std::string> LocateFile(const std::string& fileName);

}  // namespace ovw
