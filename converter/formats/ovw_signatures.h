#pragma once
// The signatures the Windows edition's calendar and to-do files start
// with: all that tells them from any other file. The rest of their layout
// is in converter/ovwfile.

#include <string_view>

namespace ovw {

constexpr std::string_view kCalendarSignature = "YWYCALE30";
constexpr std::string_view kToDoSignature = "YWYTASK30";

}  // namespace ovw
