// MERGECREATE of all cards of a 1,000-card cardfile against the substitute
// cardfile server, beside the floor it cannot beat: the 2,002 transactions it
// makes (one "get fieldformats", one "get total", and per card "search# n"
// and "get index {...}"), each on a conversation of its own.

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "addin/include/ovwami.h"
#include "platform/dde/dde_client.h"
#include "platform/profile/profile_store.h"
#include "tests/addin/support.h"
#include "tools/cardfile/cardfile_store.h"

namespace {

constexpr int kCards = 1000;
constexpr int kTransactions = 2 + 2 * kCards;

struct Totals {
    double seconds = 0;
    long runs = 0;
    double Mean() const { return runs ? seconds / runs : 0; }
};
// Kept outside the benchmark function so that main can still print the ratio after the run.
Totals mergeTotals, floorTotals;

std::string cardfilePath;
decltype(&MERGECREATE) mergeCreate = nullptr;

// Returns the seconds of one merge, or -1 when MERGECREATE reports a failure.
double TimeMergeCreate() {
    char dataFile[OVW_DATA_PATH_SIZE], cardfile[OVW_CARDFILE_SIZE];
    const auto start = std::chrono::steady_clock::now();
    const int result = mergeCreate(dataFile, cardfile);
    // The clock is read before the data file is removed, so the deletion is not part of the
    // measurement.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::remove(dataFile);
    return result == 0 ? seconds : -1;
}

// Makes as many transactions as the merge does, with the same short request each time. The
// conversation is destroyed at the end of each pass, so connecting and closing both count towards
// the floor.
double TimeBareTransactions() {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTransactions; ++i) {
        auto conversation = ovw::dde::Conversation::Connect("Orvella", cardfilePath);
        auto reply = conversation ? conversation->Request("get total") : std::nullopt;
        // Keeps the compiler from dropping a reply that nothing else uses.
        benchmark::DoNotOptimize(reply);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The two are timed in turn within each iteration, so that a machine busy
// with other work slows both alike.
void BM_MergeCreateAgainstItsFloor(benchmark::State& state) {
    for (auto _ : state) {
        const double merge = TimeMergeCreate();
        if (merge < 0) {
            // SkipWithError does not leave the loop by itself, hence the break. A failed merge
            // adds to neither total, so both means cover the same number of runs.
            state.SkipWithError("MERGECREATE failed");
            break;
        }
        mergeTotals.seconds += merge;
        ++mergeTotals.runs;
        floorTotals.seconds += TimeBareTransactions();
        ++floorTotals.runs;
    }
    state.counters["merge_ms"] = mergeTotals.Mean() * 1e3;
    state.counters["floor_ms"] = floorTotals.Mean() * 1e3;
    state.counters["ratio"] = floorTotals.Mean() > 0 ? mergeTotals.Mean() / floorTotals.Mean() : 0;
}

// The count is fixed at six, so the library does not search for one. The time it reports covers
// merge and floor together; the counters tell them apart.
BENCHMARK(BM_MergeCreateAgainstItsFloor)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

int main(int argc, char** argv) {
    // The environment is set before the server starts and the first setting is written, so that
    // settings and data files land in the temporary directory. Locals are destroyed in reverse
    // order, so the directory outlives the bus and the server.
    ovw::test::TempDir dir;
    ::setenv("OVW_WINDIR", dir.path().c_str(), 1);
    ::setenv("TEMP", dir.path().c_str(), 1);
    ovw::test::PrivateBus bus;

    ovw::cardfile::Cardfile cards;
    cards.fields = {"Title", "First name", "Last name", "Company", "Address", "City", "Phone"};
    // Indexes run from CARD0000 to CARD0999, and the seven values of each card follow the order of
    // the field names above.
    for (int i = 0; i < kCards; ++i) {
        char index[16];
        std::snprintf(index, sizeof index, "CARD%04d", i);
        cards.cards.push_back({index,
                               i % 3 == 0,
                               {"Mr", "First" + std::to_string(i), index, "Company Ltd", "1 High St", "Town",
                                "555-" + std::to_string(1000 + i)},
                               {},
                               {}});
    }
    cardfilePath = (dir / "big.ovc").string();
    // The cardfile has to be on disk before the server process is started on it.
    if (!ovw::cardfile::SaveCardfile(cardfilePath, cards)) return 1;
    ovw::test::CardfileServerProcess server(cardfilePath);
    ovw::profile::WritePrivateProfileString("Macro", "Cardfile", cardfilePath, "ORVELLA.INI");
    // "1" is the value the Select cards dialog stores for all cards, so the merge covers all 1,000
    // and its transactions match kTransactions.
    ovw::profile::WritePrivateProfileString("Macro", "Selection", "1", "ORVELLA.INI");

    // RTLD_NOW resolves the library's functions while loading, so that no symbol lookup falls into
    // the first timed merge.
    void* library = dlopen(OVWAMI_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library) return 1;
    mergeCreate = reinterpret_cast<decltype(&MERGECREATE)>(dlsym(library, "MERGECREATE"));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (mergeTotals.runs && floorTotals.runs) {
        const double ratio = mergeTotals.Mean() / floorTotals.Mean();
        std::printf("MERGECREATE of %d cards: %.1f ms; %d bare transactions: %.1f ms; ratio %.2f (goal at most 1.3)\n",
                    kCards, mergeTotals.Mean() * 1e3, kTransactions, floorTotals.Mean() * 1e3, ratio);
    }
    // mergeCreate points into the library, so it is closed only after the last benchmark has run.
    dlclose(library);
    return 0;
}
