#pragma once
// The entries a reader made of a fixture, against those written out by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "converter/appt/appt_table.h"

namespace ovw::test {

struct ExpectedEntry {
    std::uint32_t dateTime;
    std::uint8_t kind, duration;
    std::string text;  // as stored, blanks included
    std::string note;  // "" for none
};

inline void ExpectEntries(const TApptTable& table, std::span<const ExpectedEntry> expected) {
    ASSERT_EQ(table.Count(), static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ExpectedEntry& e = expected[i];
        TApptEntry got = table.entry(static_cast<int>(i) + 1);
        EXPECT_EQ(got.DateTime, e.dateTime) << e.text;
        EXPECT_EQ(got.Kind, e.kind) << e.text;
        EXPECT_EQ(got.Duration, e.duration) << e.text;
        EXPECT_EQ(got.Text, e.text) << e.text;
        EXPECT_EQ(got.Note == NoNote ? "" : std::string(table.noteText(got.Note)), e.note) << e.text;
    }
}

}  // namespace ovw::test
