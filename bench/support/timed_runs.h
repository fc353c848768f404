#pragma once
// The loop of the benchmarks that time a program: one child run an
// iteration, its wall time as the iteration's time and its peak resident
// memory as a counter. A run that does not end with a written calendar (or,
// for a floor program, with success) fails the benchmark instead of being
// timed as if it had worked.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/process_bench.h"

namespace ovw::bench {

inline void TimeRuns(benchmark::State& state, const std::vector<std::string>& command) {
    for (auto _ : state) {
        ChildRun run = RunChild(command);
        if (!WroteCalendar(run)) state.SkipWithError("the program failed");
        state.SetIterationTime(run.seconds);
        state.counters["peak_KiB"] = static_cast<double>(run.peakKiB);
    }
}

}  // namespace ovw::bench
