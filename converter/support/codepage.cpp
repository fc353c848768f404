/*
 * Builds translation tables by passing the byte values 0 to 255 one at a time through iconv, then
 * translates text by table lookup alone. A descriptor lives only while its table is built, so a
 * finished table holds no iconv state. A byte without a counterpart is stored as an empty string
 * in a UTF-8 table and as "?" in a byte table. The list of DOS pages drives both the parsing of a
 * page number and the wording of messages.
 */
#include "converter/support/codepage.h"

#include <iconv.h>

namespace ovw {
namespace {

constexpr std::array<DosCodePage, 6> kDosCodePages = {DosCodePage::Cp437, DosCodePage::Cp850, DosCodePage::Cp852,
                                                      DosCodePage::Cp860, DosCodePage::Cp863, DosCodePage::Cp865};
constexpr const char* kWindows1252 = "CP1252";
constexpr const char* kUtf8 = "UTF-8";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::uint8_t kMissingCharacter = '?';
// The longest UTF-8 form of one character, with room to spare.
constexpr std::size_t kCharBuffer = 8;

// The enumerators carry the page numbers as their values, so Cp850 yields "CP850". A new
// enumerator must keep to this.
std::string IconvName(DosCodePage page) { return "CP" + std::to_string(static_cast<int>(page)); }

// One conversion descriptor, closed with its owner.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (ok()) iconv_close(cd_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    // iconv_open signals failure with the value -1 cast to iconv_t, not with null. The destructor
    // relies on this test too, since such a value must not be closed.
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // One byte of the source code page in the target; none when the target
    // has no character for it or the source has none at that byte.
    std::optional<std::string> convert(std::uint8_t byte) {
        char in = static_cast<char>(byte);
        char out[kCharBuffer];
        char* inPtr = &in;
        char* outPtr = out;
        std::size_t inLeft = 1, outLeft = sizeof out;
        std::size_t converted = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
        // iconv returns the number of irreversible conversions, or the largest size_t on an error.
        // Demanding 0 therefore rejects approximations as well as failures, and the caller puts in
        // its own replacement.
        if (converted != 0 || inLeft != 0) {
            // An irreversible or failed step; start the next byte afresh.
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            return std::nullopt;
        }
        return std::string(out, sizeof out - outLeft);
    }

private:
    iconv_t cd_;
};

std::optional<Utf8Translation> MakeUtf8Translation(const char* from) {
    IconvHandle cd(kUtf8, from);
    if (!cd.ok()) return std::nullopt;
    std::array<std::string, 256> chars;
    for (int b = 0; b < 256; ++b)
        chars[static_cast<std::size_t>(b)] = cd.convert(static_cast<std::uint8_t>(b)).value_or("");
    return Utf8Translation(std::move(chars));
}

std::optional<ByteTranslation> MakeByteTranslation(const char* from, const char* to) {
    IconvHandle cd(to, from);
    if (!cd.ok()) return std::nullopt;
    std::array<std::uint8_t, 256> bytes {};
    for (int b = 0; b < 256; ++b) {
        std::optional<std::string> c = cd.convert(static_cast<std::uint8_t>(b));
        // Only a result of exactly one byte fits the table; this keeps translated text the same
        // length.
        bytes[static_cast<std::size_t>(b)] =
            c && c->size() == 1 ? static_cast<std::uint8_t>((*c)[0]) : kMissingCharacter;
    }
    return ByteTranslation(bytes);
}

}  // namespace

std::span<const DosCodePage> DosCodePages() { return kDosCodePages; }

std::optional<DosCodePage> ParseDosCodePage(std::string_view number) {
    for (DosCodePage page : kDosCodePages)
        if (number == std::to_string(static_cast<int>(page))) return page;
    return std::nullopt;
}

std::string DosCodePageList() {
    std::string list;
    for (std::size_t i = 0; i < kDosCodePages.size(); ++i) {
        // The last entry gets " or " and the others a comma: with six pages, i = 5 takes the first
        // branch.
        if (i) list += i + 1 == kDosCodePages.size() ? " or " : ", ";
        list += std::to_string(static_cast<int>(kDosCodePages[i]));
    }
    return list;
}

std::string Utf8Translation::operator()(std::string_view text) const {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        std::string_view u = of(static_cast<std::uint8_t>(c));
        // The table keeps the gap as an empty string, so of() can report it; only here does it
        // become a visible character.
        out += u.empty() ? kReplacementCharacter : u;
    }
    return out;
}

std::string ByteTranslation::operator()(std::string_view text) const {
    std::string out(text);
    apply({reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
    return out;
}

void ByteTranslation::apply(std::span<std::uint8_t> text) const {
    // The index is a byte and the table has 256 entries, so no bounds check is needed.
    for (std::uint8_t& b : text) b = bytes_[b];
}

std::optional<Utf8Translation> DosToUtf8(DosCodePage page) { return MakeUtf8Translation(IconvName(page).c_str()); }

std::optional<Utf8Translation> Windows1252ToUtf8() { return MakeUtf8Translation(kWindows1252); }

std::optional<ByteTranslation> DosToWindows1252(DosCodePage page) {
    return MakeByteTranslation(IconvName(page).c_str(), kWindows1252);
}

}  // namespace ovw
