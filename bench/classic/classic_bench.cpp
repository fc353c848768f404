// Converts generated Classic calendars of 1,000,000 records (31 MB) and
// 10,000,000 records (310 MB) with two ranges: the new year 1994/1995, so
// that a fifth of the records share a year with the range and must be ruled
// out on their month and day (a few entries kept), and the year 1995, which
// keeps 845 entries.
// Compares the converter's wall time with `cat FILE >/dev/null` on the same
// file and reports the converter's peak memory, which must not grow with the
// input.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "bench/support/process_bench.h"
#include "bench/support/timed_runs.h"
#include "tools/samplegen/classic_file.h"

namespace {

using ovw::samples::ClassicRecord;

constexpr int kKept = 845;
constexpr double kRatioGoal = 1.3;
constexpr double kMemoryGoalMiB = 16.0;

struct Range {
    const char* name;
    const char* from;
    const char* to;
};
const Range kTwoDays {"a two-day range", "12/31/1994", "01/01/1995"};
const Range kYear {"845 entries kept", "01/01/1995", "12/31/1995"};

// 845 records spread evenly over the file fall in 1995, the first of them on
// 1 January; the others lie in 1990 to 1994, on days 1 to 28 of any month.
std::string MakeInput(const std::filesystem::path& dir, const std::string& name, int total) {
    std::string path = (dir / name).string();
    std::mt19937 rng(1995);
    ovw::samples::WriteClassicRecords(path, total, [&rng, total](int i) {
        ClassicRecord r;
        bool keep = i % (total / kKept) == 0 && i / (total / kKept) < kKept;
        r.year = keep ? 1995 : 1990 + static_cast<int>(rng() % 5);
        r.month = 1 + static_cast<int>(rng() % 12);
        r.day = 1 + static_cast<int>(rng() % 28);
        r.slot = static_cast<int>(rng() % 33);
        if (i == 0) r.month = r.day = 1;
        r.text = "Appointment number " + std::to_string(i);
        return r;
    });
    return path;
}

std::filesystem::path g_dir;
std::string g_input;

std::vector<std::string> ConvertCommand(const std::string& input, const Range& range) {
    return {OVCONV_PATH,
            "convert",
            "--type",
            "classic",
            "--from",
            range.from,
            "--to",
            range.to,
            "--overwrite",
            input,
            (g_dir / "BIGEVEN.OVW").string()};
}

void BM_ClassicConvert(benchmark::State& state, const Range& range) {
    ovw::bench::TimeRuns(state, ConvertCommand(g_input, range));
}

void BM_CatFloor(benchmark::State& state) { ovw::bench::TimeRuns(state, {"cat", g_input}); }

BENCHMARK_CAPTURE(BM_ClassicConvert, two_days, kTwoDays)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ClassicConvert, year, kYear)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatFloor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Medians over many alternating runs: a 1,000,000-record run takes a few
// milliseconds, where a busy machine's noise weighs most.
bool Compare(const std::string& input, const char* records, const Range& range, int repetitions) {
    return ovw::bench::CompareWithFloor(std::string("Classic conversion of ") + records + " records (" + range.name +
                                            ") against cat",
                                        ConvertCommand(input, range), {"cat", input}, repetitions, kRatioGoal,
                                        kMemoryGoalMiB);
}

}  // namespace

int main(int argc, char** argv) {
    g_dir = std::filesystem::temp_directory_path() / ("ovw-bench-classic-" + std::to_string(getpid()));
    std::filesystem::create_directories(g_dir);
    g_input = MakeInput(g_dir, "BIG.APP", 1000000);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    bool ok = Compare(g_input, "1,000,000", kTwoDays, 41) && Compare(g_input, "1,000,000", kYear, 41);
    std::string huge = MakeInput(g_dir, "HUGE.APP", 10000000);
    ok = ok && Compare(huge, "10,000,000", kTwoDays, 11) && Compare(huge, "10,000,000", kYear, 11);
    std::filesystem::remove_all(g_dir);
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
