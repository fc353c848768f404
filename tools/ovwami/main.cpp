// ovwami: a host for the add-in library, standing in for the word processor's
// macros. Loads libovwami.so, calls one export by name or ordinal with the
// arguments of the command line and prints the result code and every buffer
// the export filled.
//
//   ovwami [--library PATH] EXPORT|ORDINAL [ARGUMENT...]
//   ovwami --help | --version

#include <dlfcn.h>
#include <getopt.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "addin/include/ovwami.h"

namespace {

// Each value stands for one call signature that the switch in main knows how to make. Exports with
// the same parameters share a value, as the five dialog procedures share Proc. An export with a
// new signature needs a value here, a case in that switch and a row in kShapes.
enum class Shape { Wep, Proc, Window, WindowTitle, SelectCard, TwoTexts, ThreeTexts, TwoBuffers, WinFax, Callback };

// What an export's result says: a macro's result code, the Boolean in the
// low byte of INSTALL, a dialog procedure's "handled", or a plain number.
enum class ResultKind { Code, LowByteBoolean, Handled, Number };

struct ExportShape {
    std::string_view name;
    Shape shape;
    std::string_view arguments;  // for the usage text
    // The two labels under which main prints the buffers after the call. Null means the export
    // fills no such buffer, and PrintBuffer then prints nothing.
    const char* firstBuffer = nullptr;
    const char* secondBuffer = nullptr;
    ResultKind result = ResultKind::Code;
    // Used after a failed call to decide whether a missing display is worth mentioning.
    bool showsDialog = false;
};

// main finds its row here by the name ExportName returned and then reads through the pointer
// unconditionally, so a name in kOvwOrdinals must have a row here, spelled the same. Rows that end
// early take the defaults: no buffers, a Code result and no dialog.
const ExportShape kShapes[] = {
    {"WEP", Shape::Wep, "[EXIT-TYPE]", nullptr, nullptr, ResultKind::Number},
    {"SELECTCARD", Shape::SelectCard, "OWNER TITLE NO-REPLY-TEXT BLANK-REPLY-TEXT", nullptr, nullptr, ResultKind::Code,
     true},
    {"SELECTCARDPROC", Shape::Proc, "DIALOG MESSAGE WPARAM LPARAM", nullptr, nullptr, ResultKind::Handled},
    {"SELECTCARDS", Shape::WindowTitle, "OWNER TITLE", nullptr, nullptr, ResultKind::Code, true},
    {"SELECTCARDSPROC", Shape::Proc, "DIALOG MESSAGE WPARAM LPARAM", nullptr, nullptr, ResultKind::Handled},
    {"ENTERCOMMENT", Shape::WindowTitle, "OWNER TITLE", nullptr, nullptr, ResultKind::Code, true},
    {"ENTERCOMMENTPROC", Shape::Proc, "DIALOG MESSAGE WPARAM LPARAM", nullptr, nullptr, ResultKind::Handled},
    {"INSTALL", Shape::Window, "OWNER", nullptr, nullptr, ResultKind::LowByteBoolean, true},
    {"INSTALLPROC", Shape::Proc, "DIALOG MESSAGE WPARAM LPARAM", nullptr, nullptr, ResultKind::Handled},
    {"UPDATECARD", Shape::TwoTexts, "LABEL DOCUMENT"},
    {"MERGECREATE", Shape::TwoBuffers, "", "data_file", "cardfile"},
    {"MERGEUPDATE", Shape::ThreeTexts, "LABEL DOCUMENT CARDFILE"},
    {"FILLIN", Shape::TwoBuffers, "", "data_file", "directory"},
    {"WINFAX", Shape::WinFax, "OWNER TITLE", "name", "number", ResultKind::Code, true},
    {"WINFAXPROC", Shape::Proc, "DIALOG MESSAGE WPARAM LPARAM", nullptr, nullptr, ResultKind::Handled},
    {"DDECALLBACK", Shape::Callback, "TYPE FORMAT CONV HSZ1 HSZ2 DATA DATA1 DATA2", nullptr, nullptr,
     ResultKind::Number},
};

struct CodeMeaning {
    long code;
    std::string_view meaning;
};

// The result codes of the macro exports.
const CodeMeaning kCodes[] = {
    {OVW_OK, "success"},
    {OVW_CANCELLED, "dialog cancelled or nothing selected"},
    {OVW_NO_DATA_FILE, "data file not created"},
    {OVW_REPLACEMENT_CHOSEN, "a replacement text was chosen instead of a card"},
    {OVW_CARDFILE_NOT_OPEN, "the cardfile was not made the open one"},
    {OVW_NOT_ACKNOWLEDGED, "a comment post was not acknowledged"},
    {OVW_NO_MERGE_FILE, "the merge data file named in the document cannot be opened"},
    {OVW_NO_DOCUMENT, "the document cannot be opened"},
};

// kExitResult also ends --help and --version. The three values are spelled out in the last lines
// of the help text, which must change with them.
constexpr int kExitResult = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void PrintHelp() {
    std::printf(
        "Usage: ovwami [--library PATH] EXPORT|ORDINAL [ARGUMENT...]\n"
        "  or:  ovwami --help | --version\n\n"
        "Calls one export of the add-in library by name or ordinal, as the word\n"
        "processor's macros would, and prints its result with the result's meaning\n"
        "and every buffer the export filled.\n\n"
        "      --library PATH    the add-in library to load (also $OVWAMI_LIBRARY)\n"
        "  -h, --help            show this help and exit\n"
        "  -V, --version         show the program's version and exit\n\n"
        "Exports:\n");
    // Ordinals drive the outer loop, so the list follows the order of kOvwOrdinals and not that of
    // kShapes. The argument text is a string_view, which carries a length rather than a promised
    // terminator, hence the "%.*s" with an explicit size.
    for (const auto& ordinal : kOvwOrdinals)
        for (const auto& shape : kShapes)
            if (shape.name == ordinal.name)
                std::printf("  %2u %-17s %.*s\n", ordinal.ordinal, ordinal.name,
                            static_cast<int>(shape.arguments.size()), shape.arguments.data());
    std::printf(
        "\nMissing arguments are 0 or empty texts. Numbers may be written in decimal or 0x hex.\n\n"
        "Result codes of the macro exports:\n");
    for (const auto& c : kCodes)
        std::printf("  %3ld  %.*s\n", c.code, static_cast<int>(c.meaning.size()), c.meaning.data());
    std::printf(
        "INSTALL's low byte is 1 when its dialog ended with OK; a dialog procedure\n"
        "returns 1 when it handled the message.\n\n"
        "Exit status: 0 a result of 0 or more; 1 a failure code, or the library or the\n"
        "export could not be loaded; 2 a usage error.\n");
}

// Returns the exit status as well as printing, so that main can report a problem and leave in one
// statement.
int UsageError(const std::string& problem) {
    std::fprintf(stderr, "ovwami: %s\nTry 'ovwami --help'.\n", problem.c_str());
    return kExitUsage;
}

// The meaning printed beside a result, and whether the result is a failure.
std::string Meaning(const ExportShape& shape, long result, bool& failed) {
    failed = false;
    switch (shape.result) {
    case ResultKind::Code:
        // The sign alone decides failure; the table below supplies just the wording. A negative
        // code that is missing from kCodes is therefore still a failure, described as unknown, and
        // a positive one that is missing counts as success.
        failed = result < 0;
        for (const auto& c : kCodes)
            if (c.code == result) return std::string(c.meaning);
        return result > 0 ? "success" : "an unknown failure";
    case ResultKind::LowByteBoolean:
        // The upper bytes are ignored: 0x0100 has a low byte of 0 and is a failure, while 0x0101
        // has a low byte of 1 and is a success.
        failed = (result & 0xFF) == 0;
        return failed ? "the dialog did not end with OK" : "the dialog ended with OK";
    // "Not handled" is an ordinary answer of a dialog procedure, so failed stays false and the
    // exit status is 0.
    case ResultKind::Handled: return result != 0 ? "handled" : "not handled";
    case ResultKind::Number: break;
    }
    // An empty meaning tells main to print the bare number without parentheses.
    return {};
}

// Without one of these the library shows no dialog at all.
bool DisplayNamed() {
    // A variable that is set but empty counts as not set.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(name); v && *v) return true;
    return false;
}

// The library of the build for a program of the build tree; for an
// installed one the library installed with it.
std::string DefaultLibrary() {
    char self[4096];
    // readlink does not terminate what it writes, so the string below is built from the returned
    // length. On failure the length is -1 and the program path becomes empty.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string program(self, length > 0 ? static_cast<std::size_t>(length) : 0);
    // rfind with position 0 tests for a prefix. The added "/" keeps a sibling directory from
    // matching: a build tree /src/build must not claim a program in /src/build2.
    if (program.rfind(OVWAMI_BUILD_TREE "/", 0) == 0) return OVWAMI_DEFAULT_LIBRARY;
    // Keeps the directory with its slash, so /usr/bin/ovwami gives /usr/bin/ followed by the
    // installed library's relative path. With an empty program path find_last_of returns npos,
    // npos + 1 wraps to 0, and the relative path is left alone.
    return program.substr(0, program.find_last_of('/') + 1) + OVWAMI_INSTALLED_LIBRARY;
}

// Turns the word of the command line into the table's own spelling of the export name, or null if
// nothing matches. Names are compared with case, so "install" does not find INSTALL.
const char* ExportName(std::string_view word) {
    char* end = nullptr;
    const std::string text(word);
    const unsigned long ordinal = std::strtoul(text.c_str(), &end, 10);
    for (const auto& entry : kOvwOrdinals) {
        // The word counts as an ordinal if strtoul consumed all of it: "12" can match ordinal 12,
        // but "12x" can match just as a name. The test for an empty text is needed because strtoul
        // reads "" as 0 with end at the terminator.
        if (end && *end == '\0' && !text.empty() && entry.ordinal == ordinal) return entry.name;
        if (word == entry.name) return entry.name;
    }
    return nullptr;
}

// The words after the export, read by position. A position past the end gives "" or 0, so main can
// fetch a full set of parameters however few were typed. The pointers refer to argv's strings,
// which last as long as the program.
class Arguments {
public:
    Arguments(char** begin, char** end) : args_(begin, end) {}
    const char* Text(std::size_t i) const { return i < args_.size() ? args_[i] : ""; }
    std::uint32_t Number(std::size_t i) const {
        // Base 0 accepts decimal and 0x hex, and also reads a leading 0 as octal, so "010" is 8. A
        // negative number wraps: "-1" becomes 0xFFFFFFFF, which main's narrowing casts turn back
        // into -1 for a signed parameter or 0xFFFF for a 16-bit unsigned one. Text that is no
        // number gives 0.
        return i < args_.size() ? static_cast<std::uint32_t>(std::strtoll(args_[i], nullptr, 0)) : 0;
    }

private:
    std::vector<char*> args_;
};

void PrintBuffer(const char* name, const char* value) {
    if (name) std::printf("%s=%s\n", name, value);
}

}  // namespace

int main(int argc, char** argv) {
    std::string libraryPath;
    if (const char* fromEnvironment = std::getenv("OVWAMI_LIBRARY")) libraryPath = fromEnvironment;
    // "+": the options end at the export, whose arguments may start with "-".
    const option longOptions[] = {{"library", required_argument, nullptr, 'l'},
                                  {"help", no_argument, nullptr, 'h'},
                                  {"version", no_argument, nullptr, 'V'},
                                  {nullptr, 0, nullptr, 0}};
    // Silences getopt's own messages, since UsageError words them. The ":" after the "+" in the
    // option string makes a missing value come back as ':' instead of '?', which lets the loop
    // tell the two errors apart.
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, "+:hV", longOptions, nullptr)) != -1;) {
        if (c == 'h') {
            PrintHelp();
            return kExitResult;
        }
        if (c == 'V') {
            std::printf("ovwami 1.00\n");
            return kExitResult;
        }
        if (c == 'l') {
            // Replaces the path taken from the environment, so the option wins over
            // OVWAMI_LIBRARY.
            libraryPath = optarg;
        } else if (c == ':') {
            return UsageError("option '--library' needs a value PATH");
        } else {
            return UsageError(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    // An OVWAMI_LIBRARY or --library that is empty also ends up here and gets the default.
    if (libraryPath.empty()) libraryPath = DefaultLibrary();
    const int first = optind;
    if (first >= argc) return UsageError("no export given");
    const char* name = ExportName(argv[first]);
    if (!name) return UsageError(std::string("no export ") + argv[first]);
    const ExportShape* shape = nullptr;
    // The comparison is by text, as one side is a string_view, so it does not depend on both
    // tables sharing the same string.
    for (const auto& s : kShapes)
        if (s.name == name) shape = &s;

    // Like the word processor, the host keeps the library loaded until it ends.
    void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves the library's functions while it loads, so an unresolved one is reported
    // here rather than in the middle of the call.
    if (!library) {
        std::fprintf(stderr, "ovwami: %s\n", dlerror());
        return kExitFailure;
    }
    // The lookup goes by name even when an ordinal was typed, because ExportName has already
    // translated it.
    void* symbol = dlsym(library, name);
    if (!symbol) {
        std::fprintf(stderr, "ovwami: %s: %s\n", libraryPath.c_str(), dlerror());
        return kExitFailure;
    }

    const Arguments a(argv + first + 1, argv + argc);
    // Zero-filled, so a buffer the export leaves alone prints as an empty text. The extra byte
    // keeps a terminator behind a text that takes up all OVW_DATA_PATH_SIZE bytes.
    std::vector<char> buffer1(OVW_DATA_PATH_SIZE + 1, '\0'), buffer2(OVW_DATA_PATH_SIZE + 1, '\0');
    long result = 0;
    // The symbol is cast to the type of a function declared in ovwami.h. decltype does not
    // evaluate its operand, so naming the function here does not make the program need it at link
    // time. One declaration serves all exports of a shape, so their signatures must stay alike.
    switch (shape->shape) {
    case Shape::Wep: result = reinterpret_cast<decltype(&WEP)>(symbol)(static_cast<std::int16_t>(a.Number(0))); break;
    case Shape::Proc:
        result = reinterpret_cast<decltype(&INSTALLPROC)>(
            symbol)(static_cast<OVW_HWND>(a.Number(0)), static_cast<std::uint16_t>(a.Number(1)),
                    static_cast<std::uint16_t>(a.Number(2)), static_cast<std::int32_t>(a.Number(3)));
        break;
    case Shape::Window:
        result = reinterpret_cast<decltype(&INSTALL)>(symbol)(static_cast<OVW_HWND>(a.Number(0)));
        break;
    case Shape::WindowTitle:
        result = reinterpret_cast<decltype(&SELECTCARDS)>(symbol)(static_cast<OVW_HWND>(a.Number(0)), a.Text(1));
        break;
    case Shape::SelectCard:
        result = reinterpret_cast<decltype(&SELECTCARD)>(symbol)(static_cast<OVW_HWND>(a.Number(0)), a.Text(1),
                                                                 a.Text(2), a.Text(3));
        break;
    case Shape::TwoTexts: result = reinterpret_cast<decltype(&UPDATECARD)>(symbol)(a.Text(0), a.Text(1)); break;
    case Shape::ThreeTexts:
        result = reinterpret_cast<decltype(&MERGEUPDATE)>(symbol)(a.Text(0), a.Text(1), a.Text(2));
        break;
    case Shape::TwoBuffers:
        result = reinterpret_cast<decltype(&MERGECREATE)>(symbol)(buffer1.data(), buffer2.data());
        break;
    case Shape::WinFax:
        // The title is the last parameter of the call but the second word on the command line,
        // because the two buffers between them are supplied by the host.
        result = reinterpret_cast<decltype(&WINFAX)>(symbol)(static_cast<OVW_HWND>(a.Number(0)), buffer1.data(),
                                                             buffer2.data(), a.Text(1));
        break;
    case Shape::Callback:
        result = static_cast<long>(reinterpret_cast<decltype(&DDECALLBACK)>(
            symbol)(static_cast<std::uint16_t>(a.Number(0)), static_cast<std::uint16_t>(a.Number(1)), a.Number(2),
                    a.Number(3), a.Number(4), a.Number(5), a.Number(6), a.Number(7)));
        break;
    }
    bool failed = false;
    const std::string meaning = Meaning(*shape, result, failed);
    if (meaning.empty()) std::printf("result=%ld\n", result);
    else std::printf("result=%ld (%s)\n", result, meaning.c_str());
    // Printed after a failure too, so whatever the export wrote before it gave up can be seen.
    PrintBuffer(shape->firstBuffer, buffer1.data());
    PrintBuffer(shape->secondBuffer, buffer2.data());
    // stdout may be buffered while stderr is not; flushing keeps the result ahead of the hint
    // below when both go to the same place.
    std::fflush(stdout);
    if (failed && shape->showsDialog && !DisplayNamed())
        std::fprintf(stderr,
                     "ovwami: no display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset): %s "
                     "could not show its dialog\n",
                     name);
    return failed ? kExitFailure : kExitResult;
}
