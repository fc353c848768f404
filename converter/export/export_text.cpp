/*
 * Trims a text, returns it at once if it is printable ASCII, and otherwise cleans its control
 * characters, decodes it and trims it again. The translation is picked once, in the constructor,
 * which throws when there is none; convert therefore dereferences it without a check.
 */
#include "converter/export/export_text.h"

#include <stdexcept>

namespace ovw {
namespace {

constexpr unsigned char kDelete = 0x7F;

// Tabs and line breaks fail this test too, so texts holding them take the path through
// CleanControls.
bool PlainAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= kDelete || static_cast<unsigned char>(c) < ' ') return false;
    return true;
}

// Line ends to LF, other control characters to blanks.
std::string CleanControls(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '\r') {
            out.push_back('\n');
            // CR LF is one line end: "a\r\nb" becomes "a\nb", while LF CR becomes two.
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out.push_back('\n');
        } else if (c < ' ' || c == kDelete) {
            out.push_back(' ');
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string_view TrimTrailing(std::string_view s) {
    std::size_t end = s.find_last_not_of(" \t\n\r");
    return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

std::optional<Utf8Translation> TranslationOf(int codePage) {
    if (codePage == kWindows1252) return Windows1252ToUtf8();
    std::optional<DosCodePage> dos = ParseDosCodePage(std::to_string(codePage));
    return dos ? DosToUtf8(*dos) : std::nullopt;
}

}  // namespace

TextToUtf8::TextToUtf8(int codePage) : translation_(TranslationOf(codePage)) {
    if (!translation_) throw std::invalid_argument("code page " + std::to_string(codePage) + " is not available");
}

std::string TextToUtf8::convert(std::string_view bytes) const {
    bytes = TrimTrailing(bytes);
    if (PlainAscii(bytes)) return std::string(bytes);
    // The code page's characters below 0x20 are control characters here.
    std::string utf8 = (*translation_)(CleanControls(bytes));
    // A control character at the end passes the first trim and then becomes a blank: "Call\x01"
    // turns into "Call " and is cut to "Call" here.
    return std::string(TrimTrailing(utf8));
}

}  // namespace ovw
