// ovwami: a host for the add-in library, standing in for the word processor's
// macros. Loads libovwami.so, calls one export by name or ordinal with the
// arguments of the command line and prints the result code and every buffer
// the export filled.
//
//   ovwami [--library PATH] EXPORT|ORDINAL [ARGUMENT...]

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ovwami.h"

namespace {

enum class Shape { Wep, Proc, Window, WindowTitle, SelectCard, TwoTexts, ThreeTexts, TwoBuffers, WinFax, Callback };

struct ExportShape {
    std::string_view name;
    Shape shape;
    std::string_view arguments;  // for the usage text
    const char* firstBuffer = nullptr;
    const char* secondBuffer = nullptr;
};

const ExportShape kShapes[] = {
    {"WEP", Shape::Wep, "[EXIT-TYPE]"},
    {"SELECTCARD", Shape::SelectCard, "OWNER TITLE NO-REPLY-TEXT BLANK-REPLY-TEXT"},
    {"SELECTCARDPROC", Shape::Proc, "DIALOG MESSAGE WPARAM LPARAM"},
    {"SELECTCARDS", Shape::WindowTitle, "OWNER TITLE"},
    {"SELECTCARDSPROC", Shape::Proc, "DIALOG MESSAGE WPARAM LPARAM"},
    {"ENTERCOMMENT", Shape::WindowTitle, "OWNER TITLE"},
    {"ENTERCOMMENTPROC", Shape::Proc, "DIALOG MESSAGE WPARAM LPARAM"},
    {"INSTALL", Shape::Window, "OWNER"},
    {"INSTALLPROC", Shape::Proc, "DIALOG MESSAGE WPARAM LPARAM"},
    {"UPDATECARD", Shape::TwoTexts, "LABEL DOCUMENT"},
    {"MERGECREATE", Shape::TwoBuffers, "", "data_file", "cardfile"},
    {"MERGEUPDATE", Shape::ThreeTexts, "LABEL DOCUMENT CARDFILE"},
    {"FILLIN", Shape::TwoBuffers, "", "data_file", "directory"},
    {"WINFAX", Shape::WinFax, "OWNER TITLE", "name", "number"},
    {"WINFAXPROC", Shape::Proc, "DIALOG MESSAGE WPARAM LPARAM"},
    {"DDECALLBACK", Shape::Callback, "TYPE FORMAT CONV HSZ1 HSZ2 DATA DATA1 DATA2"},
};

int Usage() {
    std::fprintf(stderr, "usage: ovwami [--library PATH] EXPORT|ORDINAL [ARGUMENT...]\n\nexports:\n");
    for (const auto& ordinal : kOvwOrdinals)
        for (const auto& shape : kShapes)
            if (shape.name == ordinal.name)
                std::fprintf(stderr, "  %2u %-17s %.*s\n", ordinal.ordinal, ordinal.name,
                             static_cast<int>(shape.arguments.size()), shape.arguments.data());
    std::fprintf(stderr, "\nMissing arguments are 0 or empty texts. Numbers may be written in decimal or 0x hex.\n");
    return 2;
}

const char* ExportName(std::string_view word) {
    char* end = nullptr;
    const std::string text(word);
    const unsigned long ordinal = std::strtoul(text.c_str(), &end, 10);
    for (const auto& entry : kOvwOrdinals) {
        if (end && *end == '\0' && !text.empty() && entry.ordinal == ordinal) return entry.name;
        if (word == entry.name) return entry.name;
    }
    return nullptr;
}

class Arguments {
public:
    Arguments(char** begin, char** end) : args_(begin, end) {}
    const char* Text(std::size_t i) const { return i < args_.size() ? args_[i] : ""; }
    std::uint32_t Number(std::size_t i) const {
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
    int first = 1;
    std::string libraryPath;
    if (const char* fromEnvironment = std::getenv("OVWAMI_LIBRARY")) libraryPath = fromEnvironment;
    if (argc > 2 && std::string_view(argv[1]) == "--library") {
        libraryPath = argv[2];
        first = 3;
    }
    if (libraryPath.empty()) libraryPath = OVWAMI_DEFAULT_LIBRARY;
    if (first >= argc) return Usage();
    const char* name = ExportName(argv[first]);
    if (!name) {
        std::fprintf(stderr, "ovwami: no export %s\n", argv[first]);
        return Usage();
    }
    const ExportShape* shape = nullptr;
    for (const auto& s : kShapes)
        if (s.name == name) shape = &s;

    // Like the word processor, the host keeps the library loaded until it ends.
    void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "ovwami: %s\n", dlerror());
        return 1;
    }
    void* symbol = dlsym(library, name);
    if (!symbol) {
        std::fprintf(stderr, "ovwami: %s: %s\n", libraryPath.c_str(), dlerror());
        return 1;
    }

    const Arguments a(argv + first + 1, argv + argc);
    std::vector<char> buffer1(OVW_DATA_PATH_SIZE + 1, '\0'), buffer2(OVW_DATA_PATH_SIZE + 1, '\0');
    long result = 0;
    switch (shape->shape) {
        case Shape::Wep:
            result = reinterpret_cast<decltype(&WEP)>(symbol)(static_cast<std::int16_t>(a.Number(0)));
            break;
        case Shape::Proc:
            result = reinterpret_cast<decltype(&INSTALLPROC)>(symbol)(
                static_cast<OVW_HWND>(a.Number(0)), static_cast<std::uint16_t>(a.Number(1)),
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
        case Shape::TwoTexts:
            result = reinterpret_cast<decltype(&UPDATECARD)>(symbol)(a.Text(0), a.Text(1));
            break;
        case Shape::ThreeTexts:
            result = reinterpret_cast<decltype(&MERGEUPDATE)>(symbol)(a.Text(0), a.Text(1), a.Text(2));
            break;
        case Shape::TwoBuffers:
            result = reinterpret_cast<decltype(&MERGECREATE)>(symbol)(buffer1.data(), buffer2.data());
            break;
        case Shape::WinFax:
            result = reinterpret_cast<decltype(&WINFAX)>(symbol)(static_cast<OVW_HWND>(a.Number(0)), buffer1.data(),
                                                                 buffer2.data(), a.Text(1));
            break;
        case Shape::Callback:
            result = static_cast<long>(reinterpret_cast<decltype(&DDECALLBACK)>(symbol)(
                static_cast<std::uint16_t>(a.Number(0)), static_cast<std::uint16_t>(a.Number(1)), a.Number(2),
                a.Number(3), a.Number(4), a.Number(5), a.Number(6), a.Number(7)));
            break;
    }
    std::printf("result=%ld\n", result);
    PrintBuffer(shape->firstBuffer, buffer1.data());
    PrintBuffer(shape->secondBuffer, buffer2.data());
    std::fflush(stdout);
    return 0;
}
