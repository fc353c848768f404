// Uploads the 1,000 appointments of a generated Classic calendar into an
// empty collection of a private Radicale with `ovconv export --caldav`, as
// a user runs it, and compares its wall time with a bare libcurl loop that
// PUTs the same 1,000 bodies under the same names over one connection
// (bench_caldav_floor); also reports the upload's peak memory, and how much
// faster the uploader alone is with four connections than with one.
// Radicale answers each request over a connection of its own and takes
// every PUT under one write lock, after a look through the collection for
// the UID; so a run takes about half a minute, nearly all the server's, and
// more connections cannot make it faster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "bench/support/process_bench.h"
#include "converter/export/caldav/caldav_upload.h"
#include "converter/export/caldav/ics_components.h"
#include "tests/converter/export/caldav/radicale_server.h"
#include "tools/samplegen/classic_file.h"

namespace {

using ovw::bench::ChildRun;
using ovw::bench::Median;
using ovw::bench::RunChild;

constexpr int kRecords = 1000;
constexpr double kRatioGoal = 1.2;
// The bound of the file export, which holds no more than one component at a
// time; the upload holds its 1,000 (under 1 MiB) and libcurl besides.
constexpr double kMemoryGoalMiB = 32.0;
constexpr int kRepetitions = 5;
// Fewer for the uploader alone: a run takes half a minute on Radicale.
constexpr int kJobsRepetitions = 3;
// The connections of the parallel run that the speed-up is measured for.
constexpr int kParallelJobs = 4;

struct Setup {
    ovw::test::TempDir dir;
    std::unique_ptr<ovw::test::RadicaleServer> server;
    std::string source;  // the Classic calendar
    std::string ics;     // its file export
    std::string bodies;  // the floor's input
    int calendars = 0;

    // An empty collection, as each timed upload needs; its name.
    std::string freshCalendar() {
        const std::string name = "bench-" + std::to_string(++calendars);
        server->makeCalendar(name, {"VEVENT", "VTODO"});
        return name;
    }
};

Setup* g_setup = nullptr;

void MakeSource(Setup& s) {
    s.source = s.dir.file("UPLOAD.APP");
    ovw::samples::WriteRandomClassicCalendar(s.source, kRecords);
}

// Writes what the uploader sends for each component of the export, for the floor.
class BodiesWriter : public ovw::ExportSink {
public:
    explicit BodiesWriter(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc) {}
    void begin(std::string_view timezone) override { zone_ = timezone; }
    void component(std::string_view uid, std::string_view, std::string_view text) override {
        const std::string body = ovw::caldav::ResourceBody(zone_, text);
        out_ << ovw::caldav::ResourceSegment(uid) << ' ' << body.size() << '\n' << body;
        ++count;
    }
    void end() override { out_.flush(); }
    int count = 0;

private:
    std::ofstream out_;
    std::string zone_;
};

std::vector<std::string> ExportToFile(const Setup& s) {
    return {OVCONV_PATH,  "export",      "--type",  "classic", "--today",
            "07/04/1996", "--overwrite", "--quiet", s.source,  s.ics};
}

std::vector<std::string> UploadCommand(const std::string& url) {
    return {OVCONV_PATH, "export",        "--type",   "classic", "--today", "07/04/1996",
            "--quiet",   g_setup->source, "--caldav", url,       "--user",  ovw::test::RadicaleServer::kUser};
}

std::vector<std::string> FloorCommand(const std::string& url) {
    return {FLOOR_PATH, url, ovw::test::RadicaleServer::kUser, g_setup->bodies};
}

// One run into a fresh collection; the collection's making is not timed.
ChildRun RunInto(const std::function<std::vector<std::string>(const std::string&)>& command) {
    return RunChild(command(g_setup->server->calendarUrl(g_setup->freshCalendar())));
}

void TimeUploads(benchmark::State& state, const std::function<std::vector<std::string>(const std::string&)>& command) {
    for (auto _ : state) {
        ChildRun run = RunInto(command);
        if (run.exitCode != 0) state.SkipWithError("the upload failed");
        state.SetIterationTime(run.seconds);
        state.counters["peak_KiB"] = static_cast<double>(run.peakKiB);
    }
}

void BM_OvconvUpload(benchmark::State& state) { TimeUploads(state, UploadCommand); }
void BM_LibcurlFloor(benchmark::State& state) { TimeUploads(state, FloorCommand); }

// One run each: the comparison below takes the medians, and a run is long.
constexpr int kIterations = 1;
BENCHMARK(BM_OvconvUpload)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibcurlFloor)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);

class Unheard : public ovw::caldav::UploadObserver {
    void started(std::size_t) override {}
    void finished(std::size_t, const std::string&, ovw::caldav::Outcome) override {}
    void problem(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }
    void ended(const ovw::caldav::UploadSummary&) override {}
};

// The uploader alone, in this process, from the file export into a fresh
// collection: the time of its requests, without the export and the start.
double UploaderSeconds(int jobs) {
    ovw::caldav::UploadOptions options;
    options.url = g_setup->server->calendarUrl(g_setup->freshCalendar());
    options.http = g_setup->server->goodLogin();
    options.jobs = jobs;
    Unheard observer;
    ovw::caldav::CalDavUploader uploader(options, observer);
    const auto start = std::chrono::steady_clock::now();
    ovw::caldav::ReadIcsFile(g_setup->ics, uploader);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (uploader.summary().created != static_cast<std::size_t>(kRecords)) return -1;
    return seconds;
}

bool CompareUploads() {
    std::vector<double> subjectTimes, floorTimes;
    long peak = 0;
    // The warm-up also checks that both create every resource.
    for (auto* command : {&FloorCommand, &UploadCommand}) {
        const std::string name = g_setup->freshCalendar();
        if (RunChild((*command)(g_setup->server->calendarUrl(name))).exitCode != 0 ||
            g_setup->server->report(name).size() != static_cast<std::size_t>(kRecords)) {
            std::printf("CalDAV upload: a warm-up run did not create the %d resources\n", kRecords);
            return false;
        }
    }
    for (int i = 0; i < kRepetitions; ++i) {
        floorTimes.push_back(RunInto(FloorCommand).seconds);
        ChildRun s = RunInto(UploadCommand);
        if (s.exitCode != 0) {
            std::printf("CalDAV upload: the ovconv run failed\n");
            return false;
        }
        subjectTimes.push_back(s.seconds);
        peak = std::max(peak, s.peakKiB);
    }
    const double ratio = Median(subjectTimes) / std::max(Median(floorTimes), 1e-9);
    const double peakMiB = static_cast<double>(peak) / 1024.0;
    std::printf("Upload of 1,000 Classic appointments to Radicale against a bare libcurl PUT loop\n");
    std::printf("  converter median %.4f s, floor median %.4f s\n", Median(subjectTimes), Median(floorTimes));
    std::printf("  ratio %.2f (goal at most %.1f): %s\n", ratio, kRatioGoal, ratio <= kRatioGoal ? "met" : "NOT met");
    std::printf("  peak memory %.1f MiB (goal under %.0f MiB): %s\n", peakMiB, kMemoryGoalMiB,
                peakMiB < kMemoryGoalMiB ? "met" : "NOT met");

    std::vector<double> one, parallel;
    for (int i = 0; i < kJobsRepetitions; ++i) {
        one.push_back(UploaderSeconds(1));
        parallel.push_back(UploaderSeconds(kParallelJobs));
    }
    if (*std::min_element(one.begin(), one.end()) < 0 || *std::min_element(parallel.begin(), parallel.end()) < 0) {
        std::printf("CalDAV upload: an in-process upload did not create every resource\n");
        return false;
    }
    std::printf("  the uploader alone: --jobs 1 median %.4f s, --jobs %d median %.4f s, speed-up %.2f\n", Median(one),
                kParallelJobs, Median(parallel), Median(one) / std::max(Median(parallel), 1e-9));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Setup setup;
    g_setup = &setup;
    setup.server = std::make_unique<ovw::test::RadicaleServer>();
    setenv("OVCONV_CALDAV_PASSWORD", ovw::test::RadicaleServer::kPassword, 1);
    MakeSource(setup);
    setup.ics = setup.dir.file("UPLOAD.ics");
    setup.bodies = setup.dir.file("bodies");
    if (RunChild(ExportToFile(setup)).exitCode != 0) {
        std::printf("CalDAV upload: the file export failed\n");
        return 1;
    }
    BodiesWriter bodies(setup.bodies);
    ovw::caldav::ReadIcsFile(setup.ics, bodies);
    if (bodies.count != kRecords) {
        std::printf("CalDAV upload: the export holds %d components, not %d\n", bodies.count, kRecords);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const bool ok = CompareUploads();
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
