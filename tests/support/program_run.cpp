/*
 * Runs a command through the shell and gathers its result by way of files: the redirections send
 * both output streams into the test's folder, and they are read back once the shell has ended.
 */
#include "tests/support/program_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace ovw::test {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

RunResult RunInFolder(const TempDir& dir, const std::string& command, const std::string& input,
                      const std::string& keptAs) {
    const std::string out = dir.file(keptAs + "stdout"), err = dir.file(keptAs + "stderr");
    const std::string line =
        "cd '" + dir.path().string() + "' && " + command + " <'" + input + "' >'" + out + "' 2>'" + err + "'";
    // This is a wait status, not yet the exit code: on Linux an exit with 3 arrives here as 768
    // and WEXITSTATUS makes it 3 again.
    const int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadWhole(out), ReadWhole(err)};
}

}  // namespace ovw::test
