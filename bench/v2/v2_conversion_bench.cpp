// Converts a generated 100,000-row 2.0 table for the year 1999 with the real
// ovconv and compares its median wall time with a program that only opens
// the table with the table library and reads every record. Prints the ratio
// (goal: at most 1.5) and the converter's peak resident memory (goal: under
// 32 MiB).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/support/process_bench.h"

namespace {

constexpr int kRows = 100000;

struct Fixture {
    std::filesystem::path dir;
    std::string table, target;
};
Fixture g;

using ovw::bench::RunChild;

std::vector<std::string> ConvertCommand() {
    return {OVCONV_PATH, "convert", "--type", "v2", "--today", "07/04/1996", "--from",
            "01/01/1999", "--to", "12/31/1999", "--overwrite", g.table, g.target};
}

// Rows spread over 1990 to 1999: mostly single appointments, some weekly
// repeats over a year and some to-do items, as a busy office calendar holds.
std::string Description() {
    std::string text;
    text.reserve(static_cast<std::size_t>(kRows) * 90);
    char line[160];
    for (int i = 0; i < kRows; ++i) {
        int year = 1990 + i % 10, month = 1 + (i / 10) % 12, day = 1 + (i / 120) % 28;
        int hour = 8 + i % 10;
        if (i % 20 == 7) {
            std::snprintf(line, sizeof line,
                          "repeat date=%02d/%02d/%d last=%02d/%02d/%d every=weekly time=%02d:00 minutes=60 "
                          "text=\"Weekly review %d\"\n",
                          month, day, year, month, day, year + 1, hour, i);
        } else if (i % 20 == 13) {
            std::snprintf(line, sizeof line, "todo date=%02d/%02d/%d due=none priority=%d text=\"Task %d\"\n",
                          month, day, year, i % 3, i);
        } else {
            std::snprintf(line, sizeof line,
                          "appointment date=%02d/%02d/%d time=%02d:30 minutes=45 text=\"Meeting number %d\"\n",
                          month, day, year, hour, i);
        }
        text += line;
    }
    return text;
}

void BM_ConvertV2Table(benchmark::State& state) {
    for (auto _ : state) {
        auto run = RunChild(ConvertCommand());
        if (run.exitCode != 0) state.SkipWithError("ovconv failed");
        state.SetIterationTime(run.seconds);
        state.counters["peak_KiB"] = static_cast<double>(run.peakKiB);
    }
}

void BM_ReadTableWithLibraryOnly(benchmark::State& state) {
    for (auto _ : state) {
        auto run = RunChild({FLOOR_PATH, g.table});
        if (run.exitCode != 0) state.SkipWithError("floor program failed");
        state.SetIterationTime(run.seconds);
    }
}

BENCHMARK(BM_ConvertV2Table)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTableWithLibraryOnly)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    g.dir = std::filesystem::temp_directory_path() / ("ovw-v2-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(g.dir);
    g.table = (g.dir / "BUSY.DB").string();
    g.target = (g.dir / "BUSYEVEN.OVW").string();
    // The table is made by the maker in a child process: a child's peak
    // memory counts the parent's at the moment it starts, so the parent
    // stays small.
    const std::string description = (g.dir / "busy.txt").string();
    {
        std::FILE* f = std::fopen(description.c_str(), "wb");
        std::string text = Description();
        if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) return 1;
        std::fclose(f);
    }
    if (RunChild({MAKER_PATH, description, g.table}).exitCode != 0) {
        std::fprintf(stderr, "make-v2-table failed\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The peak memory is an upper bound: it includes this program's own
    // memory at the moment the child started.
    bool ok = ovw::bench::CompareWithFloor("2.0 conversion of a 100,000-row table (range 1999) against a bare table read",
                                           ConvertCommand(), {FLOOR_PATH, g.table}, 7, 1.5, 32.0);
    benchmark::Shutdown();
    std::filesystem::remove_all(g.dir);
    return ok ? 0 : 1;
}
