// The 2.0 conversion at growing table sizes, each measured with the real
// ovconv in a child process:
//
// - a 1,000,000-row table against the 100,000-row table built the same way
//   (a busy office calendar over 1990 to 1999: single appointments, weekly
//   repeats, half of them with notes, to-do items; the range 1999 fills the
//   table with 845 entries): time ratio at most 11, peak memory of both
//   under 32 MiB;
// - the 100,000-row conversion against `cat` of the same file from the page
//   cache: ratio at most 15;
// - the 100,000-row conversion against a program that reads every record
//   with the table library's own record lookup (ratio at most 1.5; below 1
//   the converter is that much ahead of the library's loop);
// - 10,000 daily repeats from 01/01/1900 with notes: under 0.2 s wall and
//   32 MiB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/support/process_bench.h"
#include "bench/support/timed_runs.h"

namespace {

using ovw::bench::ChildRun;
using ovw::bench::Median;
using ovw::bench::RunChild;

constexpr int kRows = 100000;
constexpr int kCopies = 10;  // the large table holds the small one's rows ten times
constexpr int kRepeatRows1900 = 10000;
constexpr int kNoteFiles = 50;

struct Fixture {
    std::filesystem::path dir;
    std::string small, large, early;  // the 100,000-row, 1,000,000-row and 1900 tables
};
Fixture g;

std::vector<std::string> Convert(const std::string& table, const char* from, const char* to) {
    std::string target = table.substr(0, table.size() - 3) + "EVEN.OVW";
    return {OVCONV_PATH, "convert", "--type", "v2",          "--today", "07/04/1996", "--from",
            from,        "--to",    to,       "--overwrite", table,     target};
}
std::vector<std::string> ConvertSmall() { return Convert(g.small, "01/01/1999", "12/31/1999"); }
std::vector<std::string> ConvertLarge() { return Convert(g.large, "01/01/1999", "12/31/1999"); }
std::vector<std::string> ConvertEarly() { return Convert(g.early, "01/01/1990", "12/31/1999"); }
std::vector<std::string> CatSmall() { return {"cat", g.small}; }
std::vector<std::string> LibraryLoopSmall() { return {FLOOR_PATH, g.small}; }

// Rows spread over 1990 to 1999: mostly single appointments, a weekly
// repeat over a year every 20th row (every other one with a note) and a
// to-do item every 20th row. Written line by line: the benchmark's own
// memory counts in its children's peak.
void WriteBusyDescription(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::exit(1);
    for (int i = 0; i < kRows; ++i) {
        int year = 1990 + i % 10, month = 1 + (i / 10) % 12, day = 1 + (i / 120) % 28;
        int hour = 8 + i % 10;
        if (i % 20 == 7) {
            std::fprintf(f,
                         "repeat date=%02d/%02d/%d last=%02d/%02d/%d every=weekly time=%02d:00 minutes=60 "
                         "text=\"Weekly review %d\"",
                         month, day, year, month, day, year + 1, hour, i);
            if (i % 40 == 7) std::fprintf(f, " note=NOTE%d", i % kNoteFiles);
            std::fputc('\n', f);
        } else if (i % 20 == 13) {
            std::fprintf(f, "todo date=%02d/%02d/%d due=none priority=%d text=\"Task %d\"\n", month, day, year, i % 3,
                         i);
        } else {
            std::fprintf(f, "appointment date=%02d/%02d/%d time=%02d:30 minutes=45 text=\"Meeting number %d\"\n", month,
                         day, year, hour, i);
        }
    }
    for (int n = 0; n < kNoteFiles; ++n) std::fprintf(f, "note name=NOTE%d size=1000\n", n);
    std::fclose(f);
}

// Daily repeats from the first day the calendar knows, without a last date,
// each with a note.
void WriteEarlyDescription(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::exit(1);
    for (int i = 0; i < kRepeatRows1900; ++i)
        std::fprintf(f, "repeat date=01/01/1900 last=none every=daily time=%02d:00 text=\"Daily %d\" note=EARLY%d\n",
                     8 + i % 10, i, i % kNoteFiles);
    for (int n = 0; n < kNoteFiles; ++n) std::fprintf(f, "note name=EARLY%d size=1000\n", n);
    std::fclose(f);
}

// The table format's words this program rewrites when it copies a table.
constexpr std::size_t kHeaderSizeAt = 0x02, kBlockKiBAt = 0x05, kRecordsAt = 0x06;
constexpr std::size_t kUsedBlocksAt = 0x0A, kFileBlocksAt = 0x0C, kFirstBlockAt = 0x0E, kLastBlockAt = 0x10;
// A block's head: the next and the previous block of the chain.
constexpr std::size_t kNextBlockAt = 0, kPreviousBlockAt = 2;

unsigned Word(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}
void PutWord(std::string& b, std::size_t at, unsigned v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// The rows of `source`, a table whose blocks lie in chain order, `copies`
// times over in one table. Making a table of a million rows row by row
// through the table library would take far longer than the benchmark. The
// blocks are copied one at a time, so this program stays small.
bool WriteCopies(const std::string& source, const std::string& target, int copies) {
    std::ifstream in(source, std::ios::binary);
    std::string header(kFirstBlockAt + 4, '\0');
    if (!in.read(header.data(), static_cast<std::streamsize>(header.size()))) return false;
    const std::size_t headerSize = Word(header, kHeaderSizeAt);
    const std::size_t blockSize = std::size_t {static_cast<unsigned char>(header[kBlockKiBAt])} * 1024;
    const unsigned blocks = Word(header, kFileBlocksAt);
    const unsigned allBlocks = blocks * static_cast<unsigned>(copies);
    header.resize(headerSize);
    in.seekg(0);
    if (allBlocks > 0xFFFF || headerSize < kLastBlockAt + 2 ||
        !in.read(header.data(), static_cast<std::streamsize>(header.size())))
        return false;
    const unsigned long records = Word(header, kRecordsAt) | static_cast<unsigned long>(Word(header, kRecordsAt + 2))
                                                                 << 16;
    const unsigned long total = records * static_cast<unsigned long>(copies);
    PutWord(header, kRecordsAt, total & 0xFFFF);
    PutWord(header, kRecordsAt + 2, total >> 16);
    for (std::size_t at : {kUsedBlocksAt, kFileBlocksAt, kLastBlockAt}) PutWord(header, at, allBlocks);
    PutWord(header, kFirstBlockAt, 1);
    std::ofstream out(target, std::ios::binary);
    out << header;
    std::string block(blockSize, '\0');
    for (unsigned n = 1; n <= allBlocks; ++n) {
        in.seekg(static_cast<std::streamoff>(headerSize + ((n - 1) % blocks) * blockSize));
        if (!in.read(block.data(), static_cast<std::streamsize>(blockSize))) return false;
        PutWord(block, kNextBlockAt, n == allBlocks ? 0 : n + 1);
        PutWord(block, kPreviousBlockAt, n - 1);
        out << block;
    }
    return static_cast<bool>(out);
}

void BM_ConvertV2Table(benchmark::State& state) { ovw::bench::TimeRuns(state, ConvertSmall()); }
void BM_ConvertV2MillionRows(benchmark::State& state) { ovw::bench::TimeRuns(state, ConvertLarge()); }
void BM_ConvertV2DailyRepeatsFrom1900(benchmark::State& state) { ovw::bench::TimeRuns(state, ConvertEarly()); }
void BM_CatTable(benchmark::State& state) { ovw::bench::TimeRuns(state, CatSmall()); }
void BM_ReadTableWithLibraryOnly(benchmark::State& state) { ovw::bench::TimeRuns(state, LibraryLoopSmall()); }

BENCHMARK(BM_ConvertV2Table)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertV2MillionRows)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertV2DailyRepeatsFrom1900)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatTable)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTableWithLibraryOnly)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Medians and peak memory of several programs run in turn, so that a busy
// moment of the machine falls on all of them alike.
struct Measured {
    double median = 0;
    double peakMiB = 0;
    bool ok = true;
};

std::vector<Measured> MeasureInTurn(const std::vector<std::vector<std::string>>& commands, int repetitions) {
    std::vector<std::vector<double>> times(commands.size());
    std::vector<Measured> out(commands.size());
    for (const auto& c : commands) RunChild(c);  // into the page cache
    for (int i = 0; i < repetitions; ++i)
        for (std::size_t c = 0; c < commands.size(); ++c) {
            ChildRun run = RunChild(commands[c]);
            out[c].ok = out[c].ok && ovw::bench::WroteCalendar(run);
            times[c].push_back(run.seconds);
            out[c].peakMiB = std::max(out[c].peakMiB, static_cast<double>(run.peakKiB) / 1024.0);
        }
    for (std::size_t c = 0; c < commands.size(); ++c) out[c].median = Median(times[c]);
    return out;
}

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

bool Report() {
    constexpr double kMemoryGoalMiB = 32.0;
    auto m = MeasureInTurn({ConvertSmall(), ConvertLarge(), CatSmall(), ConvertEarly()}, 7);
    const Measured &small = m[0], &large = m[1], &cat = m[2], &early = m[3];
    auto floor = MeasureInTurn({ConvertSmall(), LibraryLoopSmall()}, 3);
    if (!small.ok || !large.ok || !early.ok || !floor[0].ok) {
        std::printf("a converter run failed\n");
        return false;
    }
    const double growth = large.median / small.median;
    std::printf("2.0 conversion of 1,000,000 rows against 100,000 rows built the same way (range 1999, 845 entries)\n");
    std::printf("  medians %.4f s and %.4f s: ratio %.2f (goal at most 11): %s\n", large.median, small.median, growth,
                Verdict(growth <= 11));
    std::printf("  peak memory %.1f MiB and %.1f MiB (goal under %.0f MiB): %s\n", large.peakMiB, small.peakMiB,
                kMemoryGoalMiB, Verdict(large.peakMiB < kMemoryGoalMiB && small.peakMiB < kMemoryGoalMiB));
    const double overCat = small.median / cat.median;
    std::printf("2.0 conversion of 100,000 rows against cat of the same file\n");
    std::printf("  medians %.4f s and %.4f s: ratio %.2f (goal at most 15): %s\n", small.median, cat.median, overCat,
                Verdict(overCat <= 15));
    const double overLoop = floor[0].median / floor[1].median;
    std::printf("2.0 conversion of 100,000 rows against a bare table library loop over every record\n");
    std::printf(
        "  medians %.4f s and %.4f s: ratio %.2f (goal at most 1.5): %s; the converter takes %.0f%% of the "
        "loop's time\n",
        floor[0].median, floor[1].median, overLoop, Verdict(overLoop <= 1.5), 100 * overLoop);
    std::printf("2.0 conversion of 10,000 daily repeats from 01/01/1900 with notes (range 1990 to 1999)\n");
    std::printf("  median %.4f s (goal under 0.2 s): %s; peak memory %.1f MiB (goal under %.0f MiB): %s\n",
                early.median, Verdict(early.median < 0.2), early.peakMiB, kMemoryGoalMiB,
                Verdict(early.peakMiB < kMemoryGoalMiB));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    g.dir = std::filesystem::temp_directory_path() / ("ovw-v2-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(g.dir);
    g.small = (g.dir / "BUSY.DB").string();
    g.large = (g.dir / "MILLION.DB").string();
    g.early = (g.dir / "EARLY.DB").string();
    // The tables are made by the maker in child processes, so that this
    // program stays small.
    const std::string busy = (g.dir / "busy.txt").string(), early = (g.dir / "early.txt").string();
    WriteBusyDescription(busy);
    WriteEarlyDescription(early);
    if (RunChild({MAKER_PATH, busy, g.small}).exitCode != 0 || RunChild({MAKER_PATH, early, g.early}).exitCode != 0 ||
        !WriteCopies(g.small, g.large, kCopies)) {
        std::fprintf(stderr, "making the tables failed\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The peak memory is an upper bound: it includes this program's own
    // memory at the moment the child started.
    bool ok = Report();
    benchmark::Shutdown();
    // OVW_BENCH_KEEP keeps the generated tables for a closer look.
    if (!std::getenv("OVW_BENCH_KEEP")) std::filesystem::remove_all(g.dir);
    else std::printf("tables kept in %s\n", g.dir.c_str());
    return ok ? 0 : 1;
}
