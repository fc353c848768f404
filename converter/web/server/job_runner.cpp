#include "converter/web/server/job_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "common/byte_cursor.h"
#include "common/file_error.h"
#include "converter/export/export_loader.h"
#include "converter/web/server/job_child.h"
#include "converter/web/server/upload_folder.h"
#include "platform/tableengine/table_engine.h"

extern char** environ;

namespace ovw::web {
namespace {

constexpr std::uint8_t kStartMessage = 'S';
constexpr std::uint8_t kKillMessage = 'K';
// The pipes a start message hands over: request, answer, status.
constexpr std::size_t kStartFds = 3;
// A message's type and job number; a start's kind besides.
constexpr std::size_t kKillBytes = 1 + 4;
constexpr std::size_t kStartHeadBytes = kKillBytes + 1;
// A folder's path is far shorter than this.
constexpr std::size_t kMostMessageBytes = 8192;
// The runner's descriptor of its socket.
constexpr int kSocketFd = STDIN_FILENO;
// A wait status on a job's status pipe.
constexpr std::size_t kStatusBytes = 4;
// A child that cannot set itself up ends with this.
constexpr int kChildCannotStart = 5;

// ---- the service's side ----

std::string StartMessage(std::uint32_t job, JobKind kind, const std::string& folder) {
    ByteSink sink;
    sink.u8(kStartMessage);
    sink.u32le(job);
    sink.u8(static_cast<std::uint8_t>(kind));
    sink.text(folder);
    return {sink.data().begin(), sink.data().end()};
}

std::string KillMessage(std::uint32_t job) {
    ByteSink sink;
    sink.u8(kKillMessage);
    sink.u32le(job);
    return {sink.data().begin(), sink.data().end()};
}

// A send failing so says the runner has ended.
bool RunnerGone(int error) { return error == EPIPE || error == ECONNRESET || error == ENOTCONN; }

// ---- the runner's side ----

struct Child {
    pid_t pid = -1;
    UniqueFd status;
};

// The children not yet reaped, by job number.
using Children = std::map<std::uint32_t, Child>;

struct Message {
    std::vector<std::uint8_t> bytes;
    std::vector<UniqueFd> fds;
};

enum class Received { Message, Closed, Nothing };

Received ReceiveMessage(Message& message) {
    message.bytes.assign(kMostMessageBytes, 0);
    alignas(cmsghdr) std::array<char, CMSG_SPACE(kStartFds * sizeof(int))> control {};
    iovec part {message.bytes.data(), message.bytes.size()};
    msghdr header {};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    const ssize_t got = recvmsg(kSocketFd, &header, MSG_CMSG_CLOEXEC);
    if (got < 0) return errno == EINTR || errno == EAGAIN ? Received::Nothing : Received::Closed;
    // A datagram is never empty: none is the peer's end.
    if (got == 0) return Received::Closed;
    message.bytes.resize(static_cast<std::size_t>(got));
    message.fds.clear();
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            message.fds.emplace_back(fd);
        }
    }
    // A message cut short is no message; its descriptors close with it.
    if (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) return Received::Nothing;
    return Received::Message;
}

void WriteStatus(int fd, int status) {
    ByteSink sink;
    sink.u32le(static_cast<std::uint32_t>(status));
    static_assert(sizeof(std::uint32_t) == kStatusBytes);
    // Four bytes into an empty pipe: never short, never blocking. A service
    // that has stopped waiting closed its end (EPIPE, SIGPIPE ignored).
    [[maybe_unused]] const ssize_t written = write(fd, sink.data().data(), sink.size());
}

// In the fork: the job's own process, with the request pipe as standard
// input, standard output and error on /dev/null (what a reader writes
// there may name the user's files), and nothing of the runner's open.
[[noreturn]] void BecomeJob(pid_t runner, JobKind kind, const std::string& folder, Message& message, Children& children,
                            int signals, const sigset_t& oldMask) {
    // A child outlives no runner (one that ended before this call is not
    // the parent any more), and none a signal to its group misses.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != runner) _exit(kChildCannotStart);
    setpgid(0, 0);
    close(signals);
    for (auto& [job, child] : children) child.status.reset();
    message.fds[2].reset();
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0 || dup2(message.fds[0].get(), STDIN_FILENO) < 0 || dup2(devNull, STDOUT_FILENO) < 0 ||
        dup2(devNull, STDERR_FILENO) < 0)
        _exit(kChildCannotStart);
    close(devNull);
    message.fds[0].reset();
    for (int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) signal(number, SIG_DFL);
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    // What the job leaves in $TMPDIR goes with the request's folder.
    setenv("TMPDIR", (folder + "/" + PrivateFolder::kJobTempName).c_str(), 1);
    _exit(JobChildMain(kind, folder, message.fds[1].get()));
}

void StartJob(Message& message, Children& children, int signals, const sigset_t& oldMask) {
    ByteCursor cursor(message.bytes);
    cursor.u8();
    const std::uint32_t job = cursor.u32le();
    const std::uint8_t kind = cursor.u8();
    if (cursor.failed() || message.fds.size() != kStartFds || kind > static_cast<std::uint8_t>(JobKind::Convert) ||
        children.count(job))
        return;
    const auto rest = cursor.take(cursor.remaining());
    const std::string folder(reinterpret_cast<const char*>(rest.data()), rest.size());
    const pid_t runner = getpid();
    const pid_t pid = fork();
    if (pid == 0) BecomeJob(runner, static_cast<JobKind>(kind), folder, message, children, signals, oldMask);
    // A fork that failed closes the status pipe with nothing on it.
    if (pid < 0) return;
    setpgid(pid, pid);
    children[job] = {pid, std::move(message.fds[2])};
}

void KillJob(const Message& message, Children& children) {
    ByteCursor cursor(message.bytes);
    cursor.u8();
    const std::uint32_t job = cursor.u32le();
    auto it = children.find(job);
    if (cursor.failed() || it == children.end()) return;
    // Not yet reaped, so the number is still the child's, a zombie at worst.
    ::kill(-it->second.pid, SIGKILL);
    ::kill(it->second.pid, SIGKILL);
}

void ReapChildren(Children& children) {
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid <= 0) return;
        for (auto it = children.begin(); it != children.end(); ++it) {
            if (it->second.pid != pid) continue;
            WriteStatus(it->second.status.get(), status);
            children.erase(it);
            break;
        }
    }
}

void KillAll(Children& children) {
    for (auto& [job, child] : children) {
        ::kill(-child.pid, SIGKILL);
        ::kill(child.pid, SIGKILL);
    }
    for (auto& [job, child] : children)
        while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {}
    children.clear();
}

// Loaded once here, every module is there in each fork.
void LoadModules() {
    LoadExportModule();
    LoadTableEngineModule();
}

}  // namespace

JobRunner::JobRunner(std::string program) : program_(std::move(program)) { launch(); }

JobRunner::~JobRunner() {
    std::lock_guard lock(mutex_);
    socket_.reset();
    reap();
}

void JobRunner::launch() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        throw FileError("", "create the job runner's socket", errno);
    UniqueFd ours(pair[0]), theirs(pair[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), kSocketFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The runner starts with no signal blocked and the usual actions (the
    // service ignores SIGPIPE and waits for SIGTERM itself), in a process
    // group of its own, so that a terminal's Ctrl-C stops the service,
    // which then ends the runner by closing its socket.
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
    std::string option(kJobRunnerOption);
    char* argv[] = {program_.data(), option.data(), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program_.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw FileError(program_, "start the job runner", error);
    socket_ = std::move(ours);
    pid_ = pid;
}

void JobRunner::reap() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
}

int JobRunner::send(std::string_view message, const int* fds, std::size_t fdCount) {
    iovec part {const_cast<char*>(message.data()), message.size()};
    msghdr header {};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) std::array<char, CMSG_SPACE(kStartFds * sizeof(int))> control {};
    if (fdCount > 0) {
        header.msg_control = control.data();
        header.msg_controllen = CMSG_SPACE(fdCount * sizeof(int));
        cmsghdr* c = CMSG_FIRSTHDR(&header);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(fdCount * sizeof(int));
        std::memcpy(CMSG_DATA(c), fds, fdCount * sizeof(int));
    }
    for (;;) {
        if (sendmsg(socket_.get(), &header, MSG_NOSIGNAL) >= 0) return 0;
        if (errno != EINTR) return errno;
    }
}

bool JobRunner::start(std::uint32_t job, JobKind kind, const std::string& folder, int requestFd, int answerFd,
                      int statusFd) {
    const std::string message = StartMessage(job, kind, folder);
    const int fds[kStartFds] = {requestFd, answerFd, statusFd};
    std::lock_guard lock(mutex_);
    const int error = socket_.valid() ? send(message, fds, kStartFds) : EPIPE;
    if (error == 0) return true;
    if (!RunnerGone(error)) return false;
    // The runner has gone (a job's child may kill its parent): the jobs it
    // held are lost, and a new one takes this job and the next.
    reap();
    socket_.reset();
    try {
        launch();
    } catch (const FileError&) {
        return false;
    }
    return send(message, fds, kStartFds) == 0;
}

void JobRunner::kill(std::uint32_t job) {
    const std::string message = KillMessage(job);
    std::lock_guard lock(mutex_);
    if (socket_.valid()) send(message, nullptr, 0);
}

std::optional<int> ReadJobStatus(int statusFd, std::chrono::steady_clock::time_point deadline) {
    std::array<std::uint8_t, kStatusBytes> bytes {};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd fd {statusFd, POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return std::nullopt;
        if (ready <= 0) continue;
        const ssize_t n = read(statusFd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    ByteCursor cursor(bytes);
    return static_cast<int>(cursor.u32le());
}

int JobRunnerMain() {
    // The runner goes with the service, however the service ends. Its
    // parent is the thread that started it (the main thread, or a worker
    // after a restart), and each of those lives until the service stops.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGPIPE, SIG_IGN);
    sigset_t childEnded, oldMask;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childEnded, &oldMask);
    UniqueFd signals(signalfd(-1, &childEnded, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signals.valid()) return 1;
    LoadModules();

    Children children;
    Message message;
    for (;;) {
        pollfd fds[] = {{kSocketFd, POLLIN, 0}, {signals.get(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) {
            signalfd_siginfo info;
            while (read(signals.get(), &info, sizeof info) == sizeof info) {}
            ReapChildren(children);
        }
        if (!fds[0].revents) continue;
        const Received received = ReceiveMessage(message);
        if (received == Received::Closed) break;
        if (received == Received::Message && message.bytes[0] == kStartMessage &&
            message.bytes.size() >= kStartHeadBytes)
            StartJob(message, children, signals.get(), oldMask);
        else if (received == Received::Message && message.bytes[0] == kKillMessage &&
                 message.bytes.size() == kKillBytes)
            KillJob(message, children);
        // The runner keeps no end of a job's request and answer pipes, not
        // even of a message it refused: the service learns the answer's end
        // from the child's alone.
        message.fds.clear();
    }
    KillAll(children);
    return 0;
}

}  // namespace ovw::web
