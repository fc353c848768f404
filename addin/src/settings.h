#pragma once
// The add-in's settings in ORVELLA.INI, the user's short date format from
// WIN.INI, the clock, and the placing of dialogs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ovw::addin {

inline constexpr std::string_view kSettingsFile = "ORVELLA.INI";
inline constexpr std::string_view kMacroSection = "Macro";
inline constexpr std::string_view kCardfileSection = "Cardfile";

// Lengths read (the working texts are one byte longer).
inline constexpr std::size_t kCardfileMacroLength = 79;
inline constexpr std::size_t kCardfileDialogLength = 143;
inline constexpr std::size_t kIndexLength = 53;
inline constexpr std::size_t kCommentLength = 1023;
inline constexpr std::size_t kShortDateLength = 10;

// [Macro] key, at most maxLength characters, "" when missing.
std::string ReadSetting(std::string_view key, std::size_t maxLength);
// [Macro] key as an integer, 0 when missing.
int ReadSettingInt(std::string_view key);
bool WriteSetting(std::string_view key, std::string_view value);
// [Cardfile] default_cardfile, which belongs to the cardfile application.
std::string ReadDefaultCardfile();

struct SystemTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, hundredths = 0;
};

// The system date and time, or the fixed moment of $OVW_NOW
// ("yyyy-mm-dd" or "yyyy-mm-dd hh:mm:ss.cc"), which tests and demonstrations use.
SystemTime Now();

// The date in a short date format such as "M/d/yy" (see FormatShortDate).
std::string ApplyShortDateFormat(std::string_view format, int year, int month, int day);

// Writes today's date in the user's short date format (at most 12 characters)
// and returns dest, which must hold 13 bytes.
char* FormatShortDate(char* dest);

// The text posted to a card.
std::string BuildPostedText(std::string_view label, std::string_view document, std::string_view comment);

struct Origin {
    std::int32_t left, top;
};
// Top-left corner that centres a window on the screen; negative when the
// window is larger than the screen.
Origin CenteredOrigin(std::int32_t screenWidth, std::int32_t screenHeight, std::int32_t windowWidth,
                      std::int32_t windowHeight);

}  // namespace ovw::addin
