/*
 * Turns a command's option table into the short and long forms getopt_long takes, runs it over a
 * private copy of the arguments, and gathers option values by long name and operands in order.
 * Table indexes travel through getopt_long as codes, which are turned back into entries to store a
 * value or word an error. Parsing stops at the first error, and what was read before it stays in
 * the result. The help lines are laid out from the same table. getopt_long keeps its state in
 * globals, so two parses must not run at once.
 */
#include "converter/frontend/options.h"

#include <getopt.h>

#include <cstdio>

#include "common/text.h"
#include "converter/support/dates.h"

namespace ovw {
namespace {

// getopt_long reports a long option by this code plus its index in the
// table, above every character a short option can be.
constexpr int kLongCodeBase = 256;
// With "-" first in the short-option string getopt_long returns each operand
// in its place as the argument of code 1.
constexpr int kOperandCode = 1;

std::string Dashed(const OptionSpec& entry) {
    return entry.longName.empty() ? std::string("-") + entry.shortName : "--" + std::string(entry.longName);
}

// The table entry of a code that getopt_long returned or put in optopt.
const OptionSpec* SpecOf(std::span<const OptionSpec> table, int code) {
    // With the base at 256, code 258 is the entry at index 2; smaller codes are matched as short
    // characters below.
    if (code >= kLongCodeBase && code - kLongCodeBase < static_cast<int>(table.size()))
        return &table[static_cast<std::size_t>(code - kLongCodeBase)];
    for (const OptionSpec& entry : table)
        if (entry.shortName != 0 && entry.shortName == code) return &entry;
    return nullptr;
}

// The option as the user wrote it, without a value joined by "=".
std::string AsWritten(const char* arg) {
    // "--today=x" becomes "--today"; an argument with a single dash keeps its "=".
    std::string text = arg ? arg : "";
    if (std::size_t eq = text.find('='); text.rfind("--", 0) == 0 && eq != std::string::npos) text.resize(eq);
    return text;
}

// The caller makes sure that the range lies within the text. Anything but a digit, a sign
// included, gives -1, which the caller's "less than 1" tests then refuse.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The Gregorian calendar for any year: the date helpers of the run know
// only the years a day number holds, and a date outside them must still be
// read as a date, to get the range message rather than a usage error.
int DaysInMonth(int year, int month) {
    // The month must already be 1 to 12, as it indexes the array. February has 28 days in 1900 but
    // 29 in 2000.
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<std::string> ParsedOptions::value(std::string_view longName) const {
    auto given = all(longName);
    if (given.empty()) return std::nullopt;
    return given.back();
}

// The span views the vector inside the map, so it holds only while that option's values stay
// unchanged.
std::span<const std::string> ParsedOptions::all(std::string_view longName) const {
    auto it = values.find(longName);
    if (it == values.end()) return {};
    return it->second;
}

std::optional<UsageError> ParseOptions(std::span<const OptionSpec> table, const std::vector<std::string>& args,
                                       ParsedOptions& parsed) {
    // The colon after "-" makes a missing value come back as ':' instead of '?', so the two errors
    // can be told apart.
    std::string shortOptions = "-:";
    std::vector<std::string> longNames;
    // The option table keeps pointers into these strings; without the reserve, growth could move
    // them and leave those pointers dangling.
    longNames.reserve(table.size());
    std::vector<option> longOptions;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const OptionSpec& entry = table[i];
        const bool takesValue = !entry.valueName.empty();
        if (entry.shortName != 0) {
            shortOptions += entry.shortName;
            if (takesValue) shortOptions += ':';
        }
        if (entry.longName.empty()) continue;
        longNames.emplace_back(entry.longName);
        // The code counts table entries, not long options, so an entry skipped above does not
        // shift the ones after it.
        longOptions.push_back({longNames.back().c_str(), takesValue ? required_argument : no_argument, nullptr,
                               kLongCodeBase + static_cast<int>(i)});
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.emplace_back("ovconv");
    storage.insert(storage.end(), args.begin(), args.end());
    // Pointers are taken only once storage is complete, as a later insertion could invalidate
    // them. The first string stands for the program name, which getopt_long skips.
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    // 0 makes getopt_long start afresh, so that a program may parse twice.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int code = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (code == -1) break;
        if (code == kOperandCode) {
            parsed.operands.emplace_back(optarg);
            continue;
        }
        // optind has usually moved past the argument at fault, so the one before it is quoted.
        const char* written = optind >= 1 && optind - 1 < argc ? argv[static_cast<std::size_t>(optind - 1)] : "";
        if (code == ':') {
            const OptionSpec* entry = SpecOf(table, optopt);
            const bool longForm = std::string_view(written).rfind("--", 0) == 0;
            return UsageError {"option '" + (entry && longForm ? Dashed(*entry) : AsWritten(written)) +
                               "' needs a value" + (entry ? " " + std::string(entry->valueName) : "")};
        }
        // A switch given a value, as in "--help=1", also ends here, with its own code in optopt;
        // an unknown long option leaves optopt 0 and is quoted as written.
        if (code == '?') {
            const OptionSpec* entry = SpecOf(table, optopt);
            if (entry && !entry->longName.empty() && std::string_view(written).rfind("--", 0) == 0)
                return UsageError {"option '" + Dashed(*entry) + "' takes no value"};
            if (optopt > 0 && optopt < kLongCodeBase)
                return UsageError {"unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'"};
            return UsageError {"unknown option '" + AsWritten(written) + "'"};
        }
        const OptionSpec* entry = SpecOf(table, code);
        if (!entry) return UsageError {"unknown option '" + AsWritten(written) + "'"};
        // Short and long forms share one list under the long name. A switch adds an empty string,
        // which is what lets has() see it.
        parsed.values[std::string(entry->longName)].emplace_back(optarg ? optarg : "");
    }
    // What follows "--" is never returned by the loop and is collected here.
    for (int i = optind; i < argc; ++i) parsed.operands.emplace_back(argv[static_cast<std::size_t>(i)]);
    return std::nullopt;
}

namespace {

constexpr std::size_t kHelpColumn = 24;
constexpr std::size_t kHelpWidth = 79;

// The help text after the names, wrapped at blanks to the help width, each
// further line starting at the help column.
void AppendWrapped(std::string& out, std::string line, std::string_view help) {
    while (!help.empty()) {
        // At least 1, even when the names fill the whole width.
        std::size_t room = kHelpWidth > line.size() ? kHelpWidth - line.size() : 1;
        std::size_t cut = help.size();
        if (cut > room) {
            // A blank exactly at the limit will do, since it is not printed. A word too long for
            // the line is kept whole and overruns it.
            std::size_t blank = help.rfind(' ', room);
            cut = blank == std::string_view::npos || blank == 0 ? help.find(' ') : blank;
            if (cut == std::string_view::npos) cut = help.size();
        }
        out += line + std::string(help.substr(0, cut)) + "\n";
        help.remove_prefix(cut);
        while (!help.empty() && help.front() == ' ') help.remove_prefix(1);
        line.assign(kHelpColumn, ' ');
    }
}

}  // namespace

std::string OptionsHelp(std::span<const OptionSpec> table) {
    std::string out;
    for (const OptionSpec& entry : table) {
        if (entry.help.empty()) continue;
        std::string names = entry.shortName != 0 ? std::string("-") + entry.shortName + ", " : "    ";
        names += "--" + std::string(entry.longName);
        if (!entry.valueName.empty()) names += " " + std::string(entry.valueName);
        std::string line = "  " + names;
        // "  -h, --help" is 12 characters and gets 12 blanks; names reaching the column get two.
        line += line.size() < kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : "  ";
        AppendWrapped(out, line, entry.help);
    }
    return out;
}

int ReportUsageError(std::string_view program, const UsageError& error) {
    // A string_view need not end in a zero, which %s relies on.
    std::string p(program);
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", p.c_str(), error.problem.c_str(), p.c_str());
    return kExitUsage;
}

void PrintVersion(std::string_view program) {
    std::printf("%s %s\n", std::string(program).c_str(), std::string(kProgramVersion).c_str());
}

std::optional<CivilDate> ParseCommandLineDate(std::string_view text) {
    constexpr std::size_t kDateLength = 10;
    // The length is checked first, so every fixed position read below exists.
    if (text.size() != kDateLength) return std::nullopt;
    CivilDate d;
    if (text[2] == '/' && text[5] == '/') {
        d = {Digits(text, 6, 4), Digits(text, 0, 2), Digits(text, 3, 2)};
    } else if (text[4] == '-' && text[7] == '-') {
        d = {Digits(text, 0, 4), Digits(text, 5, 2), Digits(text, 8, 2)};
    } else {
        return std::nullopt;
    }
    // The month is tested before DaysInMonth uses it.
    if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > DaysInMonth(d.year, d.month))
        return std::nullopt;
    return d;
}

std::string DateText(const CivilDate& date) { return DMYToPicture(kRangePicture, date.day, date.month, date.year); }

std::optional<UsageError> ReadTodayOption(const ParsedOptions& parsed, std::optional<CivilDate>& today) {
    auto text = parsed.value(kTodayOption.longName);
    if (!text) return std::nullopt;
    // A real day such as 01/01/2080 passes here and gets the range message below. On either error
    // the caller's today is left as it was.
    auto date = ParseCommandLineDate(*text);
    if (!date) return UsageError {"--today needs a date MM/DD/YYYY or YYYY-MM-DD, not '" + *text + "'"};
    if (date->year < kFirstTodayYear || date->year > kLastTodayYear)
        return UsageError {"--today must lie in the years " + std::to_string(kFirstTodayYear) + " to " +
                           std::to_string(kLastTodayYear)};
    today = date;
    return std::nullopt;
}

}  // namespace ovw
