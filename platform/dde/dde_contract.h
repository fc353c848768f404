#pragma once
// The cardfile conversation on the bus, as both its client (the add-in) and
// the substitute cardfile server take it: names, acknowledgement words and the
// longest text either side accepts.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ovw::dde {

// DDE service S is the bus name kBusNamePrefix + S, at this object and interface.
inline constexpr std::string_view kBusNamePrefix = "dde.";
inline constexpr const char* kObjectPath = "/dde";
inline constexpr const char* kInterface = "dde.Server";

inline constexpr const char* kErrorNoConversation = "dde.Error.NoConversation";
inline constexpr const char* kErrorNoData = "dde.Error.NoData";

inline constexpr std::uint16_t kCfText = 1;
// The low 16 bits of a result word: positive acknowledgement or negative.
inline constexpr std::uint16_t kAckPositive = 0x8000;
inline constexpr std::uint16_t kAckNegative = 0x0000;

// Longest topic, item, command or poked text a server takes (64 KiB): twice
// the longest reply the add-in reads (its 32 KB reply buffer), far above
// anything it sends. Longer ones are refused, so that one client cannot make
// every later transaction slow.
inline constexpr std::size_t kMaxTextBytes = 64 * 1024;

}  // namespace ovw::dde
