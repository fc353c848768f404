/*
 * Ties a uniquely named directory under the system's temporary path to an object's lifetime.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>

namespace ovw::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ovw-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so pattern then holds the real name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would terminate the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace ovw::test
