#pragma once
// Runs a program as a child process and measures it: wall time and the
// child's peak resident memory. The benchmarks compare a converter run with
// a floor program (cat, or a bare table read) on the same input.

#include <string>
#include <vector>

namespace ovw::bench {

struct ChildRun {
    double seconds = 0;
    long peakKiB = 0;  // the child's maximum resident set size
    int exitCode = -1;
};

// Runs argv[0] with the arguments, standard input from /dev/null and its
// output thrown away.
ChildRun RunChild(const std::vector<std::string>& argv);

// ovconv exits with 0 when it wrote the calendar and with 4 when it wrote it
// but had to leave appointments out at the table's limit, as the full-table
// runs of the benchmarks do; both are a written calendar.
bool WroteCalendar(const ChildRun& run);

double Median(std::vector<double> values);

// Runs the subject and the floor `repetitions` times each, alternating, and
// prints the two medians, their ratio against the goal and the subject's
// peak memory against its goal. Returns false when a run failed.
bool CompareWithFloor(const std::string& title, const std::vector<std::string>& subject,
                      const std::vector<std::string>& floor, int repetitions, double ratioGoal, double memoryGoalMiB);

}  // namespace ovw::bench
