// One export through the web service's API against `ovconv export` of the
// same calendar: for each bundled sample and for a generated Classic
// calendar of 100,000 records, the wall time a client waits for a POST of
// the calendar's folder to /api/export with the answer saved to a file (as
// `curl -F file=@CAL -F path=CAL -F today=1996-07-04 URL/api/export -o
// out.ics` or a browser's download does), over the median of `ovconv export
// --today 07/04/1996 CAL out.ics`. Before timing, the service's answer must
// be ovconv's file byte for byte, so both do the same work.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "bench/support/process_bench.h"
#include "bench/web/api_client.h"
#include "bench/web/web_calendars.h"
#include "bench/web/web_service.h"

namespace {

using namespace ovw::bench;

constexpr int kRandomRecords = 100000;
constexpr double kRatioGoal = 1.5;
// Alternating pairs of an API call and an ovconv run; the large calendar
// takes about a second a pair.
constexpr int kSampleRepetitions = 41;
constexpr int kRandomRepetitions = 11;
constexpr int kBenchmarkIterations = 5;

std::filesystem::path g_dir;
WebService* g_service = nullptr;

// One export through the API, saved to `target`; its wall time, or a
// negative number when the answer is not a calendar.
double ApiExport(ApiClient& client, const BenchCalendar& calendar, const std::filesystem::path& target) {
    const auto start = std::chrono::steady_clock::now();
    const ApiAnswer answer = client.post(g_service->url() + "api/export", calendar.upload, ExportFields(calendar));
    if (answer.status != 200) {
        std::printf("%s: the API answered %ld %s%s\n", calendar.title.c_str(), answer.status, answer.error.c_str(),
                    answer.body.substr(0, 200).c_str());
        return -1;
    }
    std::ofstream(target, std::ios::binary).write(answer.body.data(), static_cast<std::streamsize>(answer.body.size()));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double CliExport(const BenchCalendar& calendar, const std::filesystem::path& target) {
    const ChildRun run = RunChild(CliExportCommand(calendar, target));
    return run.exitCode == 0 ? run.seconds : -1;
}

// The service's answer is ovconv's file, byte for byte.
bool SameExport(ApiClient& client, const BenchCalendar& calendar) {
    const auto cli = g_dir / "check-cli.ics", api = g_dir / "check-api.ics";
    if (CliExport(calendar, cli) < 0 || ApiExport(client, calendar, api) < 0) return false;
    if (ReadFileBytes(cli) == ReadFileBytes(api)) return true;
    std::printf("%s: the API's export differs from ovconv's\n", calendar.title.c_str());
    return false;
}

bool Compare(const BenchCalendar& calendar, int repetitions) {
    ApiClient client;
    if (!SameExport(client, calendar)) return false;
    std::vector<double> api, cli;
    for (int i = 0; i < repetitions; ++i) {
        const double c = CliExport(calendar, g_dir / "cli.ics");
        const double a = ApiExport(client, calendar, g_dir / "api.ics");
        if (a < 0 || c < 0) return false;
        cli.push_back(c);
        api.push_back(a);
    }
    const double ratio = Median(api) / std::max(Median(cli), 1e-9);
    std::printf("Export of %s through the API against ovconv export\n", calendar.title.c_str());
    std::printf("  API median %.4f s, ovconv median %.4f s (%d pairs)\n", Median(api), Median(cli), repetitions);
    std::printf("  ratio %.3f (goal at most %.1f): %s\n", ratio, kRatioGoal, ratio <= kRatioGoal ? "met" : "NOT met");
    return true;
}

void RegisterTimings(const BenchCalendar& calendar) {
    benchmark::RegisterBenchmark(("BM_ApiExport/" + calendar.name).c_str(),
                                 [&calendar](benchmark::State& state) {
                                     ApiClient client;
                                     for (auto _ : state) {
                                         const double seconds = ApiExport(client, calendar, g_dir / "api.ics");
                                         if (seconds < 0) state.SkipWithError("the API call failed");
                                         state.SetIterationTime(std::max(seconds, 0.0));
                                     }
                                 })
        ->UseManualTime()
        ->Iterations(kBenchmarkIterations)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_CliExport/" + calendar.name).c_str(),
                                 [&calendar](benchmark::State& state) {
                                     for (auto _ : state) {
                                         const double seconds = CliExport(calendar, g_dir / "cli.ics");
                                         if (seconds < 0) state.SkipWithError("ovconv export failed");
                                         state.SetIterationTime(std::max(seconds, 0.0));
                                     }
                                 })
        ->UseManualTime()
        ->Iterations(kBenchmarkIterations)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    g_dir = std::filesystem::temp_directory_path() / ("ovw-bench-web-" + std::to_string(getpid()));
    std::filesystem::create_directories(g_dir);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    bool ok = true;
    try {
        std::vector<BenchCalendar> calendars = MakeBundledSamples(g_dir / "samples");
        BenchCalendar random = MakeRandomClassic(g_dir, kRandomRecords);
        random.title = "a Classic calendar of 100,000 records (3.1 MB)";
        calendars.push_back(random);
        WebService service(OVCONV_WEB_PATH, {}, g_dir);
        g_service = &service;

        benchmark::Initialize(&argc, argv);
        for (const BenchCalendar& calendar : calendars) RegisterTimings(calendar);
        benchmark::RunSpecifiedBenchmarks();
        for (std::size_t i = 0; i < calendars.size(); ++i)
            ok = Compare(calendars[i], i + 1 == calendars.size() ? kRandomRepetitions : kSampleRepetitions) && ok;
        benchmark::Shutdown();
        g_service = nullptr;
        if (service.stop() != 0) {
            std::printf("ovconv-web did not end with 0 on SIGTERM\n");
            ok = false;
        }
    } catch (const std::exception& e) {
        std::printf("web export benchmark: %s\n", e.what());
        ok = false;
    }
    curl_global_cleanup();
    std::filesystem::remove_all(g_dir);
    return ok ? 0 : 1;
}
