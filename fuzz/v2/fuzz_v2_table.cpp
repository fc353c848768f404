// Fuzzes the table engine's open-and-read path, the way the 2.0 reader uses
// it: any bytes as a table file, every column read with every getter.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/tableengine/px_table_engine.h"

namespace {

// The engine opens tables by name, so the input goes to a file first, in the
// temporary directory and never in the directory the fuzzer runs in.
class InputAsFile {
public:
    InputAsFile(const std::uint8_t* data, std::size_t size) {
        std::string name = (std::filesystem::temp_directory_path() / "fuzz_v2_table_XXXXXX").string();
        int fd = mkstemp(name.data());
        if (fd < 0) std::abort();
        path_ = name;
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = write(fd, data + done, size - done);
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        close(fd);
    }
    ~InputAsFile() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputAsFile input(data, size);
    // The engine itself rather than its module: its code is part of the
    // fuzzer, covered from the first input, and nothing is loaded at run time.
    auto engine = ovw::MakePxTableEngine();
    engine->EngSetDefaults(64, 2, 2, 1, 2, ovw::kEngDefaultSortOrder);
    engine->EngStart("OV2CalR", 2);
    ovw::EngHandle table = 0, record = 0;
    if (engine->EngOpenTable(input.path(), table, 0, 0) == ovw::kEngOk &&
        engine->EngOpenRecord(table, record) == ovw::kEngOk) {
        engine->EngFirst(table);
        // The rows of a table are bounded by its blocks; the cap only keeps
        // one input from taking all of the fuzzing time.
        for (int row = 0; row < 5000; ++row) {
            if (engine->EngFetch(table, record) == ovw::kEngOk) {
                for (std::int16_t column = 0; column <= ovw::kCalendarColumnCount + 1; ++column) {
                    std::int16_t s = 0, m = 0, d = 0, y = 0;
                    ovw::EngDate date = 0;
                    std::array<char, 61> text {};
                    engine->EngGetShort(record, column, s);
                    engine->EngGetDate(record, column, date);
                    engine->EngSplitDate(date, m, d, y);
                    engine->EngGetText(record, column, text);
                    if (text[text.size() - 1] != '\0') std::abort();
                }
            }
            if (engine->EngNext(table) != ovw::kEngOk) break;
        }
        engine->EngCloseTable(table);
    }
    engine->EngStop();
    return 0;
}
