// 200 clients at once uploading and exporting through the web service for
// 30 seconds: each client sends the bundled samples in turn to /api/export,
// each request's answer checked against `ovconv export` of the sample. The
// clients come, as through a proxy on the service's machine, from
// 127.0.0.1 with an X-Forwarded-For address each (the service trusts it),
// since one address alone may have only 16 connections. Reports the
// throughput, the median and 99th percentile of the time a client waits,
// the failed requests (goal 0), and whether the service's resident memory,
// its open files, its temporary folders and its job processes are back
// where they were once the load is over.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "bench/support/process_bench.h"
#include "bench/web/api_client.h"
#include "bench/web/web_calendars.h"
#include "bench/web/web_service.h"

namespace {

using namespace ovw::bench;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 200;
constexpr std::chrono::seconds kLoad {30};
// Memory is compared with its figure this far into the load, once every
// connection, thread and arena the load needs has been made.
constexpr std::chrono::seconds kWarmUp {5};
constexpr std::chrono::milliseconds kSampleStep {250};
// How long the service may take, once the clients are gone, to close their
// connections and remove the last folders.
constexpr std::chrono::seconds kSettleTimeout {10};
// Under the load, memory may not grow from the figure after the warm-up
// to the load's end by more than a leak of some 200 bytes a request would
// add; idle again, it may keep this much more than it had idle before (the
// threads' malloc arenas).
constexpr double kLoadGrowthGoalMiB = 4.0;
constexpr double kIdleGrowthGoalMiB = 8.0;
// The service runs with its default workers (one per processor, at most
// 16): every other request waits for one, as many as there are connections.
constexpr std::size_t kErrorsShown = 5;

std::filesystem::path g_dir;
std::vector<BenchCalendar> g_samples;
std::vector<std::string> g_expected;  // ovconv's export of each sample

struct LoadFigures {
    long requests = 0, errors = 0;
    double seconds = 0, p50 = 0, p99 = 0;
    std::vector<std::string> errorTexts;
    long residentIdleKiB = 0, residentWarmKiB = 0, residentLoadEndKiB = 0, residentPeakKiB = 0, residentEndKiB = 0;
    int filesIdle = 0, filesPeak = 0, filesEnd = 0;
    std::size_t temporaryPeak = 0, temporaryEnd = 0;
    int childrenPeak = 0, childrenEnd = 0;
    int stopStatus = -1;
};

struct ClientTally {
    std::vector<double> latencies;
    long errors = 0;
    std::vector<std::string> errorTexts;
};

// A client's address as its proxy names it: 10.0.0.1, 10.0.0.2, ...
std::string ClientAddress(int client) {
    return "10.0." + std::to_string((client + 1) / 256) + "." + std::to_string((client + 1) % 256);
}

void Client(int client, const std::string& url, const std::atomic<bool>& stop, ClientTally& tally) {
    ApiClient api(ClientAddress(client));
    for (std::size_t n = static_cast<std::size_t>(client); !stop.load(std::memory_order_relaxed); ++n) {
        const std::size_t i = n % g_samples.size();
        const ApiAnswer answer = api.post(url, g_samples[i].upload, ExportFields(g_samples[i]));
        tally.latencies.push_back(answer.seconds);
        if (answer.status == 200 && answer.body == g_expected[i]) continue;
        ++tally.errors;
        if (tally.errorTexts.size() < kErrorsShown)
            tally.errorTexts.push_back(std::to_string(answer.status) + " " + answer.error +
                                       (answer.status == 200 ? "(not ovconv's export)" : answer.body.substr(0, 120)));
    }
}

double Percentile(std::vector<double>& sorted, double part) {
    if (sorted.empty()) return 0;
    const auto at = static_cast<std::size_t>(part * static_cast<double>(sorted.size() - 1));
    return sorted[at];
}

// Waits until the service has no job process and no request folder, and
// holds no more open files than `filesIdle` (none given: the same number
// twice in a row), or the timeout has passed.
void AwaitSettled(const WebService& service, std::optional<int> filesIdle) {
    const Clock::time_point deadline = Clock::now() + kSettleTimeout;
    int files = -1;
    while (Clock::now() < deadline) {
        const int now = service.openFiles();
        const bool filesSettled = filesIdle ? now <= *filesIdle : now == files;
        if (service.jobProcesses() == 0 && service.temporaryEntries() == 0 && filesSettled) return;
        files = now;
        std::this_thread::sleep_for(kSampleStep);
    }
}

LoadFigures RunLoad() {
    LoadFigures f;
    WebService service(OVCONV_WEB_PATH, {"--trusted-proxy", "127.0.0.1"}, g_dir);
    const std::string url = service.url() + "api/export";
    {
        // One request of each sample first: the page cache holds the
        // program and its modules, as it does on a service in use.
        ApiClient warm;
        for (const BenchCalendar& sample : g_samples) warm.post(url, sample.upload, ExportFields(sample));
    }
    AwaitSettled(service, std::nullopt);
    f.residentIdleKiB = service.residentKiB();
    f.filesIdle = service.openFiles();

    std::atomic<bool> stop = false;
    std::vector<ClientTally> tallies(kClients);
    const Clock::time_point start = Clock::now();
    {
        std::vector<std::jthread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back(Client, c, std::cref(url), std::cref(stop),
                                 std::ref(tallies[static_cast<std::size_t>(c)]));
        bool warmed = false;
        while (Clock::now() - start < kLoad) {
            std::this_thread::sleep_for(kSampleStep);
            const long resident = service.residentKiB();
            f.residentLoadEndKiB = resident;
            f.residentPeakKiB = std::max(f.residentPeakKiB, resident);
            f.filesPeak = std::max(f.filesPeak, service.openFiles());
            f.temporaryPeak = std::max(f.temporaryPeak, service.temporaryEntries());
            f.childrenPeak = std::max(f.childrenPeak, service.jobProcesses());
            if (!warmed && Clock::now() - start >= kWarmUp) {
                f.residentWarmKiB = resident;
                warmed = true;
            }
        }
        stop = true;
    }
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();

    AwaitSettled(service, f.filesIdle);
    f.residentEndKiB = service.residentKiB();
    f.filesEnd = service.openFiles();
    f.temporaryEnd = service.temporaryEntries();
    f.childrenEnd = service.jobProcesses();
    f.stopStatus = service.stop();

    std::vector<double> latencies;
    for (ClientTally& t : tallies) {
        latencies.insert(latencies.end(), t.latencies.begin(), t.latencies.end());
        f.errors += t.errors;
        for (std::string& text : t.errorTexts)
            if (f.errorTexts.size() < kErrorsShown) f.errorTexts.push_back(std::move(text));
    }
    std::sort(latencies.begin(), latencies.end());
    f.requests = static_cast<long>(latencies.size());
    f.p50 = Percentile(latencies, 0.50);
    f.p99 = Percentile(latencies, 0.99);
    return f;
}

LoadFigures g_figures;

void BM_ConcurrentExports(benchmark::State& state) {
    for (auto _ : state) {
        try {
            g_figures = RunLoad();
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        state.SetIterationTime(g_figures.seconds);
    }
    state.counters["requests_per_s"] = static_cast<double>(g_figures.requests) / g_figures.seconds;
    state.counters["p50_ms"] = g_figures.p50 * 1000;
    state.counters["p99_ms"] = g_figures.p99 * 1000;
    state.counters["errors"] = static_cast<double>(g_figures.errors);
}

BENCHMARK(BM_ConcurrentExports)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

const char* Met(bool met) { return met ? "met" : "NOT met"; }
double MiB(long kib) { return static_cast<double>(kib) / 1024.0; }

void PrintGoals(const LoadFigures& f) {
    std::printf(
        "%d clients uploading and exporting the %zu samples in turn for %.0f s (the default workers, "
        "each client's address from a trusted proxy)\n",
        kClients, g_samples.size(), f.seconds);
    std::printf("  %ld requests, %.0f a second; waited p50 %.3f s, p99 %.3f s\n", f.requests,
                static_cast<double>(f.requests) / f.seconds, f.p50, f.p99);
    std::printf("  failed requests %ld (goal 0): %s\n", f.errors, Met(f.errors == 0));
    for (const std::string& text : f.errorTexts) std::printf("    %s\n", text.c_str());
    const double loadGrowth = MiB(f.residentLoadEndKiB - f.residentWarmKiB);
    const double idleGrowth = MiB(f.residentEndKiB - f.residentIdleKiB);
    std::printf(
        "  resident memory under the load %.1f MiB after %lld s, %.1f MiB at its end, %.1f MiB at most "
        "(goal: at most %.0f MiB more at the end): %s\n",
        MiB(f.residentWarmKiB), static_cast<long long>(kWarmUp.count()), MiB(f.residentLoadEndKiB),
        MiB(f.residentPeakKiB), kLoadGrowthGoalMiB, Met(loadGrowth <= kLoadGrowthGoalMiB));
    std::printf("  resident memory idle %.1f MiB before, %.1f MiB after (goal: at most %.0f MiB more): %s\n",
                MiB(f.residentIdleKiB), MiB(f.residentEndKiB), kIdleGrowthGoalMiB,
                Met(idleGrowth <= kIdleGrowthGoalMiB));
    std::printf("  open files %d idle, %d at most, %d at the end (goal: no more than idle): %s\n", f.filesIdle,
                f.filesPeak, f.filesEnd, Met(f.filesEnd <= f.filesIdle));
    std::printf("  request folders in its TMPDIR %zu at most, %zu at the end (goal 0): %s\n", f.temporaryPeak,
                f.temporaryEnd, Met(f.temporaryEnd == 0));
    std::printf("  job processes %d at most, %d at the end (goal 0): %s\n", f.childrenPeak, f.childrenEnd,
                Met(f.childrenEnd == 0));
    std::printf("  exit status on SIGTERM %d (goal 0): %s\n", f.stopStatus, Met(f.stopStatus == 0));
}

}  // namespace

int main(int argc, char** argv) {
    g_dir = std::filesystem::temp_directory_path() / ("ovw-bench-web-load-" + std::to_string(getpid()));
    std::filesystem::create_directories(g_dir);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    bool ok = true;
    try {
        g_samples = MakeBundledSamples(g_dir / "samples");
        for (const BenchCalendar& sample : g_samples) {
            const auto target = g_dir / (sample.name + ".ics");
            if (RunChild(CliExportCommand(sample, target)).exitCode != 0)
                throw std::runtime_error("ovconv export failed on " + sample.title);
            g_expected.push_back(ReadFileBytes(target));
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        if (g_figures.requests == 0) throw std::runtime_error("the load did not run");
        PrintGoals(g_figures);
    } catch (const std::exception& e) {
        std::printf("web load benchmark: %s\n", e.what());
        ok = false;
    }
    curl_global_cleanup();
    std::filesystem::remove_all(g_dir);
    return ok ? 0 : 1;
}
