#pragma once
// Runs a program as a user's shell would, in a test's folder, and keeps its
// exit status and what it wrote.

#include <cstdint>
#include <span>
#include <string>

#include "tests/support/temp_dir.h"

namespace ovw::test {

struct RunResult {
    int exit = -1;  // -1 when the program did not end by itself
    std::string out, err;
};

// The file's bytes; empty when it cannot be read.
std::string ReadWhole(const std::string& path);

// The bytes as the whole of a new or replaced file.
void WriteWhole(const std::string& path, std::span<const std::uint8_t> bytes);

// Runs `command` with sh in dir's folder, its standard input read from
// `input`; its standard output and error go to the folder's files
// `keptAs`stdout and `keptAs`stderr and are read back after it ends.
RunResult RunInFolder(const TempDir& dir, const std::string& command, const std::string& input = "/dev/null",
                      const std::string& keptAs = "");

}  // namespace ovw::test
