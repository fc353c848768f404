// A bounded soak of the substitute cardfile server: 10, 50 and 200 clients at
// once, each making rounds of two requests and a poke of a text of its own,
// every transaction on a conversation of its own. Afterwards the cardfile is
// read back: every acknowledged poke must be there exactly once. Reports the
// transactions a second, the failed transactions, and the acknowledged pokes
// lost or saved twice (the last three should all be 0).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/dde/dde_client.h"
#include "tests/addin/support.h"
#include "tools/cardfile/cardfile_store.h"

namespace {

constexpr int kCards = 50;
constexpr int kRounds = 30;

std::string cardfilePath;

// Wraps around after kCards: 0 and 50 both give "CARD0".
std::string CardIndex(int n) { return "CARD" + std::to_string(n % kCards); }

// Each thread writes to a tally of its own, so counting needs no lock.
struct ClientTally {
    long transactions = 0;
    long failed = 0;
    std::vector<std::string> acknowledged;  // the texts the server took
};

// The work of one thread: 30 rounds of three transactions, 90 in all. A failure is counted and the
// round goes on.
void Client(int client, int run, ClientTally& tally) {
    for (int round = 0; round < kRounds; ++round) {
        // A client moves on by one card each round. Clients whose numbers differ by 50 start on
        // the same card, so with 200 clients four share each card and their pokes can collide.
        const std::string index = CardIndex(client + round);
        for (const std::string& item : {std::string("get total"), "search {" + index + "}"}) {
            auto conversation = ovw::dde::Conversation::Connect("Orvella", cardfilePath);
            ++tally.transactions;
            if (!conversation || !conversation->Request(item)) ++tally.failed;
        }
        // Run, client and round make the text unique, such as "soak 2/17/4", so one poke can be
        // recognised among all saved notes.
        const std::string text =
            "soak " + std::to_string(run) + "/" + std::to_string(client) + "/" + std::to_string(round);
        auto conversation = ovw::dde::Conversation::Connect("Orvella", cardfilePath);
        ++tally.transactions;
        const auto word = conversation ? conversation->Poke("send index {" + index + "}", text) : std::nullopt;
        // Only the low 16 bits hold the acknowledgement. A missing conversation or answer leaves
        // word empty and counts as failed.
        if (word && (*word & 0xFFFFu) == ovw::dde::kAckPositive) {
            tally.acknowledged.push_back(text);
        } else {
            ++tally.failed;
        }
    }
}

void BM_ConcurrentClients(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    // Static, because the function is entered anew for 10, 50 and 200 clients while the cardfile
    // keeps the notes of earlier runs. A restarted number would repeat old texts and look like
    // duplicates.
    static int run = 0;
    long transactions = 0, failed = 0, lost = 0, duplicates = 0;
    double seconds = 0;
    for (auto _ : state) {
        ++run;
        // Sized before the threads start, so the references they hold stay valid.
        std::vector<ClientTally> tallies(static_cast<std::size_t>(clients));
        const auto start = std::chrono::steady_clock::now();
        {
            // A jthread joins when destroyed. The end of this block therefore waits for the last
            // client, and only then is the clock read and the tallies used.
            std::vector<std::jthread> threads;
            for (int c = 0; c < clients; ++c)
                threads.emplace_back(Client, c, run, std::ref(tallies[static_cast<std::size_t>(c)]));
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Reading the cardfile back is checking, not load, so it is kept out of the reported time.
        state.PauseTiming();
        std::map<std::string, int> saved;
        const auto loaded = ovw::cardfile::LoadCardfile(cardfilePath);
        if (!loaded.cardfile) {
            state.SkipWithError(loaded.error.c_str());
            break;
        }
        for (const auto& card : loaded.cardfile->cards)
            for (const auto& note : card.notes) ++saved[note];
        for (const auto& tally : tallies) {
            transactions += tally.transactions;
            failed += tally.failed;
            for (const auto& text : tally.acknowledged) {
                // Looked up by count first, so that a lost text is not inserted into the map. No
                // match adds one to lost; two or more add one to duplicates.
                const int times = saved.count(text) ? saved[text] : 0;
                lost += times == 0;
                duplicates += times > 1;
            }
        }
        state.ResumeTiming();
    }
    state.counters["transactions_per_s"] = seconds > 0 ? transactions / seconds : 0;
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["duplicates"] = static_cast<double>(duplicates);
}

// Real time is reported because the work happens in other threads and in the server, which the
// main thread's processor time would miss.
BENCHMARK(BM_ConcurrentClients)
    ->Arg(10)
    ->Arg(50)
    ->Arg(200)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    ovw::test::TempDir dir;
    ovw::test::PrivateBus bus;
    ovw::cardfile::Cardfile cards;
    cards.fields = {"Name", "Phone"};
    // The cards start without notes, so the notes found later come from the pokes.
    for (int i = 0; i < kCards; ++i) cards.cards.push_back({CardIndex(i), false, {CardIndex(i), "555"}, {}, {}});
    cardfilePath = (dir / "soak.ovc").string();
    if (!ovw::cardfile::SaveCardfile(cardfilePath, cards)) return 1;
    ovw::test::CardfileServerProcess server(cardfilePath);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
