// The floor of the export benchmark: a bare libical loop that reads the
// Classic file's 31-byte records and, for each, builds the VEVENT the export
// writes for it (UID, DTSTAMP, DTSTART, DURATION, SUMMARY), serialises it,
// writes it and frees it.
//   bench_export_floor SOURCE.APP TARGET.ics
#include <libical/ical.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr std::size_t kRecord = 31;
constexpr std::size_t kTextAt = 5;
constexpr std::size_t kTextMax = 26;

icaltimetype StartOf(const unsigned char* r) {
    icaltimetype t = icaltime_null_time();
    t.year = 1900 + r[0];
    t.month = r[1];
    t.day = r[2];
    int slot = r[3];
    if (slot == 0) {
        t.is_date = 1;
    } else {
        t.hour = (slot - 1) / 2 + 8;
        t.minute = slot % 2 == 1 ? 0 : 30;
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::FILE* in = std::fopen(argv[1], "rb");
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!in || !out) return 3;
    std::fputs("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//floor//EN\r\n", out);
    icaltimetype stamp = icaltime_from_string("19960704T000000Z");
    unsigned char r[kRecord];
    long number = 0;
    while (std::fread(r, 1, kRecord, in) == kRecord) {
        icalcomponent* c = icalcomponent_new_vevent();
        std::string uid = std::to_string(number++) + "@floor";
        icalcomponent_add_property(c, icalproperty_new_uid(uid.c_str()));
        icalcomponent_add_property(c, icalproperty_new_dtstamp(stamp));
        icaltimetype start = StartOf(r);
        icalcomponent_add_property(c, icalproperty_new_dtstart(start));
        if (start.is_date) {
            icaltimetype end = start;
            icaltime_adjust(&end, 1, 0, 0, 0);
            icalcomponent_add_property(c, icalproperty_new_dtend(end));
        } else {
            icalcomponent_add_property(c, icalproperty_new_duration(icaldurationtype_from_int(30 * 60)));
        }
        std::size_t length = r[4] < kTextMax ? r[4] : kTextMax;
        std::string text(reinterpret_cast<const char*>(r + kTextAt), length);
        icalcomponent_add_property(c, icalproperty_new_summary(text.c_str()));
        char* serialised = icalcomponent_as_ical_string_r(c);
        std::fputs(serialised, out);
        std::free(serialised);
        icalcomponent_free(c);
    }
    std::fputs("END:VCALENDAR\r\n", out);
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 3;
}
