// Which reader serves which conversion type.
#include <stdexcept>
#include <string>

#include "converter/readers/classic/classic_reader.h"
#include "converter/readers/plus/plus_reader.h"
#include "converter/readers/v2/v2_reader.h"
#include "converter/run/conversion_run.h"

namespace ovw {

ReaderFunction ReaderFor(ConversionType type) {
    switch (type) {
    case ConversionType::Classic: return &ReadClassicCalendar;
    case ConversionType::Plus: return &ReadPlusCalendar;
    case ConversionType::V2: return &ReadV2Calendar;
    }
    throw std::invalid_argument("no reader for conversion type " + std::to_string(static_cast<int>(type)));
}

std::string_view ConversionTypeName(ConversionType type) {
    switch (type) {
    case ConversionType::Classic: return "OV Classic Calendar to OVW Calendar";
    case ConversionType::Plus: return "OV+ Calendar to OVW Calendar";
    case ConversionType::V2: return "OV 2.0 Calendar/ToDo to OVW Calendar";
    }
    return {};
}

}  // namespace ovw
