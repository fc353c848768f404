#pragma once
// Texts of a source turned into the UTF-8 of iCalendar: the source's code
// page decoded, and line ends and control characters made into what a TEXT
// value may hold.

#include <optional>
#include <string>
#include <string_view>

#include "converter/export/export_run.h"
#include "converter/support/codepage.h"

namespace ovw {

class TextToUtf8 {
public:
    // `codePage` is one of the DOS code pages or kWindows1252. Throws
    // std::invalid_argument when this system cannot translate it.
    explicit TextToUtf8(int codePage);

    // The text in UTF-8 with trailing blanks removed; a byte the code page
    // lacks becomes U+FFFD. Line ends (CR LF, CR or LF) become LF; other
    // control characters become blanks.
    std::string convert(std::string_view bytes) const;

private:
    std::optional<Utf8Translation> translation_;
};

}  // namespace ovw
