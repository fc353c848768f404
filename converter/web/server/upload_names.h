#pragma once
// The names an upload's files arrive under (a part's file name, an entry of
// a zip): a path relative to the folder the user dropped. A name is taken
// only when it cannot lead out of the request's private folder or hide
// anything in its spelling; everything else is refused with a plain reason.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ovw::web {

// What a name may hold: bytes per folder or file name (the usual limit of a
// Linux file system), bytes in all, and names in the path.
constexpr std::size_t kMostNameBytes = 255;
constexpr std::size_t kMostPathBytes = 1024;
constexpr std::size_t kMostPathDepth = 32;

// The names of the path, folders first, the file last.
using UploadPath = std::vector<std::string>;

// Why a name was refused, in words for the person who sent it.
struct NameRefusal {
    std::string reason;
};

// Reads a name as sent: a backslash separates folders as a slash does (the
// names of DOS and Windows). Refused: an empty name or an empty folder name
// (a leading slash, two slashes in a row, a trailing one), "." and "..",
// NUL and every other control character, bytes that are not UTF-8, and
// names past the limits above.
std::variant<UploadPath, NameRefusal> ReadUploadName(std::string_view sent);

// The path's names joined by '/'.
std::string JoinedPath(const UploadPath& path);

// Whether the bytes are well-formed UTF-8: shortest forms only, no
// surrogates, nothing past U+10FFFF.
bool IsUtf8(std::string_view bytes);

}  // namespace ovw::web
