/*
 * Converts between calendar dates, day numbers and text laid out by a picture, and does the same
 * for clock times. Text passes through ReadField into day, month and year, is checked by DateOk,
 * and only then becomes a number; output takes the opposite way through WriteField. The 16-bit
 * DayNumber covers 1900 to 2078, while RangeDay continues the same count up to year 9999 with
 * civil-day arithmetic. Failures travel as NoDay, NoTime, kNoRangeDay or a false valid flag, not
 * as exceptions.
 */
#include "converter/support/dates.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "common/civil_days.h"
#include "converter/support/clock.h"

namespace ovw {
namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {"January",   "February", "March",    "April",
                                                          "May",       "June",     "July",     "August",
                                                          "September", "October",  "November", "December"};

// Pictures and texts are short strings of which only 20 characters count.
std::string_view First20(std::string_view s) { return s.substr(0, 20); }

// The second argument must be lower-case, because only the first one is folded.
bool SameLetter(char c, char letter) { return std::tolower(static_cast<unsigned char>(c)) == letter; }

// The field of a letter: the earlier of its first lower-case and first
// upper-case occurrence, and the consecutive run (either case) from there.
struct FieldRun {
    std::size_t start = std::string_view::npos;
    std::size_t end = 0;  // one past the run
};

FieldRun FindField(std::string_view picture, char letter) {
    FieldRun run;
    std::size_t lower = picture.find(letter);
    std::size_t upper = picture.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
    // npos is the largest size_t, so the minimum picks whichever case was found and stays npos
    // only when neither was.
    run.start = std::min(lower, upper);
    if (run.start == std::string_view::npos) return run;
    run.end = run.start;
    while (run.end < picture.size() && SameLetter(picture[run.end], letter)) ++run.end;
    return run;
}

// Reads the integer of one field; the default when the letter is absent or
// the text does not have the picture's length, -1 when it is no number.
int ReadField(std::string_view picture, std::string_view text, char letter, int fallback) {
    FieldRun run = FindField(picture, letter);
    if (run.start == std::string_view::npos || text.size() != picture.size()) return fallback;
    std::string digits;
    // Blanks are dropped wherever they stand in the field, so " 7" reads as 7.
    for (std::size_t i = run.start; i < run.end; ++i)
        if (text[i] != ' ') digits += text[i];
    if (digits.empty()) return -1;
    int value = 0;
    std::size_t i = 0;
    bool negative = false;
    if (digits[0] == '-' || digits[0] == '+') {
        negative = digits[0] == '-';
        i = 1;
        if (digits.size() == 1) return -1;
    }
    for (; i < digits.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(digits[i]))) return -1;
        value = value * 10 + (digits[i] - '0');
        // The limit stops long digit runs before the next multiplication by ten could overflow an
        // int.
        if (value > 1000000) return -1;
    }
    return negative ? -value : value;
}

// Writes a value into the run of a letter, right to left, with leading zeros
// under lower-case letters and blanks under upper-case ones.
void WriteField(std::string& out, std::string_view picture, char letter, int value) {
    std::size_t pos = picture.find(letter);
    if (pos == std::string_view::npos)
        pos = picture.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
    if (pos == std::string_view::npos) return;
    while (pos + 1 < picture.size() && SameLetter(picture[pos + 1], letter)) ++pos;
    std::string number = std::to_string(value);
    // Padding to 20 characters, the longest picture in use, means the digits cannot run out before
    // the run does; the blanks are what turns into zeros below.
    if (number.size() < 20) number.insert(0, 20 - number.size(), ' ');
    std::size_t digit = number.size();
    // p-- > 0 tests before it decrements, so the unsigned index also reaches position 0 without
    // wrapping around.
    for (std::size_t p = pos + 1; p-- > 0;) {
        if (!SameLetter(picture[p], letter) || digit == 0) break;
        char c = number[--digit];
        bool lower = picture[p] == letter;
        out[p] = (c == ' ' && lower) ? '0' : c;
    }
}

}  // namespace

std::string_view MonthName(int month) {
    if (month < 1 || month > 12) return {};
    return kMonthNames[static_cast<std::size_t>(month - 1)];
}

// Applying this twice does no harm, since a widened year is outside 0 to 99. That is why functions
// that call each other can each widen.
int WidenYear(int year) {
    if (year >= 0 && year < 100) {
        int widened = 1900 + year;
        return widened < 1900 ? 2000 + year : widened;
    }
    return year;
}

bool LeapYear(int year) {
    if (year % 4 != 0) return false;
    // This goes beyond the Gregorian rules: 4000 and 8000 count as common years, whereas 2000 is a
    // leap year and 1900 is not.
    if (year % 4000 == 0) return false;
    if (year % 100 == 0) return year % 400 == 0;
    return true;
}

int MonthDays(int month, int year) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    year = WidenYear(year);
    if (month == 2 && LeapYear(year)) return 29;
    return kDays[month - 1];
}

bool DateOk(int day, int month, int year) {
    year = WidenYear(year);
    // The upper year keeps dates clear of NoDay: 31 December 2078 is day 65378, and 65535 would
    // fall on 6 June 2079.
    if (year < 1900 || year > 2078 || month < 1 || month > 12) return false;
    return day >= 1 && day <= MonthDays(month, year);
}

DayNumber DMYToDay(int day, int month, int year) {
    year = WidenYear(year);
    if (!DateOk(day, month, year)) return NoDay;
    // The formula below counts from March 1900, so the two months before it are numbered directly:
    // 1 January is 0, 1 February 31 and 28 February 58.
    if (year == 1900 && month <= 2) return static_cast<DayNumber>(month == 1 ? day - 1 : day + 30);
    int l = month <= 2 ? 1 : 0;
    // January and February count as months 13 and 14 of the previous year (1836 is 12 * 153),
    // which puts the leap day at the end of a 1461-day cycle of four years. For 1 March 1900 this
    // is 1 + 0 + 2 / 5 + 58 = 59; for 1 January 1901 it is 1 + 0 + 1532 / 5 + 58 = 365. The
    // integer divisions must stay as they are.
    long n = day + (static_cast<long>(year - l - 1900) * 1461) / 4 + (l * 1836 + month * 153 - 457) / 5 + 58;
    return static_cast<DayNumber>(n);
}

DMY DayToDMY(DayNumber n) {
    if (n == NoDay) return {0, 0, 0};
    if (n <= 58) {
        if (n <= 30) return {n + 1, 1, 1900};
        return {n - 30, 2, 1900};
    }
    // Inverts the formula of DMYToDay, again with years that begin in March. Day 365 gives t =
    // 1227, year 0, r = 306 * 5 + 2 = 1532, month 10 and day 1; the branch below turns this into 1
    // January of the next year, 1901.
    std::int32_t t = 4 * static_cast<std::int32_t>(n) - 233;
    int year = t / 1461;
    int r = ((t % 1461) / 4) * 5 + 2;
    int month = r / 153;
    int day = (r % 153 + 5) / 5;
    if (month > 9) {
        month -= 9;
        year += 1;
    } else {
        month += 3;
    }
    return {day, month, year + 1900};
}

namespace {

// The DayNumber arithmetic keeps the leap years of 1901 to 2099 only; the
// range days past it count in the proleptic Gregorian calendar.
constexpr std::int64_t kFirstRangeDay = DaysFromCivil(1900, 1, 1);

}  // namespace

RangeDay RangeDayOfDate(int day, int month, int year) {
    // Years are not widened before this test, so 95 gives kNoRangeDay here although DMYToDay takes
    // it as 1995.
    if (year < 1900 || year > kLastRangeYear || month < 1 || month > 12 || day < 1 || day > MonthDays(month, year))
        return kNoRangeDay;
    return static_cast<RangeDay>(DaysFromCivil(year, month, day) - kFirstRangeDay);
}

DMY DateOfRangeDay(RangeDay n) {
    // Both branches count from the same day 0, so they join without a gap. Day 65535 is a real day
    // here, 6 June 2079, and must not reach DayToDMY, which would take it for NoDay.
    if (n >= 0 && n < NoDay) return DayToDMY(static_cast<DayNumber>(n));
    const CivilDate d = CivilFromDays(kFirstRangeDay + n);
    return {d.day, d.month, d.year};
}

bool SpelledInRange(DateRange range, int day, int month, int year) {
    // Each field a file holds is one byte.
    auto key = [](int d, int m, int y) { return (static_cast<long>(y) * 256 + m) * 256 + d; };
    const long spelled = key(day, month, year);
    // Day 0 is the first day a range can name: a range from it has no
    // first date, so that also 0/0/1900 lies in it.
    const DMY first = DateOfRangeDay(range.start);
    if (range.start > 0 && spelled < key(first.day, first.month, first.year)) return false;
    if (range.end == kNoRangeDay) return true;
    const DMY last = DateOfRangeDay(range.end);
    return spelled <= key(last.day, last.month, last.year);
}

DateRange ParseRange(std::string_view startText, std::string_view endText) {
    // The texts pass through DayNumber, so a year after 2078 gives kNoRangeDay, which as the end
    // means no upper bound.
    return {RangeDayOf(PictureToDay(kRangePicture, startText)), RangeDayOf(PictureToDay(kRangePicture, endText))};
}

namespace {
// A date whose day is at most 28, and so exists in every month, with the days cut off to get
// there: the 31st becomes 28 and extra 3.
struct ShiftBase {
    DMY date;
    int extra = 0;
};

// Splits n, keeps day 28 at most aside for the month arithmetic, and moves
// month and year.
ShiftBase ShiftMonths(DayNumber n, int months, int years) {
    ShiftBase b;
    b.date = DayToDMY(n);
    if (b.date.day > 28) {
        b.extra = b.date.day - 28;
        b.date.day = 28;
    }
    b.date.year += years + months / 12;
    // Division and remainder both truncate toward zero, so -14 months is -1 year and -2 months.
    // The remainder lies between -11 and 11, and one correction by a year is enough.
    b.date.month += months % 12;
    while (b.date.month > 12) {
        b.date.month -= 12;
        b.date.year += 1;
    }
    while (b.date.month < 1) {
        b.date.month += 12;
        b.date.year -= 1;
    }
    return b;
}
}  // namespace

// The days set aside are added back as plain days and may run into the next month: 31 January plus
// one month is 28 February plus 3, that is 3 March in a common year. ShiftDateClamped stops at the
// month's end instead.
DayNumber ShiftDate(DayNumber n, int days, int months, int years) {
    if (n == NoDay) return NoDay;
    ShiftBase b = ShiftMonths(n, months, years);
    if (!DateOk(b.date.day, b.date.month, b.date.year)) return NoDay;
    long result = static_cast<long>(DMYToDay(b.date.day, b.date.month, b.date.year)) + days + b.extra;
    // This check has to come before the cast, which would wrap a negative or too large result into
    // a valid-looking day.
    if (result < 0 || result >= NoDay) return NoDay;
    // The shifted day must itself be a valid date (years 1900 to 2078).
    if (DayToDMY(static_cast<DayNumber>(result)).year > 2078) return NoDay;
    return static_cast<DayNumber>(result);
}

DayNumber ShiftDateClamped(DayNumber n, int months, int years) {
    if (n == NoDay) return NoDay;
    ShiftBase b = ShiftMonths(n, months, years);
    if (!DateOk(b.date.day, b.date.month, b.date.year)) return NoDay;
    // Room is the number of days the target month has past the 28th. 31 January plus one month
    // gets 0 in a common year and ends on 28 February, or 1 in a leap year and ends on the 29th.
    int room = MonthDays(b.date.month, b.date.year) - 28;
    return DMYToDay(b.date.day + std::min(b.extra, room), b.date.month, b.date.year);
}

// Day 0 gives 1 for Monday, with Sunday as 0. Rule out NoDay first, since it would yield a weekday
// too.
int Weekday(DayNumber n) { return (static_cast<int>(n) + 1) % 7; }

// 1 January 1900 was a Monday, before and after 2078 alike.
int WeekdayOfRangeDay(RangeDay n) { return static_cast<int>((static_cast<std::int64_t>(n) + 1) % 7); }

// The remainder can be negative, hence the added 7: from Friday (5) to Monday (1) is -4 + 7 = 3.
int DaysToWeekday(int from, int to) { return ((to - from) % 7 + 7) % 7; }

PictureDate PictureToDMY(std::string_view picture, std::string_view text) {
    picture = First20(picture);
    text = First20(text);
    CivilDate today = StartDate();
    PictureDate r;
    // Month and year fall back to those of StartDate, and the day to the 1st. A field that is no
    // number arrives as -1 and fails DateOk.
    r.date.month = ReadField(picture, text, 'm', today.month);
    r.date.day = ReadField(picture, text, 'd', 1);
    r.date.year = ReadField(picture, text, 'y', today.year);
    r.valid = DateOk(r.date.day, r.date.month, r.date.year);
    return r;
}

DayNumber PictureToDay(std::string_view picture, std::string_view text) {
    PictureDate d = PictureToDMY(picture, text);
    if (!d.valid) return NoDay;
    return DMYToDay(d.date.day, d.date.month, d.date.year);
}

std::string DMYToPicture(std::string_view picture, int day, int month, int year) {
    picture = First20(picture);
    year = WidenYear(year);
    // The output starts as a copy of the picture, so characters outside the fields stay as they
    // are. WriteField looks for its letters in the untouched picture, not in the partly filled
    // output.
    std::string out(picture);
    WriteField(out, picture, 'm', month);
    WriteField(out, picture, 'd', day);
    WriteField(out, picture, 'y', year);
    for (char& c : out)
        if (c == '/') c = DateSeparator;
    return out;
}

std::string DayToPicture(std::string_view picture, DayNumber n) {
    picture = First20(picture);
    // No day keeps the picture's length and separators but blanks its fields, so "mm/dd/yyyy"
    // leaves just the two slashes in place.
    if (n == NoDay) {
        std::string out(picture);
        for (char& c : out) {
            if (SameLetter(c, 'm') || SameLetter(c, 'd') || SameLetter(c, 'y')) c = ' ';
            else if (c == '/') c = DateSeparator;
        }
        return out;
    }
    DMY d = DayToDMY(n);
    return DMYToPicture(picture, d.day, d.month, d.year);
}

DayNumber TodayNumber() {
    CivilDate t = Today();
    return DMYToDay(t.day, t.month, t.year);
}

ClockTime HMSToClock(int hours, int minutes, int seconds) {
    // TimeOk admits 60 for minutes and seconds, so the sum can reach a full day; the last
    // remainder turns 23:60:00, 86400 seconds, into 0.
    return ((hours % 24) * 3600 + minutes * 60 + seconds) % 86400;
}

HMS ClockToHMS(ClockTime t) {
    if (t == NoTime) return {0, 0, 0};
    int hours = t / 3600;
    int minutes = (t - hours * 3600) / 60;
    return {hours, minutes, t % 60};
}

bool TimeOk(int hours, int minutes, int seconds) {
    return hours >= 0 && hours <= 23 && minutes >= 0 && minutes <= 60 && seconds >= 0 && seconds <= 60;
}

PictureTime PictureToHMS(std::string_view picture, std::string_view text) {
    picture = First20(picture);
    text = First20(text);
    PictureTime r;
    r.time.hours = ReadField(picture, text, 'h', 0);
    r.time.minutes = ReadField(picture, text, 'm', 0);
    r.time.seconds = ReadField(picture, text, 's', 0);
    // This must precede the morning and afternoon step, where -1 plus 12 would pass as 11 o'clock.
    // Here and at the early returns below, valid is still false.
    if (r.time.hours == -1 || r.time.minutes == -1 || r.time.seconds == -1) return r;
    // The character of the text at a picture position, upper-cased; a text
    // too short to reach it counts as a blank there.
    auto markAt = [&](std::size_t at) {
        return at < text.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[at]))) : ' ';
    };
    std::size_t t = FindField(picture, 't').start;
    if (t != std::string_view::npos) {
        char mark = markAt(t);
        int& h = r.time.hours;
        // A blank mark counts as morning. 12 becomes 0, 1 to 11 stay, and hours such as 0 or 13
        // are refused.
        if (mark == ' ' || mark == 'A') {
            if (h == 12) h = 0;
            else if (h < 1 || h > 11) return r;
        } else if (mark == 'P') {
            // 7 becomes 19, 12 stays as noon, and anything above 12 is refused.
            if (h < 12) h += 12;
            else if (h != 12) return r;
        } else {
            return r;
        }
    }
    std::size_t e = FindField(picture, 'e').start;
    if (e != std::string_view::npos) {
        char mark = markAt(e);
        if (mark != 'M' && mark != ' ') return r;
    }
    r.valid = TimeOk(r.time.hours, r.time.minutes, r.time.seconds);
    return r;
}

ClockTime PictureToClock(std::string_view picture, std::string_view text) {
    PictureTime t = PictureToHMS(picture, text);
    if (!t.valid) return NoTime;
    return HMSToClock(t.time.hours, t.time.minutes, t.time.seconds);
}

int DayOfYear(int year, int month, int day) {
    int total = day;
    // Adds the full months before the date: 1 March is 31 + 28 + 1 = 60 in 1995 and 61 in 1996.
    for (int m = 1; m < month; ++m) total += MonthDays(m, year);
    return total;
}

std::string IsoDateOfRangeDay(RangeDay day) {
    const DMY d = DateOfRangeDay(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

}  // namespace ovw
