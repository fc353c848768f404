#pragma once
// Each job runs in a process of its own: the program started again, by
// posix_spawn (nothing runs between fork and exec in the service, whose
// threads may hold any lock), as
//   ovconv-web --run-job KIND FOLDER
// with the request's frame (job_frames.h) on its standard input, the answer's
// frame on its standard output, and its standard error on /dev/null (what a
// decoder writes there may name the user's files). The child limits itself
// first (setrlimit), then unpacks a zip upload and runs the job; the service
// waits for it no longer than the wall time and reads no more than a cap of
// its answer. A child that dies takes nothing else with it.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "converter/web/jobs/web_jobs.h"
#include "converter/web/server/job_frames.h"

namespace ovw::web {

constexpr std::string_view kRunJobOption = "--run-job";

// The limits the child sets on itself.
constexpr int kJobCpuSeconds = 30;                    // then SIGXCPU: the request took too long
constexpr int kJobOpenFiles = 256;                    // the folder walk of a deep upload, the modules, the answer
constexpr std::uint64_t kJobBaseMemory = 1ull << 30;  // 1 GiB of address space, plus twice the unpacked bytes

// Only for the tests of a child that crashes or hangs: in the child, and
// nowhere else, this variable set to "crash" aborts the job and "hang" makes
// it wait forever, as a reader that fails or loops would.
constexpr const char* kTestHookVariable = "OVCONV_WEB_TEST_HOOK";

struct ChildLimits {
    std::chrono::milliseconds wallTime {0};  // then SIGKILL: the request took too long
    std::size_t mostAnswerBytes = 0;         // past it the child is killed
};

struct ChildOutcome {
    JobAnswer answer;
    // A line for the service's log when the child failed; empty when it
    // answered. Never names a file or a field.
    std::string note;
};

// Runs the job in a child and waits for its answer. `folder` is the
// request's PrivateFolder; `stopFd` becomes readable when the service
// stops, which kills the child and answers 503.
ChildOutcome RunJobChild(const std::string& program, JobKind kind, const std::string& folder, const JobRequest& request,
                         const ChildLimits& limits, int stopFd);

// The child's side: the arguments after --run-job. Returns the exit status.
int JobChildMain(const std::vector<std::string>& args);

}  // namespace ovw::web
