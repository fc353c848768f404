// make-classic DESCRIPTION OUTPUT.APP: writes an OV Classic calendar file
// from a readable description (see classic_file.h).
#include <cstdio>
#include <fstream>
#include <iostream>

#include "tools/samplegen/classic_file.h"

// Returns 2 for a wrong argument count and 1 when the description cannot be opened or the work
// inside the try block throws.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-classic DESCRIPTION OUTPUT.APP\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "make-classic: cannot open %s\n", argv[1]);
        return 1;
    }
    try {
        // The whole description is parsed and encoded before the output is opened, so a mistake in
        // it leaves an existing output file as it was.
        auto bytes = ovw::samples::EncodeClassicFile(ovw::samples::ParseClassicDescription(in));
        std::ofstream out(argv[2], std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-classic: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
