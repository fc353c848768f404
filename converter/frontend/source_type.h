#pragma once
// Which DOS edition wrote a source calendar, told from its first bytes, so
// that the conversion type can be left out or a wrong one caught before a
// reader reads the file as something it is not.

#include <optional>
#include <string>

#include "converter/run/conversion_run.h"

namespace ovw {

// The edition the file's content shows, or none when it shows none of
// them (an empty or damaged file). Throws FileError when it cannot be read.
std::optional<ConversionType> DetectSourceType(const std::string& path);

// "an OV Classic calendar", "an OV+ calendar", "an OV 2.0 table".
std::string_view SourceTypeWords(ConversionType type);

}  // namespace ovw
