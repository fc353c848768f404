#pragma once
// Command-line options of the converter's programs (ovconv, ovconv-gui,
// ovconv-web): each command has a table of the options it takes, read with
// getopt_long, so a new option or command is one more table entry. The
// values the programs share (dates, conversion types) have one parser each
// here.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converter/run/conversion_run.h"
#include "converter/support/clock.h"

namespace ovw {

constexpr int kExitUsage = 2;
constexpr std::string_view kProgramVersion = "1.00";

// One option of a command.
struct OptionSpec {
    std::string_view longName;   // without the leading "--"
    char shortName = 0;          // 0: the long form only
    std::string_view valueName;  // empty: a switch without a value
    std::string_view help;       // its line in --help; empty: not shown there
};

// The options every program takes.
constexpr OptionSpec kHelpOption {"help", 'h', "", "show this help and exit"};
constexpr OptionSpec kVersionOption {"version", 'V', "", "show the program's version and exit"};
constexpr OptionSpec kTodayOption {"today", 0, "DATE", "the date the run takes as today"};

// What a command line held: every value of each option given, in the
// order given (empty for a switch), and the operands. An option that takes
// one value reads the last with value(), so that a later occurrence
// overrides an earlier one; one that may come more than once reads all.
struct ParsedOptions {
    std::map<std::string, std::vector<std::string>, std::less<>> values;
    std::vector<std::string> operands;

    bool has(std::string_view longName) const { return !all(longName).empty(); }
    std::optional<std::string> value(std::string_view longName) const;
    // None when the option was not given.
    std::span<const std::string> all(std::string_view longName) const;
};

// One line naming what is wrong with the command line.
struct UsageError {
    std::string problem;
};

// Reads the arguments (without the program name) against the table:
// "--name=value", "--name value", "-x value", "-xvalue"; options and operands
// may mix, and "--" ends the options.
std::optional<UsageError> ParseOptions(std::span<const OptionSpec> table, const std::vector<std::string>& args,
                                       ParsedOptions& parsed);

// The lines of --help for a table, one option a line.
std::string OptionsHelp(std::span<const OptionSpec> table);

// "PROGRAM: PROBLEM" and "Try 'PROGRAM --help'." on standard error; returns
// kExitUsage.
int ReportUsageError(std::string_view program, const UsageError& error);
// "PROGRAM 1.00" on standard output.
void PrintVersion(std::string_view program);

// A date exactly as MM/DD/YYYY (two digits each, slashes) or YYYY-MM-DD,
// and a real day of the calendar; any year from 1 on.
std::optional<CivilDate> ParseCommandLineDate(std::string_view text);
// The date as "mm/dd/yyyy", the form the conversion run takes.
std::string DateText(const CivilDate& date);

// The years a day number can hold: the run cannot take a day outside them
// as today.
constexpr int kFirstTodayYear = 1900;
constexpr int kLastTodayYear = 2078;

// The --today option, when given: a date of those years.
std::optional<UsageError> ReadTodayOption(const ParsedOptions& parsed, std::optional<CivilDate>& today);

}  // namespace ovw
