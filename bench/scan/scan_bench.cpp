// Scans a generated rescue tree of 10,000 files, 50 of them calendars of
// every edition (the rest unrelated files: random bytes, texts, empty
// files, some named like calendars), with `ovconv scan --recursive --json`,
// and compares its wall time with a bare walk that opens every file and
// reads its first 512 bytes (bench_scan_floor); also reports the scan's
// peak memory. Before timing, the scan must list exactly the tree's
// calendars.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "bench/support/process_bench.h"
#include "bench/support/timed_runs.h"
#include "tools/rescuetree/rescue_tree.h"

namespace {

constexpr int kFiles = 10000;
constexpr int kCalendars = 50;
constexpr double kRatioGoal = 2.0;
// The scan holds one calendar's read at a time beside the list it prints.
constexpr double kMemoryGoalMiB = 32.0;
constexpr int kRepetitions = 10;

std::filesystem::path g_dir;
std::string g_root;
ovw::rescue::RescueTree g_tree;

std::vector<std::string> ScanCommand() { return {OVCONV_PATH, "scan", "--recursive", "--json", g_root}; }
std::vector<std::string> FloorCommand() { return {FLOOR_PATH, g_root}; }

struct PipeCloser {
    void operator()(std::FILE* f) const { pclose(f); }
};

// The scan's JSON lists every calendar of the tree by its path, and no
// other file: the timed runs do the work they are meant to.
bool ScanListsTheCalendars() {
    const std::string command = std::string("'") + OVCONV_PATH + "' scan --recursive --json '" + g_root + "'";
    std::unique_ptr<std::FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    if (!pipe) return false;
    std::string out;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, got);
    std::size_t listed = 0;
    for (std::size_t at = 0; (at = out.find("\"path\"", at)) != std::string::npos; at += 6) ++listed;
    for (const ovw::rescue::ExpectedCalendar& c : g_tree.calendars)
        if (out.find("\"" + c.path + "\"") == std::string::npos) {
            std::printf("Scan: %s is not listed\n", c.path.c_str());
            return false;
        }
    if (listed != g_tree.calendars.size()) {
        std::printf("Scan: %zu files listed, not the %zu calendars\n", listed, g_tree.calendars.size());
        return false;
    }
    return true;
}

void BM_Scan(benchmark::State& state) { ovw::bench::TimeRuns(state, ScanCommand()); }
void BM_WalkFloor(benchmark::State& state) { ovw::bench::TimeRuns(state, FloorCommand()); }

BENCHMARK(BM_Scan)->UseManualTime()->Iterations(kRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkFloor)->UseManualTime()->Iterations(kRepetitions)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    g_dir = std::filesystem::temp_directory_path() / ("ovw-bench-scan-" + std::to_string(getpid()));
    g_root = (g_dir / "rescue").string();
    ovw::rescue::TreeShape shape;
    shape.files = kFiles;
    shape.calendars = kCalendars;
    bool ok = false;
    try {
        g_tree = ovw::rescue::WriteRescueTree(g_root, shape);
        ok = ScanListsTheCalendars();
    } catch (const std::exception& e) {
        std::printf("Scan: the tree could not be made: %s\n", e.what());
    }
    if (ok) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        ok = ovw::bench::CompareWithFloor("Scan of a 10,000-file tree holding 50 calendars against a bare walk",
                                          ScanCommand(), FloorCommand(), kRepetitions, kRatioGoal, kMemoryGoalMiB);
        benchmark::Shutdown();
    }
    std::filesystem::remove_all(g_dir);
    return ok ? 0 : 1;
}
