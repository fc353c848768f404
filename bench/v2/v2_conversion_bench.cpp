// Converts a generated 100,000-row 2.0 table for the year 1999 with the real
// ovconv and compares its median wall time with a program that only opens
// the table with the table library and reads every record. Prints the ratio
// (goal: at most 1.5) and the converter's peak resident memory (goal: under
// 32 MiB).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kRows = 100000;

struct ChildRun {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

struct Fixture {
    std::filesystem::path dir;
    std::string table, target;
    std::vector<double> converter, floor;
    long converterPeakKiB = 0;
};
Fixture g;

ChildRun RunChild(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) == 0) {
        rusage usage {};
        wait4(pid, &run.status, 0, &usage);
        run.peakKiB = usage.ru_maxrss;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&files);
    return run;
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

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_ConvertV2Table(benchmark::State& state) {
    for (auto _ : state) {
        ChildRun run = RunChild({OVCONV_PATH, "convert", "--type", "v2", "--today", "07/04/1996", "--from",
                                 "01/01/1999", "--to", "12/31/1999", "--overwrite", g.table, g.target});
        if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) state.SkipWithError("ovconv failed");
        state.SetIterationTime(run.seconds);
        g.converter.push_back(run.seconds);
        g.converterPeakKiB = std::max(g.converterPeakKiB, run.peakKiB);
    }
}

void BM_ReadTableWithLibraryOnly(benchmark::State& state) {
    for (auto _ : state) {
        ChildRun run = RunChild({FLOOR_PATH, g.table});
        if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) state.SkipWithError("floor program failed");
        state.SetIterationTime(run.seconds);
        g.floor.push_back(run.seconds);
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
    ChildRun made = RunChild({MAKER_PATH, description, g.table});
    if (!WIFEXITED(made.status) || WEXITSTATUS(made.status) != 0) {
        std::fprintf(stderr, "make-v2-table failed\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double converter = Median(g.converter), floor = Median(g.floor);
    if (converter > 0 && floor > 0) {
        std::printf("v2 conversion of %d rows: median %.1f ms, table library floor %.1f ms, ratio %.2f (goal <= 1.5)\n",
                    kRows, converter * 1e3, floor * 1e3, converter / floor);
        std::printf("v2 conversion peak resident memory: %.1f MiB (goal < 32 MiB; an upper bound, it includes\n"
                    "  this program's own memory when the child started)\n",
                    g.converterPeakKiB / 1024.0);
    }
    std::filesystem::remove_all(g.dir);
    return 0;
}
