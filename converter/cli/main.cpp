// ovconv: converts a DOS calendar of the organiser into the Windows
// edition's calendar file, or shows such a file as text.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "converter/appt/dates.h"
#include "converter/cli/terminal_sink.h"
#include "converter/run/conversion_run.h"
#include "converter/support/clock.h"
#include "converter/support/codepage.h"
#include "converter/support/file_error.h"
#include "converter/support/files.h"
#include "converter/writer/calendar_dump.h"

namespace {

using namespace ovw;

constexpr int kExitWritten = 0;
constexpr int kExitNotCreated = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFileError = 3;

constexpr const char* kUsage =
    "Usage:\n"
    "  ovconv convert --type classic|plus|v2 [--from MM/DD/YYYY] [--to MM/DD/YYYY]\n"
    "                 [--today MM/DD/YYYY] [--codepage CP] [--overwrite] SOURCE [TARGET]\n"
    "  ovconv dump FILE\n"
    "  ovconv --help | --version\n"
    "\n"
    "convert  reads SOURCE (an OV Classic or OV+ .APP file, or an OV 2.0 .DB table)\n"
    "         and writes the Windows edition's calendar file TARGET, plus its to-do\n"
    "         file beside it when the source holds to-do items. Status lines go to\n"
    "         standard output; each wait for Enter reads a line from standard input\n"
    "         (end of input counts as Enter).\n"
    "  --type       the source edition\n"
    "  --from, --to the date range kept (default 01/01/1990 to 12/31/1999)\n"
    "  --today      the date the run takes as today\n"
    "  --codepage   the source's DOS code page (437, 850, 852, 860, 863 or 865):\n"
    "               texts and notes are written in Windows-1252 (default: bytes\n"
    "               copied unchanged)\n"
    "  --overwrite  replace an existing TARGET without asking\n"
    "  TARGET       default: the source's directory, the first four characters\n"
    "               of its name and EVEN.OVW\n"
    "dump     shows a calendar or to-do file as text (texts as UTF-8 from\n"
    "         Windows-1252) and checks its structure.\n"
    "\n"
    "Exit status: 0 calendar written (dump: file consistent); 1 calendar NOT created\n"
    "(dump: file inconsistent); 2 usage error or failed check; 3 a file operation failed.\n";

int Usage(const std::string& problem) {
    std::fprintf(stderr, "ovconv: %s\n\n%s", problem.c_str(), kUsage);
    return kExitUsage;
}

// A date given on the command line must be a whole, valid MM/DD/YYYY with
// all four digits of the year (a year below 100 would be read as 19yy).
std::optional<std::string> StrictDate(const std::string& text) {
    if (text.size() != 10) return std::nullopt;
    PictureDate d = PictureToDMY("mm/dd/yyyy", text);
    if (!d.valid || d.date.year < 1900) return std::nullopt;
    return text;
}

bool AskOverwrite(std::string_view question) {
    if (!isatty(STDIN_FILENO)) return false;
    std::fprintf(stderr, "%s [y/N] ", DisplayText(question).c_str());
    std::fflush(stderr);
    std::string answer;
    std::getline(std::cin, answer);
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

int Convert(const std::vector<std::string>& args) {
    RunChoices choices;
    std::optional<ConversionType> type;
    std::string from = "01/01/1990", to = "12/31/1999";
    std::optional<std::string> today;
    bool overwrite = false;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* name) -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            (void)name;
            return args[++i];
        };
        if (a == "--type") {
            auto v = value("--type");
            if (!v) return Usage("--type needs a value");
            if (*v == "classic") type = ConversionType::Classic;
            else if (*v == "plus") type = ConversionType::Plus;
            else if (*v == "v2") type = ConversionType::V2;
            else return Usage("unknown --type '" + *v + "' (classic, plus or v2)");
        } else if (a == "--from" || a == "--to" || a == "--today") {
            auto v = value(a.c_str());
            if (!v || !StrictDate(*v)) return Usage(a + " needs a date MM/DD/YYYY");
            (a == "--from" ? from : a == "--to" ? to : today.emplace()) = *v;
        } else if (a == "--codepage") {
            auto v = value("--codepage");
            choices.codePage = v ? ParseDosCodePage(*v) : std::nullopt;
            if (!choices.codePage) return Usage("--codepage needs " + DosCodePageList());
            if (!DosToWindows1252(*choices.codePage)) return Usage("code page " + *v + " is not available on this system");
        } else if (a == "--overwrite") {
            overwrite = true;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            return Usage("unknown option '" + a + "'");
        } else {
            positional.push_back(a);
        }
    }
    if (!type) return Usage("convert needs --type");
    if (positional.empty() || positional.size() > 2) return Usage("convert needs SOURCE and at most one TARGET");
    if (today) {
        PictureDate d = PictureToDMY("mm/dd/yyyy", *today);
        SetFixedToday({d.date.year, d.date.month, d.date.day});
    }
    choices.type = *type;
    choices.source = positional[0];
    choices.target = positional.size() == 2 ? positional[1] : DefaultTargetName(choices.source);
    choices.startText = from;
    choices.endText = to;

    if (!ReaderFor(choices.type)) {
        std::fprintf(stderr, "ovconv: the reader for \"%s\" is not available in this version\n",
                     std::string(ConversionTypeName(choices.type)).c_str());
        return kExitUsage;
    }
    auto failure = CheckRunChoices(choices, [&](std::string_view q) { return overwrite || AskOverwrite(q); });
    if (failure) {
        if (failure->message.empty())
            std::fprintf(stderr, "ovconv: %s exists; it was kept (give --overwrite to replace it)\n",
                         choices.target.c_str());
        else
            std::fprintf(stderr, "ovconv: %s\n", DisplayText(failure->message).c_str());
        return kExitUsage;
    }

    TerminalSink sink(stdout, stdin);
    try {
        RunOutcome outcome = RunConversion(choices, sink);
        std::fflush(stdout);
        return outcome == RunOutcome::Written ? kExitWritten : kExitNotCreated;
    } catch (const FileError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "ovconv: %s\n", e.what());
        return kExitFileError;
    }
}

int Dump(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage("dump needs exactly one FILE");
    std::vector<std::uint8_t> bytes;
    try {
        InputFile in(args[0]);
        bytes.resize(static_cast<std::size_t>(in.size()));
        in.readExact(bytes);
    } catch (const FileError& e) {
        std::fprintf(stderr, "ovconv: %s\n", e.what());
        return kExitFileError;
    }
    std::cout << "file: " << args[0] << " (" << bytes.size() << " bytes)\n";
    std::string problem = DumpCalendarFile(bytes, std::cout);
    std::cout.flush();
    if (!problem.empty()) {
        std::fprintf(stderr, "ovconv: %s: %s\n", args[0].c_str(), problem.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("no command given");
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "--version") {
        std::puts("ovconv 1.00");
        return 0;
    }
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    if (command == "convert") return Convert(args);
    if (command == "dump") return Dump(args);
    return Usage("unknown command '" + command + "'");
}
