#pragma once
// Days of the proleptic Gregorian calendar counted from 1 January 1970, and
// back, for any year the tools meet (the table engine's dates, the export's
// days past 2078). A day past the end of its month runs on into the next.

#include <cstdint>

namespace ovw {

// A date by its parts, as the calendar names it.
struct CivilDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

constexpr std::int64_t kDaysPer400Years = 146097;
// Days from 1 March of year 0 to 1 January 1970.
constexpr std::int64_t kDaysToUnixEpoch = 719468;

constexpr std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * kDaysPer400Years + dayOfEra - kDaysToUnixEpoch;
}

constexpr CivilDate CivilFromDays(std::int64_t days) {
    days += kDaysToUnixEpoch;
    const std::int64_t era = (days >= 0 ? days : days - (kDaysPer400Years - 1)) / kDaysPer400Years;
    const std::int64_t dayOfEra = days - era * kDaysPer400Years;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    const int month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    return {static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

}  // namespace ovw
