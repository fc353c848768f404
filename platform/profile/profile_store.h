#pragma once
// Private profile files ("INI" files) with the semantics the add-in relies on:
// sections and keys are matched without regard to case, a missing value gives
// the caller's default, values are cut to the length the caller reads, and a
// write replaces one value and keeps the rest of the file as it was.
//
// A bare file name (no '/') lives in the Windows directory: $OVW_WINDIR when
// set, else $XDG_CONFIG_HOME/orvella, else ~/.config/orvella (the home
// directory from the user database when HOME is unset). Relative values are
// passed over; with no directory at all, reads give the defaults and writes
// fail. Only regular files (or the files links name) of at most 1 MiB are
// read; anything else reads as missing and is never replaced. A write goes
// through a link to the file it names, keeping its owner and mode.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace ovw::profile {

std::filesystem::path WindowsDirectory();

// The path a profile file name stands for; empty when there is no Windows directory.
std::filesystem::path ProfilePath(std::string_view fileName);

// The value of section/key, at most maxLength characters; fallback (also cut)
// when the file, the section or the key is missing.
std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view fallback,
                                    std::size_t maxLength, std::string_view fileName);

// The value read as an integer: an optional sign and the decimal digits that
// follow it; anything after the digits is ignored and a value without digits
// reads as 0. A missing key gives fallback.
int GetPrivateProfileInt(std::string_view section, std::string_view key, int fallback, std::string_view fileName);

// Sets section/key to value, adding the section or key when missing. The file
// is written to a temporary file that is renamed over the old one, so a crash
// leaves either the old or the new settings. Returns false when the file
// cannot be written.
bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               std::string_view fileName);

// WIN.INI, the user's Windows profile.
std::string GetProfileString(std::string_view section, std::string_view key, std::string_view fallback,
                             std::size_t maxLength);

}  // namespace ovw::profile
