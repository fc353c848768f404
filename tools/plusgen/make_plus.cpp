// make-plus DESCRIPTION OUTPUT.APP: writes an OV+ calendar file from a
// readable description (see docs/plus.md).
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tools/plusgen/plus_file.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-plus DESCRIPTION OUTPUT.APP\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "make-plus: cannot open %s\n", argv[1]);
        return 1;
    }
    try {
        // Parsing and encoding finish before the output is opened, so a mistake in the description
        // leaves an existing output file untouched.
        auto bytes = ovw::samples::EncodePlusFile(ovw::samples::ParsePlusDescription(in));
        std::ofstream out(argv[2], std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // An ofstream does not throw by default. This one test covers a failed open and a failed
        // write, and the throw sends both through the handler below.
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-plus: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
