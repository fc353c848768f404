// Converts a generated 1,000,000-record Classic calendar (31 MB) with a range
// that keeps 845 entries, and compares the converter's wall time with
// `cat FILE >/dev/null` on the same file; also reports the converter's peak
// memory, which must not grow with the input.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "bench/support/process_bench.h"
#include "tools/samplegen/classic_file.h"

namespace {

using ovw::samples::ClassicRecord;

std::string MakeInput(const std::filesystem::path& dir) {
    std::string path = (dir / "BIG.APP").string();
    std::ofstream out(path, std::ios::binary);
    std::mt19937 rng(1995);
    const int total = 1000000, inRange = 845;
    for (int i = 0; i < total; ++i) {
        ClassicRecord r;
        // Every 1183rd record falls in 1995, the kept range; the rest before it.
        bool keep = i % (total / inRange) == 0 && i / (total / inRange) < inRange;
        r.year = keep ? 1995 : 1990 + static_cast<int>(rng() % 5);
        r.month = 1 + static_cast<int>(rng() % 12);
        r.day = 1 + static_cast<int>(rng() % 28);
        r.slot = static_cast<int>(rng() % 33);
        r.text = "Appointment number " + std::to_string(i);
        auto bytes = ovw::samples::EncodeClassicRecord(r);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return path;
}

std::filesystem::path g_dir;
std::string g_input;

void BM_ClassicConvert(benchmark::State& state) {
    for (auto _ : state) {
        auto run = ovw::bench::RunChild({OVCONV_PATH, "convert", "--type", "classic", "--from", "01/01/1995", "--to",
                                         "12/31/1995", "--overwrite", g_input, (g_dir / "BIGEVEN.OVW").string()});
        state.SetIterationTime(run.seconds);
        state.counters["peak_KiB"] = static_cast<double>(run.peakKiB);
    }
}

void BM_CatFloor(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(ovw::bench::RunChild({"cat", g_input}).seconds);
}

BENCHMARK(BM_ClassicConvert)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatFloor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    g_dir = std::filesystem::temp_directory_path() / ("ovw-bench-classic-" + std::to_string(getpid()));
    std::filesystem::create_directories(g_dir);
    g_input = MakeInput(g_dir);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    bool ok = ovw::bench::CompareWithFloor(
        "Classic conversion of 1,000,000 records (845 kept) against cat",
        {OVCONV_PATH, "convert", "--type", "classic", "--from", "01/01/1995", "--to", "12/31/1995", "--overwrite",
         g_input, (g_dir / "BIGEVEN.OVW").string()},
        {"cat", g_input}, 9, 2.0, 16.0);
    std::filesystem::remove_all(g_dir);
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
