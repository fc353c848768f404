/*
 * Turns a file name as sent into a list of folder and file names, or into a reason for refusing
 * it. ReadUploadName() checks the whole text first (length, control characters, UTF-8), then
 * splits it and checks each name by itself; the first fault ends the reading. JoinedPath() goes
 * the other way, from the list to one string.
 */
#include "converter/web/server/upload_names.h"

#include <cstdint>

namespace ovw::web {
namespace {

// The bytes below the space and DEL: no file name of a dropped folder has
// them, and a newline or an escape in a name would only confuse what shows it.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::variant<UploadPath, NameRefusal> Refused(std::string reason) { return NameRefusal {std::move(reason)}; }

}  // namespace

bool IsUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code = 0;
        std::uint32_t least = 0;  // the smallest code point of that length: below it is an overlong form
        if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // i is below the size here, so the subtraction cannot wrap; a character cut off by the end
        // of the text is refused before its missing bytes are read.
        if (bytes.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // Each further byte adds six bits: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
            code = code << 6 | (next & 0x3F);
        }
        constexpr std::uint32_t kFirstSurrogate = 0xD800, kLastSurrogate = 0xDFFF, kLastCodePoint = 0x10FFFF;
        // C0 AF would decode to 0x2F, a slash, but lies below the 0x80 that two bytes must reach,
        // so a separator cannot come in a longer spelling.
        if (code < least || code > kLastCodePoint || (code >= kFirstSurrogate && code <= kLastSurrogate)) return false;
        i += length;
    }
    return true;
}

std::variant<UploadPath, NameRefusal> ReadUploadName(std::string_view sent) {
    if (sent.empty()) return Refused("a file has no name");
    if (sent.size() > kMostPathBytes)
        return Refused("a file name is longer than " + std::to_string(kMostPathBytes) + " bytes");
    for (char c : sent)
        if (IsControl(static_cast<unsigned char>(c))) return Refused("a file name holds a control character");
    if (!IsUtf8(sent)) return Refused("a file name is not UTF-8 text");

    UploadPath path;
    std::size_t start = 0;
    for (;;) {
        // "a\b/c.txt" gives "a", "b" and "c.txt". For "a/" the second search starts at the very
        // end, which substr allows, and yields the empty name refused below.
        std::size_t end = sent.find_first_of("/\\", start);
        std::string_view name =
            sent.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (name.empty()) {
            return Refused(start == 0 ? "a file name is an absolute path" : "a file name has an empty folder name");
        }
        if (name == "." || name == "..") return Refused("a file name has a \".\" or \"..\" folder");
        if (name.size() > kMostNameBytes)
            return Refused("a folder or file name is longer than " + std::to_string(kMostNameBytes) + " bytes");
        path.emplace_back(name);
        // The file's own name counts too: 31 folders and a file pass, one folder more does not.
        if (path.size() > kMostPathDepth)
            return Refused("a file lies deeper than " + std::to_string(kMostPathDepth) + " folders");
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return path;
}

// Separators come out as slashes however they were sent: "a\b" read and joined again is "a/b".
std::string JoinedPath(const UploadPath& path) {
    std::string joined;
    for (const std::string& name : path) {
        if (!joined.empty()) joined += '/';
        joined += name;
    }
    return joined;
}

}  // namespace ovw::web
