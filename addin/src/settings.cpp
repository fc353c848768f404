/*
 * Reads and writes the add-in's settings through the profile store, and turns the current moment
 * into the dated line that is posted to a card. BuildPostedText calls FormatShortDate, which takes
 * the user's format from the profile and the date from Now, and leaves the substitution to
 * ApplyShortDateFormat. A fixed moment in the environment replaces the clock for everything that
 * goes through Now.
 */
#include "addin/src/settings.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/time.h>

#include "addin/src/texts.h"
#include "platform/profile/profile_store.h"

namespace ovw::addin {

std::string ReadSetting(std::string_view key, std::size_t maxLength) {
    return profile::GetPrivateProfileString(kMacroSection, key, "", maxLength, kSettingsFile);
}

int ReadSettingInt(std::string_view key) { return profile::GetPrivateProfileInt(kMacroSection, key, 0, kSettingsFile); }

bool WriteSetting(std::string_view key, std::string_view value) {
    return profile::WritePrivateProfileString(kMacroSection, key, value, kSettingsFile);
}

std::string ReadDefaultCardfile() {
    return profile::GetPrivateProfileString(kCardfileSection, "default_cardfile", "", kCardfileDialogLength,
                                            kSettingsFile);
}

namespace {

bool ParseFixedNow(const char* text, SystemTime& t) {
    SystemTime parsed;
    int consumed = 0;
    // %n stores where the date ended and is not counted in the result, so 3 means a complete date.
    // A date alone leaves the time at midnight.
    if (std::sscanf(text, "%4d-%2d-%2d%n", &parsed.year, &parsed.month, &parsed.day, &consumed) != 3) return false;
    const char* rest = text + consumed;
    if (*rest != '\0' &&
        std::sscanf(rest, " %2d:%2d:%2d.%2d", &parsed.hour, &parsed.minute, &parsed.second, &parsed.hundredths) != 4)
        return false;
    // Assigned only after both parts have parsed, so a malformed time leaves t untouched and Now
    // falls back to the clock.
    t = parsed;
    return true;
}

// Overwrites the first occurrence of pattern with digits (same length).
bool OverwriteFirst(std::string& text, std::string_view pattern, std::string_view digits) {
    const std::size_t at = text.find(pattern);
    if (at == std::string::npos) return false;
    text.replace(at, pattern.size(), digits);
    return true;
}

std::string TwoDigits(int value) {
    char buffer[3] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10), 0};
    return buffer;
}

// "mm" gives two digits; a single "m" gives one digit, or two that push the
// rest of the text one place to the right.
void ApplyMonthOrDay(std::string& text, char letter, int value) {
    const std::string pair(2, letter);
    if (OverwriteFirst(text, pair, TwoDigits(value))) return;
    const std::size_t at = text.find(letter);
    if (at == std::string::npos) return;
    text.replace(at, 1, value < 10 ? std::string(1, static_cast<char>('0' + value)) : TwoDigits(value));
}

}  // namespace

SystemTime Now() {
    SystemTime t;
    if (const char* fixed = std::getenv("OVW_NOW"); fixed && ParseFixedNow(fixed, t)) return t;
    timeval tv {};
    ::gettimeofday(&tv, nullptr);
    std::tm local {};
    ::localtime_r(&tv.tv_sec, &local);
    // tm_year counts from 1900 and tm_mon from 0.
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    // Microseconds to hundredths, 0 to 99: 987654 gives 98.
    t.hundredths = static_cast<int>(tv.tv_usec / 10000);
    return t;
}

// Lower-cases the format, then replaces the year, month and day letters in place. For 5 March
// 2024, "M/d/yy" becomes "m/d/yy", "m/d/24", "3/d/24" and finally "3/5/24".
std::string ApplyShortDateFormat(std::string_view format, int year, int month, int day) {
    std::string text(format);
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    char yyyy[12];
    std::snprintf(yyyy, sizeof yyyy, "%04d", year % 10000);
    // The longer pattern goes first, because "yy" would also match the start of "yyyy" and leave
    // two letters behind.
    if (!OverwriteFirst(text, "yyyy", yyyy)) OverwriteFirst(text, "yy", TwoDigits(year % 100));
    ApplyMonthOrDay(text, 'm', month);
    ApplyMonthOrDay(text, 'd', day);
    return text.substr(0, 12);
}

char* FormatShortDate(char* dest) {
    const std::string format = profile::GetProfileString("intl", "sShortDate", "M/d/yy", kShortDateLength);
    const SystemTime today = Now();
    CopyText(dest, 13, ApplyShortDateFormat(format, today.year, today.month, today.day));
    return dest;
}

std::string BuildPostedText(std::string_view label, std::string_view document, std::string_view comment) {
    char date[13];
    FormatShortDate(date);
    // With label "A", document "b.doc" and comment "ok" the result is "[A]: 3/5/24, b.doc, ok". An
    // empty comment leaves the last comma and blank in place.
    std::string text = "[";
    text.append(label).append("]: ").append(date).append(", ").append(document).append(", ").append(comment);
    return text;
}

Origin CenteredOrigin(std::int32_t screenWidth, std::int32_t screenHeight, std::int32_t windowWidth,
                      std::int32_t windowHeight) {
    // Division truncates toward zero: a 700 wide window on a 640 wide screen starts at -30.
    return {(screenWidth - windowWidth) / 2, (screenHeight - windowHeight) / 2};
}

}  // namespace ovw::addin
