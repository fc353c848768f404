/*
 * Encodes appointments as the fixed-size binary records of an OV Classic calendar, which has the
 * records end to end with nothing between them. Records come from a text description, a caller's
 * function or a seeded random source. Whether collected in memory or streamed to disk, they go
 * through the same single-record encoder, so both ways give the same bytes.
 */
#include "tools/samplegen/classic_file.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "converter/formats/classic_format.h"

namespace ovw::samples {

std::vector<std::uint8_t> EncodeClassicRecord(const ClassicRecord& r) {
    // The zero fill pads whatever the text leaves unused, so a short text still gives a full
    // record.
    std::vector<std::uint8_t> out(kClassicRecordSize, 0);
    out[0] = static_cast<std::uint8_t>(r.year - kClassicYearBase);
    out[1] = static_cast<std::uint8_t>(r.month);
    out[2] = static_cast<std::uint8_t>(r.day);
    out[3] = static_cast<std::uint8_t>(r.slot);
    std::size_t n = std::min<std::size_t>(r.text.size(), kClassicTextMax);
    // A textLength of zero or more is stored as given, even if it disagrees with the text; a
    // negative one stores the number of bytes copied.
    out[4] = static_cast<std::uint8_t>(r.textLength >= 0 ? r.textLength : static_cast<int>(n));
    std::copy_n(r.text.begin(), n, out.begin() + 5);
    return out;
}

void WriteClassicRecords(const std::string& path, int total, const std::function<ClassicRecord(int)>& recordAt) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < total && out; ++i) {
        const std::vector<std::uint8_t> bytes = EncodeClassicRecord(recordAt(i));
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Flushing first brings errors of still buffered bytes into the stream's state, where the
    // check below sees them.
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteRandomClassicCalendar(const std::string& path, int total) {
    // The years the conversion reads, and every slot a record can name.
    constexpr int kFirstYear = 1990, kYears = 10, kMonths = 12, kDaysInEveryMonth = 28, kSlots = 33;
    // The fixed seed makes the same total give the same calendar on each run.
    std::mt19937 rng(1995);
    WriteClassicRecords(path, total, [&rng](int i) {
        ClassicRecord r;
        r.year = kFirstYear + static_cast<int>(rng() % kYears);
        r.month = 1 + static_cast<int>(rng() % kMonths);
        r.day = 1 + static_cast<int>(rng() % kDaysInEveryMonth);
        r.slot = static_cast<int>(rng() % kSlots);
        r.text = "Appointment number " + std::to_string(i);
        return r;
    });
}

std::vector<std::uint8_t> EncodeClassicFile(const std::vector<ClassicRecord>& records) {
    std::vector<std::uint8_t> out;
    out.reserve(records.size() * kClassicRecordSize);
    for (const auto& r : records) {
        auto b = EncodeClassicRecord(r);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

int ClassicSlot(const std::string& time) {
    if (time == "-") return 0;
    int h = 0, m = 0;
    char colon = 0;
    std::istringstream in(time);
    if (!(in >> h >> colon >> m) || colon != ':' || (m != 0 && m != 30) || h < kClassicFirstHour || h > 23) return -1;
    // Slot 0 is left for "-", so the half hours count from 1: with a first hour of 8, 08:00 is 1,
    // 09:30 is 2 + 2 = 4 and 23:30 is 32.
    return (h - kClassicFirstHour) * 2 + (m == 30 ? 2 : 1);
}

std::vector<ClassicRecord> ParseClassicDescription(std::istream& in) {
    std::vector<ClassicRecord> records;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so an error names the line as an editor shows it.
        ++number;
        auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        std::string date, time;
        if (!(fields >> date)) continue;
        ClassicRecord r;
        if (std::sscanf(date.c_str(), "%d-%d-%d", &r.year, &r.month, &r.day) != 3 || !(fields >> time))
            throw std::runtime_error("line " + std::to_string(number) + ": expected DATE TIME TEXT");
        r.slot = ClassicSlot(time);
        if (r.slot < 0)
            throw std::runtime_error("line " + std::to_string(number) + ": time must be a half hour 08:00-23:30 or -");
        std::getline(fields >> std::ws, r.text);
        while (!r.text.empty() && r.text.back() == ' ') r.text.pop_back();
        records.push_back(r);
    }
    return records;
}

}  // namespace ovw::samples
