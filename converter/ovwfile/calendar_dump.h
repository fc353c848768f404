#pragma once
// Shows a calendar or to-do file as readable text and checks its structure.

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

namespace ovw {

// Writes the readable form to out. Returns an empty text when the file is
// consistent, else a description of the first inconsistency found.
std::string DumpCalendarFile(std::span<const std::uint8_t> file, std::ostream& out);

}  // namespace ovw
