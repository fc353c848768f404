/*
 * Turns the text fields of a request into typed choices for the export and the conversion. An
 * empty result means success and a filled one is the refusal to send back. Both readers take their
 * fields in a fixed order and stop at the first refusal, so the choices may be half filled by then
 * and must not be used. They share the date, code page and today parsing but differ on a missing
 * date: the export leaves that end open, the conversion puts in a default.
 */
#include "converter/web/jobs/job_fields.h"

#include "common/text.h"
#include "converter/frontend/options.h"
#include "converter/support/codepage.h"
#include "converter/support/dates.h"
#include "converter/web/jobs/job_json.h"

namespace ovw::web {
namespace {

// Both defaults go through ParseCommandLineDate like typed dates, and the result is used without a
// test, so they must stay in a form it reads.
constexpr std::string_view kDefaultConvertFrom = "01/01/1990";
constexpr std::string_view kDefaultConvertTo = "12/31/1999";

constexpr int kBadField = 400;

RangeDay DayOf(const CivilDate& d) { return RangeDayOfDate(d.day, d.month, d.year); }

// Strictly earlier: two equal dates give false.
bool Before(const CivilDate& a, const CivilDate& b) {
    if (a.year != b.year) return a.year < b.year;
    if (a.month != b.month) return a.month < b.month;
    return a.day < b.day;
}

// An export's day: none when the field is empty, else a date of the years
// a range holds.
std::optional<JobAnswer> ReadExportDay(std::string_view name, const std::string& text, std::optional<RangeDay>& day) {
    std::optional<CivilDate> date;
    if (auto refusal = ReadDateField(name, text, date)) return refusal;
    if (!date) return std::nullopt;
    // The day is stored before it is tested, so after a refusal it holds kNoRangeDay and is not to
    // be used.
    day = DayOf(*date);
    if (*day == kNoRangeDay)
        return ErrorAnswer(kBadField, std::string(name) + " needs a date from 1900 to " +
                                          std::to_string(kLastRangeYear) + ", not '" + text + "'");
    return std::nullopt;
}

std::optional<JobAnswer> ReadCodePage(const std::string& text, std::optional<DosCodePage>& page) {
    if (text.empty()) return std::nullopt;
    page = ParseDosCodePage(text);
    if (!page) return ErrorAnswer(kBadField, "codepage needs " + DosCodePageList() + ", not '" + text + "'");
    return std::nullopt;
}

std::optional<JobAnswer> ReadToday(const std::string& text, std::optional<CivilDate>& today) {
    if (auto refusal = ReadDateField("today", text, today)) return refusal;
    if (today && (today->year < kFirstTodayYear || today->year > kLastTodayYear))
        return ErrorAnswer(kBadField, "today must lie in the years " + std::to_string(kFirstTodayYear) + " to " +
                                          std::to_string(kLastTodayYear));
    return std::nullopt;
}

// The run's range check for a date no range day holds (before 1900), with
// its messages in the order of its own checks, as the command line has it.
std::string_view OutsideRangeDays(const CivilDate& from, const CivilDate& to) {
    // The order is tested first: from 06/01/1995 to 05/01/1880 is reported as an end before its
    // start, not as a bad year. The last return is reached with the order and the start year both
    // in order, which leaves the end to blame.
    if (!Before(from, to)) return kMsgEndAfterStart;
    if (from.year < kFirstRunYear) return kMsgStartYear;
    return kMsgEndYear;
}

}  // namespace

std::optional<JobAnswer> ReadDateField(std::string_view name, const std::string& text, std::optional<CivilDate>& date) {
    if (text.empty()) return std::nullopt;
    date = ParseCommandLineDate(text);
    if (!date)
        return ErrorAnswer(kBadField, std::string(name) + " needs a date MM/DD/YYYY or YYYY-MM-DD, not '" + text + "'");
    return std::nullopt;
}

std::optional<JobAnswer> ReadExportFields(const JobOptions& options, ExportChoices& choices) {
    std::optional<RangeDay> from, to;
    if (auto refusal = ReadExportDay("from", options.from, from)) return refusal;
    if (auto refusal = ReadExportDay("to", options.to, to)) return refusal;
    // A missing end becomes the open one, 0 or kNoRangeDay, so the test below can only refuse when
    // a "to" was given. Equal days pass as a range of one day.
    choices.range = {from.value_or(0), to.value_or(kNoRangeDay)};
    if (choices.range.end < choices.range.start) return ErrorAnswer(kBadField, "to must not come before from");
    std::optional<DosCodePage> page;
    if (auto refusal = ReadCodePage(options.codepage, page)) return refusal;
    if (page) choices.codePage = static_cast<int>(*page);
    choices.timezone = options.timezone;
    std::optional<CivilDate> today;
    if (auto refusal = ReadToday(options.today, today)) return refusal;
    // Without a today the stamp already in the choices stays as it is.
    if (today) choices.stamp = StampOfDay(DMYToDay(today->day, today->month, today->year));
    return std::nullopt;
}

std::optional<JobAnswer> ReadConvertFields(const JobOptions& options, RunChoices& choices,
                                           std::optional<CivilDate>& today) {
    std::optional<CivilDate> from, to;
    if (auto refusal = ReadDateField("from", options.from, from)) return refusal;
    if (auto refusal = ReadDateField("to", options.to, to)) return refusal;
    // Each end gets its default on its own. With only "to" given as 03/01/1985, the range starts
    // on 01/01/1990, after its end; that order is not tested here but left to the run's check.
    if (!from) from = ParseCommandLineDate(kDefaultConvertFrom);
    if (!to) to = ParseCommandLineDate(kDefaultConvertTo);
    choices.range = {DayOf(*from), DayOf(*to)};
    // The run checks the range of the days it can count; one before them
    // is refused here with the run's words.
    if (choices.range.start == kNoRangeDay || choices.range.end == kNoRangeDay)
        return ErrorAnswer(kBadField, TrimBlanks(DisplayText(OutsideRangeDays(*from, *to))));
    if (auto refusal = ReadCodePage(options.codepage, choices.codePage)) return refusal;
    // A code page can be a known one and still have no conversion table here, so this is asked
    // separately, before any conversion starts.
    if (choices.codePage && !DosToWindows1252(*choices.codePage))
        return ErrorAnswer(kBadField, "code page " + options.codepage + " is not available on this system");
    return ReadToday(options.today, today);
}

}  // namespace ovw::web
