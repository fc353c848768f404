#pragma once
// Code pages of the organiser's texts. The DOS editions store texts in the
// DOS code page of the machine they ran on, the Windows edition in
// Windows-1252; iCalendar and the terminal want UTF-8. Every one of these
// code pages has one byte per character, so a translation is a table of 256
// entries, built once through iconv and then applied without it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace ovw {

// The DOS code pages a source can be written in, by their numbers.
enum class DosCodePage { Cp437 = 437, Cp850 = 850, Cp852 = 852, Cp860 = 860, Cp863 = 863, Cp865 = 865 };

std::span<const DosCodePage> DosCodePages();
// "437", "850", ...; none for any other text.
std::optional<DosCodePage> ParseDosCodePage(std::string_view number);
// "437, 850, 852, 860, 863 or 865", for messages.
std::string DosCodePageList();

// Text of a single-byte code page as UTF-8.
class Utf8Translation {
public:
    explicit Utf8Translation(std::array<std::string, 256> chars) : chars_(std::move(chars)) {}
    // What one byte becomes; empty when the code page has no character there.
    std::string_view of(std::uint8_t byte) const { return chars_[byte]; }
    // The whole text; a byte without a character becomes U+FFFD.
    std::string operator()(std::string_view text) const;

private:
    std::array<std::string, 256> chars_;
};

// Text of one single-byte code page in another, byte for byte; a character
// the target lacks becomes "?".
class ByteTranslation {
public:
    explicit ByteTranslation(const std::array<std::uint8_t, 256>& bytes) : bytes_(bytes) {}
    std::uint8_t of(std::uint8_t byte) const { return bytes_[byte]; }
    std::string operator()(std::string_view text) const;
    // In place; the length stays the same.
    void apply(std::span<std::uint8_t> text) const;

private:
    std::array<std::uint8_t, 256> bytes_;
};

// Each is none when the system's iconv lacks the code page.
std::optional<Utf8Translation> DosToUtf8(DosCodePage page);
std::optional<Utf8Translation> Windows1252ToUtf8();
std::optional<ByteTranslation> DosToWindows1252(DosCodePage page);

}  // namespace ovw
