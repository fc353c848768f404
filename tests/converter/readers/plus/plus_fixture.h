/*
 * Read encodes a described calendar to bytes, ReadBytes stores bytes as a file in the fixture's
 * temporary directory, and ReadPlusCalendar turns that file into a table. A test can therefore
 * start from a description or from bytes it has altered by hand. The reader's messages and waits
 * collect in the shared sink_, so a test that reads several times and checks them for one run must
 * replace sink_ first. When, Day and Days turn packed DateTimes into text that compares easily.
 */
#pragma once
// Builds an OV+ calendar from a description, reads it with the Plus reader
// and shows the entries as short readable lines.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "converter/readers/plus/plus_internal.h"
#include "converter/readers/plus/plus_reader.h"
#include "tests/support/capture_sink.h"
#include "tests/support/temp_dir.h"
#include "tools/plusgen/plus_file.h"

namespace ovw::test {

using samples::PlusCalendar;
using samples::PlusDate;
using samples::PlusDay;
using samples::PlusNote;
using samples::PlusRepeat;
using samples::PlusRepeatKind;
using samples::PlusTimedItem;

inline const std::string kPlusBanner = "OVWCnvt 1.00: Orvella DOS Plus to Orvella Windows Calendar Conversion Utility";
inline const std::string kPlusReading = "OVWCnvt 1.00: CALendar Appointments being read ....";
inline const std::string kPlusRepeats = "OVWCnvt 1.00: CALendar Repeats being processed ....";
inline const std::string kPlusSorting = "OVWCnvt 1.00: CALendar Appointments being sorted ....";

// "1995-03-01 09:00" for an entry's DateTime (seconds left out).
inline std::string When(std::uint32_t dateTime) {
    PackedParts p = UnpackDateTime(dateTime);
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d", p.year, p.month, p.day, p.hour, p.minute);
    return out;
}

inline std::string Day(std::uint32_t dateTime) { return When(dateTime).substr(0, 10); }

class PlusReaderTest : public ::testing::Test {
protected:
    std::string WriteBytes(const std::vector<std::uint8_t>& bytes, const std::string& name = "CAL.APP") {
        std::string path = dir_.file(name);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path goes to the reader. Binary mode keeps 0A bytes unchanged on Windows.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    TablePtr ReadBytes(const std::vector<std::uint8_t>& bytes, const char* from = "01/01/1995",
                       const char* to = "12/31/1995") {
        return ReadPlusCalendar(WriteBytes(bytes), from, to, sink_);
    }
    TablePtr Read(const PlusCalendar& calendar, const char* from = "01/01/1995", const char* to = "12/31/1995") {
        return ReadBytes(samples::EncodePlusFile(calendar), from, to);
    }
    // The dates of all entries in table order.
    static std::vector<std::string> Days(const TApptTable& t) {
        // Table entries are numbered from 1 to Count().
        std::vector<std::string> out;
        for (int i = 1; i <= t.Count(); ++i) out.push_back(Day(t.entry(i).DateTime));
        return out;
    }
    // Lines written between the reading line and the sorting line.
    std::vector<std::string> Between(const std::string& first, const std::string& last) const {
        std::vector<std::string> out;
        bool inside = false;
        for (const auto& l : sink_.lines()) {
            // Neither marker line is returned. Without the first marker the result is empty;
            // without the last it runs to the end.
            if (l == last) break;
            if (inside) out.push_back(l);
            if (l == first) inside = true;
        }
        return out;
    }

    TempDir dir_;
    CaptureSink sink_;
};

}  // namespace ovw::test
