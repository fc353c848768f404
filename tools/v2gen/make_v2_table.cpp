// make-v2-table DESCRIPTION OUTPUT.DB: writes an OV 2.0 calendar table and
// its note files (beside OUTPUT.DB) from a readable description.
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/file_error.h"
#include "tools/v2gen/v2_table_file.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make-v2-table DESCRIPTION OUTPUT.DB\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "make-v2-table: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    try {
        ovw::v2gen::WriteTableFromText(text.str(), argv[2]);
    } catch (const ovw::v2gen::DescriptionError& e) {
        std::cerr << "make-v2-table: " << argv[1] << ": " << e.what() << "\n";
        return 1;
    } catch (const ovw::FileError& e) {
        std::cerr << "make-v2-table: " << e.path() << ": " << e.message() << "\n";
        return 1;
    }
    return 0;
}
