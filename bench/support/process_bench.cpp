/*
 * Starts a program, waits for it to end and measures it, then sets such measurements of two
 * programs against each other. RunChild does the measuring for the whole namespace, WroteCalendar
 * judges its exit code, and CompareWithFloor feeds its times to Median. Nothing here throws on a
 * failed child: failure travels as an exit code in ChildRun.
 */
#include "bench/support/process_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ovw::bench {

ChildRun RunChild(const std::vector<std::string>& argv) {
    // The pointers borrow the strings of argv, which must outlive the spawn. posix_spawnp wants a
    // null pointer after the last argument.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A program that could not be started leaves the defaults, exit code -1 and 0 seconds, so
    // WroteCalendar turns it down.
    if (rc != 0) return run;
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child, while getrusage with RUSAGE_CHILDREN would give
    // the largest peak of all children waited for so far.
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKiB = usage.ru_maxrss;
    // A child ended by a signal has no exit code and counts as -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool WroteCalendar(const ChildRun& run) {
    constexpr int kWritten = 0, kWrittenWithoutAll = 4;
    return run.exitCode == kWritten || run.exitCode == kWrittenWithoutAll;
}

// Sorts its own copy, so callers keep their order. 3, 1, 2 gives 2; 4, 1, 2, 3 gives (2 + 3) / 2 =
// 2.5.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool CompareWithFloor(const std::string& title, const std::vector<std::string>& subject,
                      const std::vector<std::string>& floor, int repetitions, double ratioGoal, double memoryGoalMiB) {
    std::vector<double> subjectTimes, floorTimes;
    long peak = 0;
    // One warm-up of each brings the input into the page cache.
    RunChild(floor);
    if (!WroteCalendar(RunChild(subject))) {
        std::printf("%s: the converter run failed\n", title.c_str());
        return false;
    }
    for (int i = 0; i < repetitions; ++i) {
        floorTimes.push_back(RunChild(floor).seconds);
        ChildRun s = RunChild(subject);
        subjectTimes.push_back(s.seconds);
        peak = std::max(peak, s.peakKiB);
    }
    // The lower bound keeps the division defined when the floor's median is 0, as with no
    // repetitions.
    double ratio = Median(subjectTimes) / std::max(Median(floorTimes), 1e-9);
    double peakMiB = static_cast<double>(peak) / 1024.0;
    std::printf("%s\n", title.c_str());
    std::printf("  converter median %.4f s, floor median %.4f s\n", Median(subjectTimes), Median(floorTimes));
    std::printf("  ratio %.2f (goal at most %.1f): %s\n", ratio, ratioGoal, ratio <= ratioGoal ? "met" : "NOT met");
    std::printf("  peak memory %.1f MiB (goal under %.0f MiB): %s\n", peakMiB, memoryGoalMiB,
                peakMiB < memoryGoalMiB ? "met" : "NOT met");
    return true;
}

}  // namespace ovw::bench
