#pragma once
// Builds OV Classic calendar files from a readable description, for the
// samples, the tests and the benchmarks.
//
// Description, one appointment a line ('#' starts a comment):
//   1995-01-02 10:00 Meeting with Jones
//   1995-07-04 -     Independence Day
// The time is a half hour from 08:00 to 23:30, or "-" for a day entry.

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace ovw::samples {

struct ClassicRecord {
    int year = 1995;  // full year
    int month = 1;
    int day = 1;
    int slot = 0;         // 0 untimed, 1..32 half hours from 08:00
    std::string text;     // at most 26 characters are kept
    int textLength = -1;  // the length byte; -1 means the text's own length
};

// The 31 bytes of one record.
std::vector<std::uint8_t> EncodeClassicRecord(const ClassicRecord& r);
std::vector<std::uint8_t> EncodeClassicFile(const std::vector<ClassicRecord>& records);
// Writes a calendar of `total` records, record i being recordAt(i), one
// record at a time: the benchmarks' calendars of a million records are never
// held whole. Throws std::runtime_error when the file cannot be written.
void WriteClassicRecords(const std::string& path, int total, const std::function<ClassicRecord(int)>& recordAt);
// Writes a calendar of `total` records drawn from a fixed seed: dates of the
// years 1990 to 1999, any slot, numbered texts. The export benchmarks'
// input, the same in every run.
void WriteRandomClassicCalendar(const std::string& path, int total);
// Slot of a half hour "hh:mm" from 08:00 to 23:30; 0 for "-"; -1 for anything else.
int ClassicSlot(const std::string& time);
// Parses a description; throws std::runtime_error naming the line at fault.
std::vector<ClassicRecord> ParseClassicDescription(std::istream& in);

}  // namespace ovw::samples
