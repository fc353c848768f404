#pragma once
// The process every job's child comes from. The service starts it once, as
//   ovconv-web --job-runner
// (posix_spawn: the service's threads may hold any lock, so it never forks
// itself), with one end of a socket pair on its standard input. The runner
// is single-threaded and has the decoders' modules loaded, so a fork of it
// is a job's process ready to run, without the start of a program and the
// loading of its libraries that each job would pay otherwise.
//
// What goes over the socket, one datagram a message (SOCK_SEQPACKET):
//   start  'S', the job's number (u32 LE), its kind (u8, JobKind), its
//          folder's path; three descriptors besides (SCM_RIGHTS): the pipe
//          the request frame comes on, the pipe the answer frame goes on,
//          and the job's status pipe
//   kill   'K', the job's number (u32 LE)
// On the status pipe the runner writes the child's wait status (u32 LE)
// once it has reaped it, and closes it; a pipe closed with nothing on it
// means the child never ran or was lost with the runner. Only the runner
// waits for its children, so only it may signal one: a kill names a job,
// and the runner signals its process group while it is not yet reaped,
// never a process of a number used again.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "converter/web/server/job_frames.h"
#include "converter/web/server/unique_fd.h"

namespace ovw::web {

constexpr std::string_view kJobRunnerOption = "--job-runner";

// The service's side: starts the runner and starts it again when it has
// gone. Its calls may come from any thread.
class JobRunner {
public:
    // Throws FileError when the runner cannot be started.
    explicit JobRunner(std::string program);
    // The runner kills its children and ends once its socket closes.
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Hands the job to the runner with the child's ends of its three pipes;
    // false when no runner takes it.
    bool start(std::uint32_t job, JobKind kind, const std::string& folder, int requestFd, int answerFd, int statusFd);
    // Kills the job's child, when it is still there.
    void kill(std::uint32_t job);

private:
    // 0, or the errno of the send.
    int send(std::string_view message, const int* fds, std::size_t fdCount);
    void launch();
    void reap();

    std::string program_;
    std::mutex mutex_;
    UniqueFd socket_;
    pid_t pid_ = -1;
};

// The job's wait status from its status pipe, by the deadline; none when it
// is not told by then, or the pipe closed without it.
std::optional<int> ReadJobStatus(int statusFd, std::chrono::steady_clock::time_point deadline);

// The runner's side: serves the socket on standard input until it closes.
// Returns the exit status.
int JobRunnerMain();

}  // namespace ovw::web
