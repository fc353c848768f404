#include "converter/web/server/job_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/file_error.h"
#include "converter/web/server/request_refusal.h"
#include "converter/web/server/unique_fd.h"
#include "converter/web/server/upload_folder.h"
#include "converter/web/server/zip_upload.h"

extern char** environ;

// AddressSanitizer reserves terabytes of address space for its shadow
// memory: the child of a sanitizer build cannot run under a limit of it.
#if defined(__SANITIZE_ADDRESS__)
#define OVW_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OVW_ADDRESS_SANITIZER 1
#endif
#endif

namespace ovw::web {
namespace {

using Clock = std::chrono::steady_clock;

// A request frame holds six fields of at most a KiB and a few numbers.
constexpr std::size_t kMostRequestFrameBytes = 64 * 1024;
// Room for the framing around the answer's body.
constexpr std::size_t kAnswerFrameSlack = 1 << 20;
constexpr std::size_t kReadBlock = 64 * 1024;
// How often a child that closed its output is looked at until it ends.
constexpr std::chrono::milliseconds kReapStep {5};

// The child's exit statuses other than 0.
constexpr int kChildBadArguments = 2;
constexpr int kChildBadRequest = 3;
constexpr int kChildCannotAnswer = 4;

const char* const kReaderFailed = "the file could not be read (the reader failed)";
const char* const kTookTooLong = "the request took too long";

// ---- the service's side ----

struct Pipe {
    UniqueFd read, write;
};

Pipe MakePipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw FileError("", "create a pipe", errno);
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The service's environment with the job's own $TMPDIR.
std::vector<std::string> ChildEnvironment(const std::string& folder) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
    env.push_back("TMPDIR=" + folder + "/" + PrivateFolder::kJobTempName);
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts the child with its standard streams set; -1 when it cannot start.
pid_t SpawnChild(const std::string& program, JobKind kind, const std::string& folder, int input, int output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The child starts with no signal blocked and the usual actions (the
    // service ignores SIGPIPE and waits for SIGTERM itself), in a process
    // group of its own, so that a terminal's Ctrl-C stops the service
    // rather than each job, and killing the group ends all of the child.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, reset;
    sigemptyset(&none);
    sigemptyset(&reset);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&reset, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &reset);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> args = {program, std::string(kRunJobOption), std::string(JobKindName(kind)), folder};
    std::vector<std::string> env = ChildEnvironment(folder);
    std::vector<char*> argv = Pointers(args), envp = Pointers(env);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

enum class Reading { Answered, TookTooLong, TooLarge, Stopped };

// Reads the child's output to its end, within the deadline and the cap.
Reading ReadAnswer(int output, int stopFd, Clock::time_point deadline, std::size_t cap, std::string& frame) {
    std::string block(kReadBlock, '\0');
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return Reading::TookTooLong;
        pollfd fds[] = {{output, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int ready = poll(fds, stopFd >= 0 ? 2 : 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return Reading::Answered;
        if (ready <= 0) continue;
        if (stopFd >= 0 && fds[1].revents) return Reading::Stopped;
        const ssize_t got = read(output, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return Reading::Answered;
        if (frame.size() + static_cast<std::size_t>(got) > cap) return Reading::TooLarge;
        frame.append(block.data(), static_cast<std::size_t>(got));
    }
}

// Waits for the child to end, by the deadline; false when it has not.
bool AwaitChild(pid_t pid, Clock::time_point deadline, int& status) {
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kReapStep);
    }
}

void KillChild(pid_t pid, int& status) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

ChildOutcome Failed(int status, const char* text, std::string note) {
    return {ErrorAnswer(status, text), std::move(note)};
}

// "a scan job", "an export job": the log's name of a job.
std::string JobNamed(JobKind kind) {
    return (kind == JobKind::Export ? "an " : "a ") + std::string(JobKindName(kind)) + " job";
}

std::string Ended(JobKind kind, int status) {
    const std::string job = JobNamed(kind) + " ";
    if (WIFSIGNALED(status)) return job + "ended by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return job + "ended with status " + std::to_string(WEXITSTATUS(status));
    return job + "ended";
}

// ---- the child's side ----

void Limit(int resource, rlim_t soft, rlim_t hard) {
    rlimit limit {soft, hard};
    setrlimit(resource, &limit);
}

// Reads the whole of standard input, up to the cap.
std::optional<std::string> ReadRequestFrame() {
    std::string frame;
    std::string block(kReadBlock, '\0');
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return frame;
        if (frame.size() + static_cast<std::size_t>(got) > kMostRequestFrameBytes) return std::nullopt;
        frame.append(block.data(), static_cast<std::size_t>(got));
    }
}

void SetJobLimits(const JobRequest& request) {
    const std::uint64_t unpacked = request.zipLimits.mostBytes;
    // What one file the job writes may reach: an unpacked file, an answer.
    Limit(RLIMIT_FSIZE, unpacked + kAnswerFrameSlack, unpacked + kAnswerFrameSlack);
    Limit(RLIMIT_NOFILE, kJobOpenFiles, kJobOpenFiles);
#ifndef OVW_ADDRESS_SANITIZER
    const std::uint64_t memory = kJobBaseMemory + 2 * unpacked;
    Limit(RLIMIT_AS, memory, memory);
#endif
}

void RunTestHook() {
    const char* hook = std::getenv(kTestHookVariable);
    if (!hook) return;
    if (std::strcmp(hook, "crash") == 0) std::abort();
    if (std::strcmp(hook, "hang") == 0)
        for (;;) pause();
}

void UnpackUpload(const std::string& folder, const JobRequest& request) {
    const std::string zipPath = folder + "/" + PrivateFolder::kZipName;
    UniqueFd zip(open(zipPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat about {};
    if (!zip.valid() || fstat(zip.get(), &about) != 0) throw FileError(zipPath, "open the zip file", errno);
    const std::string filesPath = folder + "/" + PrivateFolder::kFilesName;
    UniqueFd files(open(filesPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!files.valid()) throw FileError(filesPath, "open the folder", errno);
    UploadTree tree(files.get());
    UnpackZip(zip.get(), static_cast<std::uint64_t>(about.st_size), tree, request.zipLimits);
}

JobAnswer RunJob(JobKind kind, const std::string& folder, const JobRequest& request) {
    try {
        if (request.zip) UnpackUpload(folder, request);
        const std::string upload = folder + "/" + PrivateFolder::kFilesName;
        switch (kind) {
        case JobKind::Scan: return ScanJob(upload);
        case JobKind::Preview: return PreviewJob(upload, request.options);
        case JobKind::Export: return ExportJob(upload, request.options);
        case JobKind::Convert: return ConvertJob(upload, request.options);
        }
    } catch (const RequestRefused& refused) {
        return ErrorAnswer(refused.status(), refused.what());
    } catch (const std::exception&) {
        // A job answers every fault of the files it can tell; what escapes
        // is a fault of a reader or of the system, and the answer no more
        // than that.
    }
    return ErrorAnswer(kHttpInternalError, kReaderFailed);
}

}  // namespace

ChildOutcome RunJobChild(const std::string& program, JobKind kind, const std::string& folder, const JobRequest& request,
                         const ChildLimits& limits, int stopFd) {
    const Clock::time_point deadline = Clock::now() + limits.wallTime;
    Pipe input = MakePipe(), output = MakePipe();
    const pid_t pid = SpawnChild(program, kind, folder, input.read.get(), output.write.get());
    if (pid < 0) return Failed(kHttpInternalError, "the service could not start the job", "a job could not start");
    input.read.reset();
    output.write.reset();

    // The frame is far smaller than a pipe holds; a child that died before
    // reading it makes the write fail with EPIPE (SIGPIPE is ignored).
    const std::string frame = EncodeJobRequest(request);
    try {
        WriteAll(input.write.get(), frame.data(), frame.size());
    } catch (const FileError&) {}
    input.write.reset();

    std::string answer;
    Reading reading = ReadAnswer(output.read.get(), stopFd, deadline, limits.mostAnswerBytes, answer);
    output.read.reset();
    int status = 0;
    if (reading == Reading::Answered && !AwaitChild(pid, deadline, status)) reading = Reading::TookTooLong;
    if (reading != Reading::Answered) KillChild(pid, status);

    switch (reading) {
    case Reading::TookTooLong: return Failed(kHttpGatewayTimeout, kTookTooLong, JobNamed(kind) + " took too long");
    case Reading::TooLarge:
        return Failed(kHttpInternalError, "the answer was too large to send",
                      JobNamed(kind) + "'s answer was too large");
    case Reading::Stopped: return Failed(kHttpServiceUnavailable, "the service is stopping", "");
    case Reading::Answered: break;
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        return Failed(kHttpGatewayTimeout, kTookTooLong, Ended(kind, status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Failed(kHttpInternalError, kReaderFailed, Ended(kind, status));
    auto decoded = DecodeJobAnswer(answer);
    if (!decoded) return Failed(kHttpInternalError, kReaderFailed, JobNamed(kind) + "'s answer was malformed");
    return {std::move(*decoded), ""};
}

int JobChildMain(const std::vector<std::string>& args) {
    Limit(RLIMIT_CORE, 0, 0);
    Limit(RLIMIT_CPU, kJobCpuSeconds, kJobCpuSeconds + 1);
    if (args.size() != 2) return kChildBadArguments;
    const auto kind = JobKindNamed(args[0]);
    if (!kind) return kChildBadArguments;

    // The answer goes out on a descriptor of its own: whatever else writes
    // to standard output cannot break its frame.
    UniqueFd answerOut(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (!answerOut.valid() || devNull < 0 || dup2(devNull, STDOUT_FILENO) < 0) return kChildCannotAnswer;
    close(devNull);

    auto frame = ReadRequestFrame();
    auto request = frame ? DecodeJobRequest(*frame) : std::nullopt;
    if (!request) return kChildBadRequest;
    SetJobLimits(*request);
    RunTestHook();

    const std::string out = EncodeJobAnswer(RunJob(*kind, args[1], *request));
    try {
        WriteAll(answerOut.get(), out.data(), out.size());
    } catch (const FileError&) {
        return kChildCannotAnswer;
    }
    return 0;
}

}  // namespace ovw::web
