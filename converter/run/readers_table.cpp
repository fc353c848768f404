// Which reader serves which DOS edition.
#include <stdexcept>
#include <string>

#include "converter/readers/classic/classic_reader.h"
#include "converter/readers/plus/plus_reader.h"
#include "converter/readers/v2/v2_reader.h"
#include "converter/run/conversion_run.h"

namespace ovw {

// Ovw and OvwToDo leave the switch and end in the exception, so a caller must not ask for their
// reader. The switch has no default case, which lets a compiler warn about an edition added
// without one.
ReaderFunction ReaderFor(Edition edition) {
    switch (edition) {
    case Edition::Classic: return &ReadClassicCalendar;
    case Edition::Plus: return &ReadPlusCalendar;
    case Edition::V2: return &ReadV2Calendar;
    case Edition::Ovw:
    case Edition::OvwToDo: break;
    }
    throw std::invalid_argument("no conversion reads " + std::string(NamesOf(edition).words));
}

}  // namespace ovw
