#pragma once
// Which DOS edition wrote a source calendar, told from its first bytes, so
// that the conversion type can be left out or a wrong one caught before a
// reader reads the file as something it is not.

#include <optional>
#include <string>
#include <string_view>

#include "converter/export/export_run.h"
#include "converter/run/conversion_run.h"

namespace ovw {

// The edition the file's content shows, or none when it shows none of
// them (an empty or damaged file). Throws FileError when it cannot be read.
std::optional<ConversionType> DetectSourceType(const std::string& path);

// "an OV Classic calendar", "an OV+ calendar", "an OV 2.0 table".
std::string_view SourceTypeWords(ConversionType type);

// The export type that reads the same DOS edition as a conversion type.
ExportType ExportTypeOf(ConversionType type);

// A source whose content contradicts the type chosen for it. Both front
// ends show `message` as it is and add how to choose `instead` in their
// own terms (an option value, an entry of the window's list).
struct SourceTypeConflict {
    // Names the source and what it is: "CAL.APP looks like an OV+ calendar,
    // not an OV Classic calendar", "T.OVW is a calendar or to-do file of the
    // Windows edition", "CAL.APP has neither the calendar signature
    // YWYCALE30 nor the to-do signature YWYTASK30".
    std::string message;
    // The type that reads the source; none when it is no file of the
    // Windows edition and its DOS edition cannot be told either.
    std::optional<ExportType> instead;
    // The --type value(s) the command line names instead: "plus", "ovw",
    // or "classic, plus or v2" for a source that is no file of the Windows
    // edition.
    std::string_view typeOption;
};

// Checks the type chosen for an existing source against its content, for a
// conversion as the export type of its edition (ExportTypeOf). The Windows
// edition's files are told by their signature when `windowsEditionTold`
// (the export reads them; ovconv convert leaves them to its reader), the
// DOS editions by DetectSourceType: a source whose DOS edition cannot be
// told passes, and its reader reports what it finds. Throws FileError when
// the source cannot be read.
std::optional<SourceTypeConflict> CheckSourceType(ExportType chosen, const std::string& source,
                                                  bool windowsEditionTold = true);

}  // namespace ovw
