/*
 * Turns names, types and paths into text that fits a header or a log line. ContentDisposition and
 * the log's Escaped both walk their input byte by byte and share AppendPercent, but each has its
 * own set of bytes that may stand as they are. Nothing is kept between calls.
 */
#include "converter/web/server/answer_text.h"

#include <cstdio>

namespace ovw::web {
namespace {

// The longest method and path the log shows.
constexpr std::size_t kMostLoggedMethod = 16;
constexpr std::size_t kMostLoggedPath = 200;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The byte must be unsigned, or a value from 0x80 up could index before the table. 0xE9 gives 'E'
// from its high half and '9' from its low half: "%E9".
void AppendPercent(std::string& out, unsigned char byte) {
    out += '%';
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

// RFC 5987's attr-char: what stands for itself in an extended value.
bool IsAttrChar(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    constexpr std::string_view kMarks = "!#$&+-.^_`|~";
    return kMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

// `most` counts bytes of the input, so the result can be about three times as long; a text of
// exactly `most` bytes gets no "...". A space is escaped because spaces separate the fields of the
// line, and '%' so that an escape cannot be confused with the same characters in the input. Empty
// text becomes "-" to keep the field count.
std::string Escaped(std::string_view text, std::size_t most) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == most) {
            out += "...";
            break;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c > 0x20 && c < 0x7F && c != '%') out += static_cast<char>(c);
        else AppendPercent(out, c);
    }
    return out.empty() ? "-" : out;
}

}  // namespace

// Builds both forms in one pass. "a/é.ics" loses its folder, then the two bytes C3 A9 give one '_'
// in the plain form and "%C3%A9" in the extended one.
std::string ContentDisposition(std::string_view fileName) {
    if (const std::size_t slash = fileName.rfind('/'); slash != std::string_view::npos)
        fileName.remove_prefix(slash + 1);
    std::string ascii, extended;
    for (std::size_t i = 0; i < fileName.size(); ++i) {
        const auto c = static_cast<unsigned char>(fileName[i]);
        // One '_' for each character of a multi-byte one: its lead byte.
        if (c >= 0x80) {
            // Bytes of the form 10xxxxxx continue a character already counted, so they add nothing
            // here.
            if ((c & 0xC0) != 0x80) ascii += '_';
        } else if (c < 0x20 || c == 0x7F || c == '"' || c == '\\' || c == '%') {
            ascii += '_';
        } else {
            ascii += static_cast<char>(c);
        }
        if (IsAttrChar(c)) extended += static_cast<char>(c);
        else AppendPercent(extended, c);
    }
    // Reached for an empty name, one that ends in '/', or one of continuation bytes alone; both
    // forms change together so that they agree.
    if (ascii.empty()) ascii = extended = "download";
    return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + extended;
}

// A type that already has a parameter passes unchanged, so no second charset is added.
// "text/calendar" gains one, "application/zip" does not.
std::string SentContentType(std::string_view contentType) {
    const std::string type(contentType);
    if (type.find(';') != std::string::npos) return type;
    if (type == "application/json" || type.rfind("text/", 0) == 0) return type + "; charset=utf-8";
    return type.empty() ? "application/octet-stream" : type;
}

std::string RequestLogLine(std::string_view method, std::string_view path, int status, std::uint64_t bytes,
                           std::chrono::milliseconds time) {
    return Escaped(method, kMostLoggedMethod) + " " + Escaped(path, kMostLoggedPath) + " " +
           (status > 0 ? std::to_string(status) : "-") + " " + std::to_string(bytes) + " " +
           std::to_string(time.count()) + "ms";
}

}  // namespace ovw::web
