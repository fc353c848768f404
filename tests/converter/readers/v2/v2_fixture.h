#pragma once
// A 2.0 calendar in a fresh directory, built from a readable description,
// and the helpers that read what the reader made of it.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "converter/appt/appt_table.h"
#include "converter/readers/v2/v2_internal.h"
#include "converter/readers/v2/v2_reader.h"
#include "converter/support/clock.h"
#include "tests/support/capture_sink.h"
#include "tests/support/temp_dir.h"
#include "tools/v2gen/v2_table_file.h"

namespace ovw::test {

// "1995-01-30 09:30:56" for a packed DateTime.
inline std::string Stamp(std::uint32_t packed) {
    PackedParts p = UnpackDateTime(packed);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
    return text;
}

inline std::string Day(std::uint32_t packed) { return Stamp(packed).substr(0, 10); }

inline std::vector<TApptEntry> Entries(const TApptTable& table) {
    std::vector<TApptEntry> out;
    for (int i = 1; i <= table.Count(); ++i) out.push_back(table.entry(i));
    return out;
}

class V2Calendar : public ::testing::Test {
protected:
    void SetUp() override { SetFixedToday({1996, 7, 4}); }
    void TearDown() override { ClearFixedToday(); }

    void Write(std::string_view description) { v2gen::WriteTableFromText(description, db); }
    TablePtr Read(const std::string& start = "01/01/1990", const std::string& end = "12/31/1999") {
        return ReadV2Calendar(db, start, end, sink);
    }
    // Writes a calendar of one row and returns the entries it gives.
    std::vector<TApptEntry> ReadOne(std::string_view row, const std::string& start = "01/01/1990",
                                    const std::string& end = "12/31/1999") {
        Write(row);
        return Entries(*Read(start, end));
    }

    TempDir dir;
    std::string db = dir.file("CAL.DB");
    CaptureSink sink;
};

}  // namespace ovw::test
