#pragma once
// Each job runs in a process of its own, a fork of the job runner
// (job_runner.h), with the request's frame (job_frames.h) on its standard
// input, the answer's frame on a pipe of its own, and its standard output
// and error on /dev/null. The child limits itself first (setrlimit), then
// unpacks a zip upload and runs the job; the service waits for it no longer
// than the wall time and reads no more than a cap of its answer. A child
// that dies takes nothing else with it.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "converter/web/jobs/web_jobs.h"
#include "converter/web/server/job_frames.h"
#include "converter/web/server/job_runner.h"
#include "converter/web/server/unique_fd.h"
#include "converter/web/server/upload_folder.h"

namespace ovw::web {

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
    ChildOutcome(JobAnswer a, std::string n) : answer(std::move(a)), note(std::move(n)) {}

    JobAnswer answer;
    // A line for the service's log when the child failed; empty when it
    // answered. Never names a file or a field.
    std::string note;
    // With the answer's bodyFile set, its body is this file, open.
    UniqueFd bodyFile;
    std::uint64_t bodyBytes = 0;
};

// Runs the job in a child of the runner and waits for its answer. `folder`
// is the request's PrivateFolder; `stopFd` becomes readable when the
// service stops, which kills the child and answers 503.
ChildOutcome RunJobChild(JobRunner& runner, JobKind kind, const PrivateFolder& folder, const JobRequest& request,
                         const ChildLimits& limits, int stopFd);

// The child's side, in the runner's fork: reads the request on standard
// input and writes the answer's frame to `answerFd`. Returns the exit status.
int JobChildMain(JobKind kind, const std::string& folder, int answerFd);

}  // namespace ovw::web
