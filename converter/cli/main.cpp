// ovconv: converts a DOS calendar of the organiser into the Windows
// edition's calendar file, or shows such a file as text.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/file_error.h"
#include "common/files.h"
#include "common/signal_cleanup.h"
#include "common/standard_streams.h"
#include "common/text.h"
#include "converter/appt/appt_table.h"
#include "converter/cli/caldav_command.h"
#include "converter/cli/scan_command.h"
#include "converter/cli/terminal_sink.h"
#include "converter/export/export_loader.h"
#include "converter/frontend/options.h"
#include "converter/ovwfile/calendar_dump.h"
#include "converter/run/conversion_run.h"
#include "converter/scan/batch_plan.h"
#include "converter/scan/calendar_scan.h"
#include "converter/support/clock.h"
#include "converter/support/codepage.h"

namespace {

using namespace ovw;

// Made from a literal, so data() ends in a zero byte and the messages below can hand it to
// printf's %s as it is. It has to stay a literal for that.
constexpr std::string_view kProgram = "ovconv";

constexpr int kExitWritten = 0;
constexpr int kExitNotCreated = 1;
// ExportToCalDav returns the same 3 when a component did not reach the server, so a script sees
// one status for both.
constexpr int kExitFileError = 3;
// Used by the conversion alone: the file was written, but RunLosses counted appointments that are
// not in it.
constexpr int kExitIncomplete = 4;

// These two pass through ParseCommandLineDate like a date the user types, so they must stay in a
// form it reads. RangeDate writes no problem text for a fallback that fails to parse.
constexpr std::string_view kDefaultFrom = "01/01/1990";
constexpr std::string_view kDefaultTo = "12/31/1999";

// Shared by the option tables of convert and export. Its presence alone sends either command to
// its batch form, even with a single SOURCE.
constexpr OptionSpec kOutputDirOption {"output-dir", 'o', "DIR",
                                       "write one target per SOURCE into the folder DIR (several sources need it)"};

const OptionSpec kConvertOptions[] = {
    {"type", 't', "TYPE", "the source's edition: classic, plus or v2 (default: told by the content)"},
    {"from", 'f', "DATE", "first day kept (default 01/01/1990)"},
    {"to", 'T', "DATE", "last day kept (default 12/31/1999)"},
    kTodayOption,
    {"codepage", 0, "CP",
     "the source's DOS code page (437, 850, 852, 860, 863 or 865): texts and notes are "
     "written in Windows-1252 (default: bytes copied unchanged)"},
    {"overwrite", 'y', "", "replace an existing TARGET without asking"},
    {"quiet", 'q', "", "leave out the progress lines and the final prompt"},
    kOutputDirOption,
    kRecursiveOption,
    kHelpOption,
    kVersionOption,
};

// No default range is applied here, unlike in convert: a missing --from becomes day 0 and a
// missing --to becomes kNoRangeDay in ReadExportSetup.
const OptionSpec kExportOptions[] = {
    {"type", 't', "TYPE",
     "the source's edition: classic, plus, v2, or ovw for a calendar or to-do file of "
     "the Windows edition (default: told by the content)"},
    {"from", 'f', "DATE", "keep the appointments with an occurrence from this day on (default: no limit)"},
    {"to", 'T', "DATE", "... and up to this day (default: no limit); a kept rule is written whole"},
    {"codepage", 0, "CP",
     "the source's DOS code page (437, 850, 852, 860, 863 or 865; default 437); ovw texts "
     "are Windows-1252"},
    {"timezone", 'z', "TZID",
     "times in this zone, one of libical's built-in ones such as Europe/Berlin "
     "(default: floating local times)"},
    {"today", 0, "DATE", "the DTSTAMP of every component (default: now)"},
    {"overwrite", 'y', "", "replace an existing TARGET without asking"},
    {"quiet", 'q', "", "leave out the progress lines"},
    kOutputDirOption,
    kRecursiveOption,
    kCalDavOption,
    kCalDavUserOption,
    kCalDavCaCertOption,
    kCalDavTimeoutOption,
    kCalDavJobsOption,
    kCalDavPruneOption,
    kHelpOption,
    kVersionOption,
};

const OptionSpec kScanOptions[] = {kRecursiveOption, kScanJsonOption, kHelpOption, kVersionOption};

// Serves dump, `ovconv help` and a command line that starts with an option, none of which takes
// more than help and version.
const OptionSpec kPlainOptions[] = {kHelpOption, kVersionOption};

// Declared ahead because kCommands takes their addresses, while their bodies come after the
// helpers they use.
int Convert(const ParsedOptions& options);
int Export(const ParsedOptions& options);
int Dump(const ParsedOptions& options);
int Scan(const ParsedOptions& options) { return RunScanCommand(kProgram, options); }

// The commands of ovconv; a new command is one more entry.
struct Command {
    std::string_view name;
    std::string_view synopsis;
    std::string_view description;
    // A view of one of the static option tables above, which live as long as the program.
    // RunCommand parses with the same table that the help prints, so the two cannot drift apart.
    std::span<const OptionSpec> options;
    bool readsDates;              // its help explains DATE
    std::string_view exitStatus;  // the last lines of its own help
    // Called by RunCommand after the options were parsed and --help and --version were dealt with;
    // its result is the exit status of the process.
    int (*run)(const ParsedOptions&);
};

constexpr std::string_view kDateNote = "DATE is MM/DD/YYYY or YYYY-MM-DD.\n";

// FindCommand searches this table and the overview help prints it in this order. The word help is
// not in it: main handles that one itself.
const Command kCommands[] = {
    {"convert", "convert [OPTION]... SOURCE [TARGET]",
     "Reads SOURCE (an OV Classic or OV+ .APP file, or an OV 2.0 .DB table) and\n"
     "writes the Windows edition's calendar file TARGET, and its to-do file beside\n"
     "it when the source holds to-do items. TARGET defaults to the source's\n"
     "directory, the first four characters of its name and EVEN.OVW. Status lines\n"
     "go to standard output; a wait for Enter happens only when standard input\n"
     "and standard output are both terminals. A TARGET that is a folder takes the\n"
     "default name inside it. With --output-dir DIR every SOURCE (a folder: the\n"
     "calendars found in it) is converted into DIR, and a closing table follows.\n",
     kConvertOptions, true,
     "Exit status: 0 calendar written; 1 calendar NOT created; 2 usage error or\n"
     "failed check; 3 a file operation failed; 4 calendar written without some\n"
     "appointments (the table's limit or the calendar's ten years).\n",
     &Convert},
    {"export", "export [OPTION]... SOURCE [TARGET.ics|-]",
     "Writes the appointments, repeating appointments (as rules), notes and to-do\n"
     "items of SOURCE as one iCalendar file, without the Windows edition's limits.\n"
     "TARGET defaults to SOURCE's name with .ics; - writes to standard output.\n"
     "Status lines and warnings go to standard error. With --output-dir DIR every\n"
     "SOURCE (a folder: the calendars found in it) gets its own .ics file in DIR;\n"
     "with --caldav all go into one collection; a closing table follows.\n",
     kExportOptions, true,
     "Exit status: 0 calendar written (--caldav: every component is on the\n"
     "server); 1 nothing to export; 2 usage error or failed check; 3 a file\n"
     "operation failed (--caldav: a component is not on the server).\n",
     &Export},
    {"scan", "scan [OPTION]... PATH...",
     "Finds the calendars among the files and folders given, by their content\n"
     "whatever their names: OV Classic, OV+, OV 2.0 tables and the Windows edition's\n"
     "calendar and to-do files. For each it shows what `ovconv export` of it with\n"
     "no range would write: appointments, repeating appointments, to-do items, the\n"
     "first and last day, notes found and missing, and warnings. Other files are\n"
     "passed over; a calendar that cannot be read whole is shown with its damage.\n",
     kScanOptions, false,
     "Exit status: 0 scanned; 2 usage error; 3 a path could not be read (the others\n"
     "are still scanned).\n",
     &Scan},
    {"dump", "dump FILE",
     "Shows a calendar or to-do file as text (texts as UTF-8 from Windows-1252) and\n"
     "checks its structure.\n",
     kPlainOptions, false,
     "Exit status: 0 file consistent; 1 file inconsistent (the first inconsistency\n"
     "is named on standard error); 2 usage error; 3 a file operation failed.\n",
     &Dump},
};

// The overview's exit status, of all commands at once.
constexpr std::string_view kOverviewExitStatus =
    "Exit status: 0 calendar written (dump: file consistent); 1 calendar NOT created\n"
    "(export: nothing to export; dump: file inconsistent); 2 usage error or failed\n"
    "check; 3 a file operation failed (export --caldav: a component is not on the\n"
    "server); 4 calendar written without some appointments (the table's limit or\n"
    "the calendar's ten years).\n";

// `ovconv --help`: every command with its options.
std::string OverviewHelpText() {
    std::string text;
    // Both leads are seven characters wide, so the synopses line up under each other. The first
    // line gets "Usage: ", and each later one "  or:  ".
    const char* lead = "Usage: ";
    for (const Command& c : kCommands) {
        text += std::string(lead) + std::string(kProgram) + " " + std::string(c.synopsis) + "\n";
        lead = "  or:  ";
    }
    // help and the two bare options have no entry in kCommands, so their usage lines are added by
    // hand.
    text += std::string(lead) + std::string(kProgram) + " help [COMMAND]\n";
    text += std::string(lead) + std::string(kProgram) + " --help | --version\n";
    for (const Command& c : kCommands) {
        text += "\n" + std::string(c.name) + ": " + std::string(c.description);
        text += OptionsHelp(c.options);
    }
    text += "\n" + std::string(kDateNote) + "\n" + std::string(kOverviewExitStatus);
    text += "\n'" + std::string(kProgram) + " COMMAND --help' shows the help of that command alone.\n";
    return text;
}

// `ovconv COMMAND --help`: that command's usage, description and options.
std::string CommandHelpText(const Command& c) {
    std::string text = "Usage: " + std::string(kProgram) + " " + std::string(c.synopsis) + "\n\n";
    text += std::string(c.description) + "\nOptions:\n" + OptionsHelp(c.options);
    // Left out for scan and dump, whose tables have no option that takes a DATE.
    if (c.readsDates) text += "\n" + std::string(kDateNote);
    text += "\n" + std::string(c.exitStatus);
    return text;
}

// Prints the problem through ReportUsageError and returns its status, so a caller can report and
// leave in one statement.
int Usage(const std::string& problem) { return ReportUsageError(kProgram, UsageError {problem}); }

// --help and --version end any command line at once; --help shows the help
// of the command it follows, or the overview before any command.
std::optional<int> HelpOrVersion(const ParsedOptions& options, const Command* command) {
    // Help is looked at first and wins when both options are given. An empty result tells the
    // caller to go on with its command.
    if (options.has(kHelpOption.longName)) {
        std::fputs((command ? CommandHelpText(*command) : OverviewHelpText()).c_str(), stdout);
        return 0;
    }
    if (options.has(kVersionOption.longName)) {
        PrintVersion(kProgram);
        return 0;
    }
    return std::nullopt;
}

bool AskOverwrite(const std::string& target, std::string_view question) {
    // Without a person at both ends the answer is no, so a script keeps its existing file unless
    // it gives --overwrite. The question goes to standard error because standard output may carry
    // the calendar or the status lines.
    if (!BothTerminals(stdin, stderr)) return false;
    // The run's question for the target alone does not name it.
    if (question == kMsgOverwrite) std::fprintf(stderr, "%s: %s [y/N] ", target.c_str(), DisplayText(question).c_str());
    else std::fprintf(stderr, "%s [y/N] ", DisplayText(question).c_str());
    // The prompt has no line end, so it is flushed to be on the screen before the read starts to
    // wait.
    std::fflush(stderr);
    std::string answer;
    std::getline(std::cin, answer);
    // The first character decides: "y", "Y" and "yes" agree, while an empty line, end of input or
    // " y" with a leading blank declines.
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

// A --from or --to date as the run takes it.
std::optional<CivilDate> RangeDate(const ParsedOptions& options, std::string_view name, std::string_view fallback,
                                   std::string& problem) {
    auto text = options.value(name);
    // `problem` stays untouched on this path; it is filled only for a date the user typed.
    if (!text) return ParseCommandLineDate(fallback);
    std::optional<CivilDate> date = ParseCommandLineDate(*text);
    if (!date) problem = "--" + std::string(name) + " needs a date MM/DD/YYYY or YYYY-MM-DD, not '" + *text + "'";
    return date;
}

// The day of a date in a range; kNoRangeDay before 1900 and past 9999.
RangeDay DayOf(const CivilDate& d) { return RangeDayOfDate(d.day, d.month, d.year); }

// Strict order, so equal dates give false. The first field that differs decides: 12/31/1999 is
// before 01/01/2000 by the year alone, although its month and day are larger.
bool Before(const CivilDate& a, const CivilDate& b) {
    if (a.year != b.year) return a.year < b.year;
    if (a.month != b.month) return a.month < b.month;
    return a.day < b.day;
}

// The range checks for dates a day number cannot hold (before 1900 or after
// 2078), with the messages and in the order of the run's own checks, which
// need day numbers.
std::optional<std::string_view> OutsideDayNumbers(const CivilDate& from, const CivilDate& to) {
    // The test goes by whole years, with the limits that --today has.
    auto outside = [](const CivilDate& d) { return d.year < kFirstTodayYear || d.year > kLastTodayYear; };
    if (!outside(from) && !outside(to)) return std::nullopt;
    // Equal dates fail here as well, because Before is strict. The order of the dates is judged
    // ahead of their years, so a reversed range gets this message even when a year is also out of
    // bounds.
    if (!Before(from, to)) return kMsgEndAfterStart;
    if (from.year < kFirstRunYear) return kMsgStartYear;
    // At this point `from` is not too early and one of the two is outside. If `from` is past the
    // last year, `to` is later still, so the end year is at fault in either case. A range from
    // 2079 to 2085 ends here.
    return kMsgEndYear;
}

// What the content of the source shows instead of the type given.
void ReportTypeConflict(const EditionConflict& conflict) {
    std::fprintf(stderr, "%s: %s (give --type %s)\n", kProgram.data(), conflict.message.c_str(),
                 std::string(conflict.typeOption).c_str());
}

// The --type word, when one is given: `allowed` says which editions the
// command takes. False after the usage line for any other word.
bool TypeOption(const ParsedOptions& options, bool (*allowed)(Edition), std::optional<Edition>& given, int& status) {
    auto text = options.value("type");
    // No --type is a success with `given` left empty; the callers then go by the content of the
    // source.
    if (!text) return true;
    given = EditionOfTypeWord(*text);
    // An unknown word and a known edition the command does not take get the same message. `given`
    // may be filled although the result is false, so callers must not use it then.
    if (given && allowed(*given)) return true;
    status = Usage("unknown --type '" + *text + "' (classic, plus or v2)");
    return false;
}

std::string CannotTell(const std::string& source) {
    return "cannot tell which edition wrote " + source + "; give --type classic, plus or v2";
}

// The DOS edition the user gave, checked against what the content shows;
// or the content's edition when none was given. The conversion leaves a
// file of the Windows edition to its reader.
std::optional<Edition> SourceType(const ParsedOptions& options, const std::string& source, int& status) {
    // An empty result means that the message is already out and `status` holds the exit status;
    // the caller just returns it.
    std::optional<Edition> given;
    if (!TypeOption(options, &IsDosEdition, given, status)) return std::nullopt;
    // A missing source is reported by the run's checks.
    if (!FileExists(source)) return given ? given : Edition::Classic;
    std::optional<Edition> seen = DetectEdition(source);
    if (given) {
        if (auto conflict = CheckEdition(*given, seen, source, false)) {
            ReportTypeConflict(*conflict);
            status = kExitUsage;
            return std::nullopt;
        }
        // Without a conflict the user's type is the one that counts, not the detected one.
        return given;
    }
    // A Windows edition file is recognised but is no source for a conversion, so it gets the same
    // message as unknown content.
    if (!seen || !IsDosEdition(*seen)) {
        status = Usage(CannotTell(source));
        return std::nullopt;
    }
    return seen;
}

void ReportLosses(const RunChoices& choices, const RunLosses& losses) {
    // Collects one phrase per kind of loss. With 12 over the limit and 3 without a text it reads
    // "12 over the limit of 845 appointments a run reads, 3 without a text". The comma is added
    // when an earlier phrase is there, so the kinds can occur in any combination.
    std::string why;
    if (losses.skippedAtLimit > 0)
        why = std::to_string(losses.skippedAtLimit) + " over the limit of " + std::to_string(kMaxEntries) +
              " appointments a run reads";
    if (losses.droppedPastTenYears > 0)
        why += (why.empty() ? "" : ", ") + std::to_string(losses.droppedPastTenYears) +
               " past the ten years a calendar holds";
    if (losses.droppedSlotTaken > 0)
        why += (why.empty() ? "" : ", ") + std::to_string(losses.droppedSlotTaken) +
               " in a time slot an earlier appointment of the day takes";
    if (losses.droppedWithoutText > 0)
        why += (why.empty() ? "" : ", ") + std::to_string(losses.droppedWithoutText) + " without a text";
    // Goes straight to standard error, also in a batch. ConvertBatch counts on that when its table
    // row says "see above".
    std::fprintf(stderr,
                 "%s: %s lacks %d appointments of %s (%s); narrow the date range, or use 'ovconv export', "
                 "which keeps everything\n",
                 kProgram.data(), choices.target.c_str(), losses.total(), choices.source.c_str(), why.c_str());
}

// The --codepage value, when one is given; the usage problem when it names
// no DOS code page.
std::optional<std::string> CodePageOption(const ParsedOptions& options, std::optional<DosCodePage>& page) {
    const auto text = options.value("codepage");
    // An empty result means no problem, not that a page was given; `page` tells the two apart.
    if (!text) return std::nullopt;
    page = ParseDosCodePage(*text);
    if (!page) return "--codepage needs " + DosCodePageList();
    return std::nullopt;
}

// What a declined overwrite question kept, for one file or two.
std::string KeptText(const std::vector<std::string>& names) {
    std::string text;
    // One name gives "A exists; it was kept", two give "A and B exist; they were kept". The list
    // has one entry per file that was left as it was.
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? " and " : "") + names[i];
    return text + (names.size() == 1 ? " exists; it was kept (give --overwrite to replace it)"
                                     : " exist; they were kept (give --overwrite to replace them)");
}

// Where the problems of one source's run go: standard error at once for a
// single source, the batch's closing table for several.
using ProblemReport = std::function<void(const std::string& line)>;

// Has the shape of a ProblemReport, so the single-source commands pass it where a batch passes a
// function that fills a table row.
void ToStandardError(const std::string& line) { std::fprintf(stderr, "%s: %s\n", kProgram.data(), line.c_str()); }

// A refused target that holds a calendar is most often a shell pattern
// that matched two calendars: the command line says what it wants.
std::string WithBatchHint(std::string message) {
    // The phrase is searched for inside the message, so text around it does not matter. Other
    // messages come back unchanged.
    if (message.find(kMsgNeverWrittenOver) != std::string::npos) message += "\n(several sources want --output-dir DIR)";
    return message;
}

// The folder part of a target, with its problem when it is no folder: a
// missing folder is named before any source is read.
std::optional<std::string> TargetFolderProblem(const std::string& target) {
    const std::size_t slash = target.find_last_of('/');
    // Without a slash the target lies in the current folder, and with its one slash at the front
    // it lies in the root, so there is nothing to check. "out/a.ics" has "out" checked. A missing
    // "new/" also ends up here as "new", since TargetInFolder leaves it as typed.
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    return OutputFolderProblem(target.substr(0, slash));
}

bool IsFolderPath(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a folder counts as one. A path that cannot be looked up,
    // the empty one included, counts as no folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A TARGET that is a folder takes the source's own file name inside it, as
// cp does.
std::string TargetInFolder(const std::string& target, const std::string& fileName) {
    // This return also covers an empty target, for which back() below would be undefined. "out"
    // and "out/" both become "out/JOHNEVEN.OVW" for that file name.
    if (!IsFolderPath(target)) return target;
    return target + (target.back() == '/' ? "" : "/") + fileName;
}

// The batch's progress on standard error: a bar on a terminal, plain lines
// otherwise, nothing when quiet.
class BatchProgress {
public:
    // The kind of display is settled once, by whether standard error is a terminal, so a log file
    // gets whole lines without control sequences.
    BatchProgress(std::size_t total, bool quiet) : total_(total), quiet_(quiet), bar_(isatty(STDERR_FILENO) != 0) {}
    // Takes the bar off the line when the batch leaves early, for instance by an exception.
    ~BatchProgress() { clear(); }
    // `done` must not exceed the total: the rest of the bar is an unsigned difference and would
    // wrap round. The batch calls this before it works on a source, so the bar is already full
    // while the last one runs.
    void show(std::size_t done, const std::string& name) {
        if (quiet_) return;
        const std::string count = std::to_string(done) + "/" + std::to_string(total_);
        if (!bar_) {
            std::fprintf(stderr, "%s: [%s] %s\n", kProgram.data(), count.c_str(), TerminalText(name).c_str());
            return;
        }
        constexpr std::size_t kBarWidth = 20;
        // Integer division rounds down: 3 of 8 gives 60 / 8 = 7, hence seven '#' and thirteen '.'.
        // A total of 0 is taken as a full bar, which avoids a division by zero.
        const std::size_t filled = total_ == 0 ? kBarWidth : done * kBarWidth / total_;
        const std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, '.');
        // The carriage return and the erase sequence clear the previous line first, so a shorter
        // name leaves no rest of a longer one behind.
        std::fprintf(stderr, "\r\033[K[%s] %s %s", bar.c_str(), count.c_str(), TerminalText(name).c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    void clear() {
        // Nothing is written unless a bar is on the screen, so a second call, such as the
        // destructor's after an explicit one, has no effect.
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        shown_ = false;
    }

private:
    std::size_t total_;
    bool quiet_;
    bool bar_;
    bool shown_ = false;
};

// Prints the closing table; the batch's exit status.
int FinishBatch(const std::vector<BatchResult>& results) {
    const std::string table = BatchTable(results);
    // fwrite may only fill the buffer, so the flush is part of the test; a full disk would
    // otherwise go unnoticed. The status is then 3, whatever the rows say, although the calendars
    // themselves may have been written.
    if (std::fwrite(table.data(), 1, table.size(), stdout) != table.size() || std::fflush(stdout) != 0) {
        ToStandardError(std::string("cannot write standard output: ") + std::strerror(errno));
        return kExitFileError;
    }
    return BatchExitStatus(results);
}

// The paths the operands name that the batch cannot read, as failed rows.
void AddProblems(const std::vector<std::string>& problems, std::vector<BatchResult>& results) {
    for (const std::string& problem : problems) {
        BatchResult r;
        // Each problem comes as "path: reason" and is split at the first colon followed by a
        // blank: "old/a.app: no such file" gives the source "old/a.app". Without such a colon the
        // whole line becomes both the source and the failure.
        const std::size_t colon = problem.find(": ");
        r.source = problem.substr(0, colon);
        r.failure = colon == std::string::npos ? problem : problem.substr(colon + 2);
        results.push_back(std::move(r));
    }
}

// The conversion's choices that every source shares; the exit status of a
// usage error, or none.
std::optional<int> ReadConvertSetup(const ParsedOptions& options, RunChoices& choices, std::optional<CivilDate>& from,
                                    std::optional<CivilDate>& to) {
    std::optional<CivilDate> today;
    // The options are checked here once, before a source is opened, so a wrong one stops a batch
    // before its first file.
    if (auto error = ReadTodayOption(options, today)) return ReportUsageError(kProgram, *error);
    std::string problem;
    from = RangeDate(options, "from", kDefaultFrom, problem);
    if (!from) return Usage(problem);
    to = RangeDate(options, "to", kDefaultTo, problem);
    if (!to) return Usage(problem);
    // DayOf turns a date it cannot hold into kNoRangeDay, which no longer tells too early from too
    // late. That is why the check at the end of this function works on the calendar dates.
    choices.range = DateRange {DayOf(*from), DayOf(*to)};
    if (auto wrong = CodePageOption(options, choices.codePage)) return Usage(*wrong);
    // A known code page may still lack a translation table on this system. The second look at the
    // option is always filled, because codePage is set only when the option was given.
    if (choices.codePage && !DosToWindows1252(*choices.codePage))
        return Usage("code page " + *options.value("codepage") + " is not available on this system");
    if (today) SetFixedToday(*today);
    if (auto message = OutsideDayNumbers(*from, *to)) {
        std::fprintf(stderr, "%s: %s\n", kProgram.data(), std::string(*message).c_str());
        return kExitUsage;
    }
    return std::nullopt;
}

// One source's conversion: its checks, the rule for existing targets and
// the run. In a batch nothing is asked and nothing waits.
int ConvertSource(const ParsedOptions& options, RunChoices& choices, bool batch, const ProblemReport& report) {
    // The value for the paths that fail a check; SourceType may replace it along with its message.
    int status = kExitUsage;
    std::optional<Edition> type;
    try {
        // SourceType reads --type and writes its messages to standard error. A batch has refused
        // --type already and needs the message in its table row, so it detects the edition by
        // itself.
        if (!batch) {
            type = SourceType(options, choices.source, status);
        } else if (FileExists(choices.source)) {
            type = DetectEdition(choices.source);
            if (!type || !IsDosEdition(*type)) {
                report(CannotTell(choices.source));
                return kExitUsage;
            }
        } else {
            type = Edition::Classic;  // the run's checks name the missing source
        }
    } catch (const FileError& e) {
        report(e.what());
        return kExitFileError;
    }
    if (!type) return status;
    // Written into the caller's choices, where ConvertBatch reads it back for its table row.
    choices.type = *type;
    const bool overwrite = options.has("overwrite");
    choices.replaceExisting = overwrite;
    // A batch's conversions wait for no Enter.
    TerminalSink sink(stdout, batch ? nullptr : stdin, options.has("quiet"));
    try {
        auto failure = CheckRunChoices(choices, [&](std::string_view q) {
            // The order matters: --overwrite answers yes without a question, and a batch answers
            // no without one. The target is read when the question comes up, not when this
            // function is made.
            return overwrite || (!batch && AskOverwrite(choices.target, q));
        });
        if (failure) {
            // A failure with an empty message is a declined overwrite; `kept` then names the files
            // that stay.
            if (failure->message.empty()) report(KeptText(failure->kept));
            else if (failure->focus == FocusTarget::InputFile)
                report(choices.source + ": " + DisplayText(failure->message));
            else report(WithBatchHint(DisplayText(failure->message)));
            return kExitUsage;
        }
        RunLosses losses;
        RunOutcome outcome = RunConversion(choices, sink, &losses);
        // The sink is finished before the outcome is looked at, so this happens for a calendar
        // that was not created too, and ahead of the message about losses.
        sink.finish();
        if (outcome != RunOutcome::Written) return kExitNotCreated;
        if (losses.total() > 0) {
            ReportLosses(choices, losses);
            return kExitIncomplete;
        }
        return kExitWritten;
    } catch (const FileError& e) {
        // Status lines still in the buffer of standard output come out first, so the error appears
        // after the steps that led to it.
        std::fflush(stdout);
        report(e.what());
        return kExitFileError;
    }
}

// `ovconv convert SOURCE... --output-dir DIR`: one calendar file per source.
int ConvertBatch(const ParsedOptions& options, const RunChoices& setup) {
    // One word could not be right for sources of different editions, so it is refused instead of
    // ignored.
    if (options.has("type")) return Usage("--type names one SOURCE's edition; a batch tells each by its content");
    const std::optional<std::string> folder = options.value("output-dir");
    // Reached without the option when more than two operands were given, for example by a shell
    // pattern.
    if (!folder) return Usage("several sources need --output-dir DIR");
    if (auto problem = OutputFolderProblem(*folder)) {
        ToStandardError(*problem);
        return kExitUsage;
    }
    std::vector<std::string> problems;
    const std::vector<BatchSource> sources = BatchSources(options.operands, options.has("recursive"), true, problems);
    std::vector<BatchResult> results;
    // Paths that could not be read become the first rows, so they show in the closing table and
    // take part in the exit status while the others are still converted.
    AddProblems(problems, results);
    BatchTargets targets(*folder);
    for (const BatchSource& source : sources) {
        BatchResult r;
        r.source = source.path;
        r.edition = source.edition;
        // A fresh copy for each source, since ConvertSource writes the edition and the overwrite
        // permission into it and the next source must not inherit them.
        RunChoices choices = setup;
        choices.source = source.path;
        // The Windows edition's names are fixed (four letters and EVEN), so a
        // name two sources share cannot be numbered: the second is left.
        const std::string name = FileNameOf(DefaultTargetName(source.path));
        // Two sources whose names share their first four characters, such as JOHNSON.APP and
        // JOHNNY.APP, want the same file in one folder. The first gets it; for the second the
        // result is empty and the row names the clash.
        const std::optional<std::string> target = targets.targetFor(source.below, name, false);
        if (!target) {
            r.failure =
                source.below + name + " is another source's target; convert " + source.path + " alone with a TARGET";
        } else if (auto problem = MakeFoldersBelow(*folder, source.below)) {
            r.failure = *problem;
        } else {
            choices.target = *target;
            const int status =
                ConvertSource(options, choices, true, [&](const std::string& line) { r.failure = BatchLine(line); });
            r.edition = choices.type;
            // The row names a target only when a file was written. A calendar with losses counts
            // as written and gets a warning on top.
            if (status == kExitWritten || status == kExitIncomplete) r.target = choices.target;
            if (status == kExitIncomplete) r.warnings.push_back("written without some appointments (see above)");
            // Not created is kept apart from failed: the source was read, but no calendar came of
            // it.
            if (status == kExitNotCreated) r.nothing = true;
            // Fills in a reason when ConvertSource reported no line, so a failed row is never
            // without one. A reported reason is kept.
            if (status != kExitWritten && status != kExitIncomplete && status != kExitNotCreated && r.failure.empty())
                r.failure = "not written";
        }
        results.push_back(std::move(r));
    }
    return FinishBatch(results);
}

int Convert(const ParsedOptions& options) {
    RunChoices choices;
    std::optional<CivilDate> fromDate, toDate;
    if (auto status = ReadConvertSetup(options, choices, fromDate, toDate)) return *status;
    const auto& operands = options.operands;
    if (operands.empty()) return Usage("convert needs a SOURCE");
    // Two operands without --output-dir are a SOURCE and its TARGET; a third can only mean several
    // sources. ConvertBatch then insists on the folder.
    if (options.has("output-dir") || operands.size() > 2) return ConvertBatch(options, choices);
    choices.source = SourceAsFound(operands[0]);
    // The source must be settled first, because the default name is made from it. That name is
    // also used when the second operand is a folder; the folder part of the default is then
    // dropped.
    choices.target = operands.size() == 2 ? TargetInFolder(operands[1], FileNameOf(DefaultTargetName(choices.source)))
                                          : DefaultTargetName(choices.source);
    if (auto problem = TargetFolderProblem(choices.target)) {
        ToStandardError(*problem);
        return kExitUsage;
    }
    return ConvertSource(options, choices, false, &ToStandardError);
}

// A --from or --to day of the export; `fallback` when the option is not given.
std::optional<RangeDay> ExportDay(const ParsedOptions& options, std::string_view name, RangeDay fallback,
                                  std::string& problem) {
    auto text = options.value(name);
    if (!text) return fallback;
    std::optional<CivilDate> date = ParseCommandLineDate(*text);
    // A text that is no date and a date outside 1900 to 9999 both end as kNoRangeDay, so one test
    // and one message serve both.
    const RangeDay day = date ? DayOf(*date) : kNoRangeDay;
    if (day == kNoRangeDay) {
        problem = "--" + std::string(name) + " needs a date MM/DD/YYYY or YYYY-MM-DD from 1900 to " +
                  std::to_string(kLastRangeYear) + ", not '" + *text + "'";
        return std::nullopt;
    }
    return day;
}

// The export's check of the edition, which also reads the Windows edition's
// calendar and to-do files; false after its message. A batch has no --type:
// each source's edition is told by its content.
bool ExportSourceType(const ParsedOptions& options, ExportChoices& choices, bool batch, const ProblemReport& report,
                      int& status) {
    std::optional<Edition> given;
    // A batch skips this and leaves `given` empty. The user's word ovw stands for both kinds of
    // Windows edition file, so the to-do edition is not accepted as a choice of its own.
    if (!batch && !TypeOption(
                      options, [](Edition e) { return e != Edition::OvwToDo; }, given, status))
        return false;
    // In a batch --codepage is the DOS sources' code page; the Windows
    // edition's files keep Windows-1252.
    std::optional<ExportRefusal> refusal = CheckExportChoices(choices, given, !batch && options.has("codepage"));
    if (!refusal) return true;
    status = kExitUsage;
    // `status` is already the usage error here; the cases differ in where the message goes. In a
    // batch an unknown edition becomes the reason in the table row instead of a usage message.
    switch (refusal->kind) {
    case ExportRefusal::Kind::Conflict: ReportTypeConflict(refusal->conflict); break;
    case ExportRefusal::Kind::EditionUnknown:
        if (batch) report(CannotTell(choices.source));
        else status = Usage(CannotTell(choices.source));
        break;
    case ExportRefusal::Kind::CodePageOfWindowsEdition:
        status = Usage("--codepage does not apply to --type ovw: its texts are in Windows-1252");
        break;
    }
    return false;
}

// The export's choices that every source of the command line shares.
struct ExportSetup {
    // Copied for each source before its name, target and edition are filled in.
    ExportChoices base;
    // Empty when --caldav was not given. Its presence decides throughout the export between the
    // server and a file.
    std::optional<caldav::CalDavChoices> upload;
};

// Reads the options once; the exit status of a usage error, or none.
std::optional<int> ReadExportSetup(const ParsedOptions& options, ExportSetup& setup) {
    std::optional<CivilDate> today;
    if (auto error = ReadTodayOption(options, today)) return ReportUsageError(kProgram, *error);
    std::string problem;
    // Day 0 and kNoRangeDay stand for an open start and an open end.
    auto from = ExportDay(options, "from", 0, problem);
    if (!from) return Usage(problem);
    auto to = ExportDay(options, "to", kNoRangeDay, problem);
    if (!to) return Usage(problem);
    // Equal days pass and give a range of one day. The test needs kNoRangeDay to compare no lower
    // than a real day, or --from alone would be refused.
    if (*to < *from) return Usage("--to must not come before --from");
    if (auto error = ReadCalDavOptions(options, setup.upload)) return ReportUsageError(kProgram, *error);
    ExportChoices& choices = setup.base;
    choices.range = {*from, *to};
    std::optional<DosCodePage> dos;
    if (auto wrong = CodePageOption(options, dos)) return Usage(*wrong);
    // Without --codepage the field keeps the value ExportChoices starts with.
    if (dos) choices.codePage = static_cast<int>(*dos);
    if (auto zone = options.value("timezone")) choices.timezone = *zone;
    if (today) {
        // The one option sets both the day the program takes as today and the stamp of the
        // components, so the two agree. Without it the stamp is left as it was.
        SetFixedToday(*today);
        choices.stamp = StampOfDay(DMYToDay(today->day, today->month, today->year));
    }
    return std::nullopt;
}

// One source's export: its checks, the rule for an existing target and the
// run. In a batch nothing is asked and the counts go to `counts`.
int ExportSource(const ParsedOptions& options, const ExportSetup& setup, ExportChoices& choices, StatusSink& sink,
                 const ProblemReport& report, bool batch, ExportCounts* counts) {
    if (!FileExists(choices.source)) {
        // The path may exist and still be no regular file, which gets its own reason. Otherwise
        // the message is the one for a missing source.
        const std::optional<std::string> reason = NotRegularReason(choices.source);
        report(choices.source + ": " + (reason ? "is " + *reason : DisplayText(*SourceMissingMessage(choices.source))));
        return kExitUsage;
    }
    int status = kExitUsage;
    try {
        // Must come before the upload part below, which needs choices.type to make the suffix for
        // pruning.
        if (!ExportSourceType(options, choices, batch, report, status)) return status;
    } catch (const FileError& e) {
        report(e.what());
        return kExitFileError;
    }
    // An upload writes to a temporary file and "-" to standard output, so neither has an existing
    // target to protect.
    if (!setup.upload && choices.target != "-") {
        try {
            // Asked before --overwrite is looked at, so that option cannot lift this refusal.
            if (auto message = ExportTargetMessage(choices.target, choices.source)) {
                report(WithBatchHint(DisplayText(*message)));
                return kExitUsage;
            }
        } catch (const FileError& e) {
            report(e.what());
            return kExitFileError;
        }
        if (FileExists(choices.target)) {
            if (!options.has("overwrite") && (batch || !AskOverwrite(choices.target, kMsgOverwrite))) {
                report(choices.target + " exists; it was kept (give --overwrite to replace it)");
                return kExitUsage;
            }
            // Set only when the file exists and either the option or the answer allowed replacing
            // it.
            choices.replaceExisting = true;
        }
    }
    // Refers to `choices` instead of copying it, so the target set later by the upload is the one
    // used. The exceptions become statuses in here because ExportToCalDav catches FileError alone;
    // an ExportChoiceError would pass through it.
    auto run = [&]() {
        try {
            ExportOutcome outcome = RunExportThroughModule(choices, sink, counts);
            return outcome == ExportOutcome::Written ? kExitWritten : kExitNotCreated;
        } catch (const FileError& e) {
            report(e.what());
            return kExitFileError;
        } catch (const ExportChoiceError& e) {
            report(e.what());
            return kExitUsage;
        }
    };
    if (!setup.upload) return run();
    // A copy for this source, because the suffix is made from its calendar name and edition. In a
    // batch each upload therefore carries its own suffix for pruning.
    caldav::CalDavChoices upload = *setup.upload;
    upload.pruneSuffix = CalendarUidSuffix(CalendarNameOf(choices.source), choices.type);
    return ExportToCalDav(kProgram, upload, [&](const std::string& target) {
        // From here on the target is the temporary file, which is gone when ExportToCalDav
        // returns. Callers must not show it afterwards.
        choices.target = target;
        choices.forUpload = true;
        return run();
    });
}

// `ovconv export SOURCE... --output-dir DIR`: one .ics per calendar.
int ExportBatch(const ParsedOptions& options, const ExportSetup& setup) {
    if (options.has("type")) return Usage("--type names one SOURCE's edition; a batch tells each by its content");
    const std::optional<std::string> folder = options.value("output-dir");
    // With the next line this leaves exactly one destination: the server or the folder.
    if (setup.upload && folder) return Usage("--caldav sends the export to the server: give no --output-dir");
    if (!setup.upload && !folder) return Usage("several sources need --output-dir DIR (or --caldav URL)");
    if (folder) {
        if (auto problem = OutputFolderProblem(*folder)) {
            ToStandardError(*problem);
            return kExitUsage;
        }
    }
    std::vector<std::string> problems;
    std::vector<BatchResult> results;
    std::vector<BatchSource> sources;
    // Finding the calendars can fail with an ExportChoiceError, which ends the batch before a
    // source is exported.
    try {
        sources = BatchSources(options.operands, options.has("recursive"), false, problems);
    } catch (const ExportChoiceError& e) {
        ToStandardError(e.what());
        return kExitUsage;
    }
    AddProblems(problems, results);
    // For an upload the folder is empty and the object stays unused, since names are asked for
    // only when there is a folder.
    BatchTargets targets(folder.value_or(""));
    // An upload shows its own summary lines: no bar between them.
    BatchProgress progress(sources.size(), options.has("quiet") || setup.upload.has_value());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const BatchSource& source = sources[i];
        progress.show(i + 1, source.path);
        BatchResult r;
        r.source = source.path;
        r.edition = source.edition;
        ExportChoices choices = setup.base;
        choices.source = source.path;
        if (folder) {
            // ConvertBatch passes false here to forbid numbered names; the export does not, and
            // takes the result without a test for an empty one.
            choices.target = *targets.targetFor(source.below, FileNameOf(DefaultIcsName(source.path)));
            if (auto problem = MakeFoldersBelow(*folder, source.below)) {
                r.failure = *problem;
                results.push_back(std::move(r));
                continue;
            }
        }
        // Takes the place of the terminal sink, so the warnings of this source end up in its own
        // row. Both objects are new for each source and cannot mix the figures of two.
        WarningKeeper kept;
        ExportCounts counts;
        const int status = ExportSource(
            options, setup, choices, kept, [&](const std::string& line) { r.failure = BatchLine(line); }, true,
            &counts);
        r.edition = choices.type;
        r.warnings = kept.warnings();
        r.written = counts.total();
        if (status == kExitWritten) {
            // After an upload choices.target names the removed temporary file, so the row shows
            // the collection's URL.
            r.target = setup.upload ? setup.upload->url : choices.target;
        } else if (status == kExitNotCreated) {
            // Nothing to export is no failure: the row says so and carries no target.
            r.nothing = true;
        } else if (r.failure.empty()) {
            // An upload prints its details to standard error itself and may report no line, so the
            // row gets this general reason.
            r.failure = setup.upload ? "not every component is on the server" : "not written";
        }
        // A source that fails early never gets its edition into `choices`, so a failed row goes
        // back to the one found while the sources were collected.
        if (!r.failure.empty()) r.edition = source.edition;
        results.push_back(std::move(r));
    }
    // Cleared by hand because the destructor would run only after the table was printed.
    progress.clear();
    return FinishBatch(results);
}

int Export(const ParsedOptions& options) {
    ExportSetup setup;
    if (auto status = ReadExportSetup(options, setup)) return *status;
    const auto& operands = options.operands;
    if (operands.empty()) return Usage("export needs a SOURCE");
    // An .ics file or standard output is never a source: with --caldav it
    // is a TARGET given by mistake.
    if (setup.upload && std::any_of(operands.begin() + 1, operands.end(), [](const std::string& operand) {
            return operand == "-" || (operand.size() > 4 && EqualNoCase(operand.substr(operand.size() - 4), ".ics"));
        }))
        return Usage("--caldav sends the export to the server: give no TARGET");
    // With --caldav there is no TARGET, so a second operand is another source and two of them
    // already make a batch.
    if (options.has("output-dir") || operands.size() > 2 || (setup.upload && operands.size() == 2))
        return ExportBatch(options, setup);

    ExportChoices choices = setup.base;
    choices.source = SourceAsFound(operands[0]);
    if (operands.size() == 2) {
        // "-" is kept as typed, because it stands for standard output and not for a name in the
        // file system.
        choices.target =
            operands[1] == "-" ? operands[1] : TargetInFolder(operands[1], FileNameOf(DefaultIcsName(choices.source)));
    } else {
        choices.target = DefaultIcsName(choices.source);
    }
    // As in ExportSource, an upload and standard output have no folder to check.
    if (!setup.upload && choices.target != "-") {
        if (auto problem = TargetFolderProblem(choices.target)) {
            ToStandardError(*problem);
            return kExitUsage;
        }
    }
    // Standard output may carry the calendar itself.
    TerminalSink sink(stderr, stdin, options.has("quiet"));
    // The null pointer says that nobody wants the counts; a batch uses them for its table.
    return ExportSource(options, setup, choices, sink, &ToStandardError, false, nullptr);
}

int Dump(const ParsedOptions& options) {
    if (options.operands.size() != 1) return Usage("dump needs exactly one FILE");
    const std::string& name = options.operands[0];
    // Optional, so that the file is opened inside the try block but stays mapped after it: `bytes`
    // is a view into the mapping and must not outlive it.
    std::optional<MappedFile> file;
    try {
        file.emplace(name);
    } catch (const FileError& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram.data(), e.what());
        return kExitFileError;
    }
    std::span<const std::uint8_t> bytes = file->bytes();
    std::cout << "file: " << name << " (" << bytes.size() << " bytes)\n";
    // The text is printed while the structure is checked, so an inconsistent file is still shown.
    // An empty result means consistent.
    std::string problem = DumpCalendarFile(bytes, std::cout);
    std::cout.flush();
    // Checked after the flush and before the result of the check: when the text could not be
    // written, the status is 3 even if the file is also inconsistent.
    if (!std::cout) {
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", kProgram.data(), std::strerror(errno));
        return kExitFileError;
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram.data(), name.c_str(), problem.c_str());
        return 1;
    }
    return 0;
}

int RunCommand(const Command& command, const std::vector<std::string>& args) {
    ParsedOptions options;
    if (auto error = ParseOptions(command.options, args, options)) return ReportUsageError(kProgram, *error);
    // Comes before the command looks at its operands, so `ovconv convert --help` needs no SOURCE.
    if (auto status = HelpOrVersion(options, &command)) return *status;
    return command.run(options);
}

const Command* FindCommand(std::string_view name) {
    // The name has to match whole and in the same case. The pointer leads into the static table
    // and stays valid; null means that there is no such command.
    for (const Command& command : kCommands)
        if (name == command.name) return &command;
    return nullptr;
}

// `ovconv help [COMMAND]`: the overview, or one command's help.
int Help(const std::vector<std::string>& args) {
    ParsedOptions options;
    if (auto error = ParseOptions(kPlainOptions, args, options)) return ReportUsageError(kProgram, *error);
    // The null command makes `ovconv help --help` show the overview.
    if (auto status = HelpOrVersion(options, nullptr)) return *status;
    const auto& operands = options.operands;
    if (operands.size() > 1) return Usage("help takes at most one COMMAND, not '" + operands[1] + "'");
    const Command* command = nullptr;
    // The assignment inside the condition is intended: without an operand `command` stays null and
    // the overview is printed, and with one the lookup must succeed.
    if (!operands.empty() && !(command = FindCommand(operands[0])))
        return Usage("unknown command '" + operands[0] + "'");
    std::fputs((command ? CommandHelpText(*command) : OverviewHelpText()).c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Both calls come before a command can open a file or register a temporary one for removal on
    // a signal.
    GuardStandardStreams();
    InstallSignalCleanup();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("no command given");
    const std::string word = args[0];
    // Handled ahead of the table because it has no entry there and takes an operand of its own.
    if (word == "help") return Help({args.begin() + 1, args.end()});
    if (const Command* command = FindCommand(word)) return RunCommand(*command, {args.begin() + 1, args.end()});
    // A lone "-" is not taken for an option and is reported as an unknown command.
    if (word.size() > 1 && word[0] == '-') {
        // Options before any command: only --help and --version mean anything.
        ParsedOptions options;
        if (auto error = ParseOptions(kPlainOptions, args, options)) return ReportUsageError(kProgram, *error);
        if (auto status = HelpOrVersion(options, nullptr)) return *status;
        // Getting this far means that neither --help nor --version was among the options, so there
        // is nothing to run.
        return Usage(options.operands.empty() ? "no command given"
                                              : "options come after the command ('" + options.operands[0] + "')");
    }
    return Usage("unknown command '" + word + "'");
}
