// Exports a generated Classic calendar of 1,000,000 records (31 MB), every
// record (no range), and compares the export's wall time with a bare libical
// loop that builds, serialises and writes the same million VEVENTs
// (bench_export_floor); also reports the export's peak memory, which must
// not grow with the input, as no component outlives its own writing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "bench/support/process_bench.h"
#include "bench/support/timed_runs.h"
#include "tools/samplegen/classic_file.h"

namespace {

constexpr int kRecords = 1000000;
constexpr double kRatioGoal = 1.3;
constexpr double kMemoryGoalMiB = 32.0;

std::string MakeInput(const std::filesystem::path& dir) {
    std::string path = (dir / "BIG.APP").string();
    ovw::samples::WriteRandomClassicCalendar(path, kRecords);
    return path;
}

std::filesystem::path g_dir;
std::string g_input;

std::vector<std::string> ExportCommand() {
    return {OVCONV_PATH,  "export",      "--type",  "classic", "--today",
            "07/04/1996", "--overwrite", "--quiet", g_input,   (g_dir / "BIG.ics").string()};
}

std::vector<std::string> FloorCommand() { return {FLOOR_PATH, g_input, (g_dir / "FLOOR.ics").string()}; }

void BM_ClassicExport(benchmark::State& state) { ovw::bench::TimeRuns(state, ExportCommand()); }

void BM_LibicalFloor(benchmark::State& state) { ovw::bench::TimeRuns(state, FloorCommand()); }

BENCHMARK(BM_ClassicExport)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibicalFloor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    g_dir = std::filesystem::temp_directory_path() / ("ovw-bench-export-" + std::to_string(getpid()));
    std::filesystem::create_directories(g_dir);
    g_input = MakeInput(g_dir);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    bool ok = ovw::bench::CompareWithFloor("Export of 1,000,000 Classic records against a bare libical loop",
                                           ExportCommand(), FloorCommand(), 5, kRatioGoal, kMemoryGoalMiB);
    std::filesystem::remove_all(g_dir);
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
