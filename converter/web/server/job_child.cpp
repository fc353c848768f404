#include "converter/web/server/job_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/file_error.h"
#include "converter/web/server/request_refusal.h"
#include "converter/web/server/unique_fd.h"
#include "converter/web/server/upload_folder.h"
#include "converter/web/server/zip_upload.h"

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

// The child's exit statuses other than 0.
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

// How long a killed child may take to be reaped and its status told.
constexpr std::chrono::seconds kReapGrace {5};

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

// The answer's body in the request's folder, where the child left it: the
// one name there, no link, a regular file of at most the cap. The child
// names no path, so no hostile file can make the service send another.
bool OpenBodyFile(const PrivateFolder& folder, std::size_t cap, ChildOutcome& outcome) {
    UniqueFd file(openat(folder.fd(), kAnswerFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat about {};
    if (!file.valid() || fstat(file.get(), &about) != 0 || !S_ISREG(about.st_mode) ||
        static_cast<std::uint64_t>(about.st_size) > cap)
        return false;
    outcome.bodyFile = std::move(file);
    outcome.bodyBytes = static_cast<std::uint64_t>(about.st_size);
    return true;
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

// The job's body file moved to where the service looks for it.
JobAnswer MovedBodyFile(const std::string& folder, JobAnswer answer) {
    const std::string from = folder + "/" + PrivateFolder::kFilesName + "/" + answer.bodyFile;
    const std::string to = folder + "/" + kAnswerFileName;
    if (rename(from.c_str(), to.c_str()) != 0) return ErrorAnswer(kHttpInternalError, "the answer could not be kept");
    return answer;
}

}  // namespace

ChildOutcome RunJobChild(JobRunner& runner, JobKind kind, const PrivateFolder& folder, const JobRequest& request,
                         const ChildLimits& limits, int stopFd) {
    static std::atomic<std::uint32_t> lastJob {0};
    const std::uint32_t job = ++lastJob;
    const Clock::time_point deadline = Clock::now() + limits.wallTime;
    Pipe input = MakePipe(), output = MakePipe(), status = MakePipe();
    const bool started =
        runner.start(job, kind, folder.path(), input.read.get(), output.write.get(), status.write.get());
    if (!started) return Failed(kHttpInternalError, "the service could not start the job", "a job could not start");
    input.read.reset();
    output.write.reset();
    status.write.reset();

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
    std::optional<int> ended;
    if (reading == Reading::Answered) {
        ended = ReadJobStatus(status.read.get(), deadline);
        if (!ended && Clock::now() >= deadline) reading = Reading::TookTooLong;
    }
    if (reading != Reading::Answered) {
        runner.kill(job);
        ended = ReadJobStatus(status.read.get(), Clock::now() + kReapGrace);
    }

    switch (reading) {
    case Reading::TookTooLong: return Failed(kHttpGatewayTimeout, kTookTooLong, JobNamed(kind) + " took too long");
    case Reading::TooLarge:
        return Failed(kHttpInternalError, "the answer was too large to send",
                      JobNamed(kind) + "'s answer was too large");
    case Reading::Stopped: return Failed(kHttpServiceUnavailable, "the service is stopping", "");
    case Reading::Answered: break;
    }
    if (!ended) return Failed(kHttpInternalError, kReaderFailed, JobNamed(kind) + "'s process was lost");
    if (WIFSIGNALED(*ended) && WTERMSIG(*ended) == SIGXCPU)
        return Failed(kHttpGatewayTimeout, kTookTooLong, Ended(kind, *ended));
    if (!WIFEXITED(*ended) || WEXITSTATUS(*ended) != 0)
        return Failed(kHttpInternalError, kReaderFailed, Ended(kind, *ended));
    auto decoded = DecodeJobAnswer(answer);
    if (!decoded) return Failed(kHttpInternalError, kReaderFailed, JobNamed(kind) + "'s answer was malformed");
    ChildOutcome outcome {std::move(*decoded), ""};
    if (!outcome.answer.bodyFile.empty() && !OpenBodyFile(folder, limits.mostAnswerBytes, outcome))
        return Failed(kHttpInternalError, "the answer was too large to send",
                      JobNamed(kind) +
                          "'s answer file was "
                          "missing or too large");
    return outcome;
}

int JobChildMain(JobKind kind, const std::string& folder, int answerFd) {
    Limit(RLIMIT_CORE, 0, 0);
    Limit(RLIMIT_CPU, kJobCpuSeconds, kJobCpuSeconds + 1);
    auto frame = ReadRequestFrame();
    auto request = frame ? DecodeJobRequest(*frame) : std::nullopt;
    if (!request) return kChildBadRequest;
    SetJobLimits(*request);
    RunTestHook();

    JobAnswer answer = RunJob(kind, folder, *request);
    if (!answer.bodyFile.empty()) answer = MovedBodyFile(folder, std::move(answer));
    const std::string out = EncodeJobAnswer(answer);
    try {
        WriteAll(answerFd, out.data(), out.size());
    } catch (const FileError&) {
        return kChildCannotAnswer;
    }
    return 0;
}

}  // namespace ovw::web
