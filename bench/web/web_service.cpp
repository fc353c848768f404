/*
 * Starts the service as a child process, finds its address in the log it writes, and answers
 * questions about it from /proc and its TMPDIR. The constructor returns only once the listening
 * line is in the log, so url_ is ready for the first request. The figures are read afresh under
 * pid_ at each call, and stop() sets pid_ to -1 once it has reaped the child. Take the figures
 * before stop(): afterwards residentKiB() and openFiles() give -1 and jobProcesses() gives 0.
 */
#include "bench/web/web_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ovw::bench {
namespace {

// How long the service may take to listen, and how often its log is read
// until then.
constexpr std::chrono::seconds kStartTimeout {10};
constexpr std::chrono::milliseconds kStartStep {20};
constexpr std::string_view kListening = "ovconv-web: listening on ";

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The entries of a folder, "." and ".." aside; -1 when it cannot be read.
long CountEntries(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return -1;
    long count = 0;
    while (const dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
    closedir(dir);
    return count;
}

// The value of a "Name:" line of /proc/PID/status, in its own unit.
long StatusField(pid_t pid, std::string_view name) {
    // From "VmRSS:    5120 kB" stol skips the blanks, stops at the unit and gives 5120. A process
    // that has ended has no such line, which gives -1.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, name.size(), name) == 0) return std::stol(line.substr(name.size()));
    return -1;
}

}  // namespace

WebService::WebService(const std::string& program, const std::vector<std::string>& options,
                       const std::filesystem::path& workDir)
    : tmpDir_(workDir / "service-tmp"), log_(workDir / "service.log") {
    std::filesystem::create_directories(tmpDir_);
    // Port 0 lets the system choose a free port, so the address is known only from the log.
    std::vector<std::string> args = {program, "--listen", "127.0.0.1:0"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<std::string> env;
    // The inherited TMPDIR is left out, so that the one added below is the only one the child
    // finds.
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
    env.push_back("TMPDIR=" + tmpDir_.string());

    // These point into the strings of args and env, so both vectors must be complete by now:
    // growing them later would move the strings.
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // O_TRUNC drops the log of an earlier run in the same folder, whose address would otherwise be
    // found first.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int error = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));

    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string log = ReadAll(log_);
        const std::size_t at = log.find(kListening);
        // Without its newline the line may be half written, and the address cut short; the next
        // round reads the log again.
        const std::size_t end = at == std::string::npos ? at : log.find('\n', at);
        if (end != std::string::npos) {
            url_ = log.substr(at + kListening.size(), end - at - kListening.size());
            return;
        }
        // The child has ended and is reaped here. With pid_ at -1, stop() below sends no signal to
        // a number the system may have given to another process.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(kStartStep);
    }
    // A constructor that throws gets no destructor call, so the child must be ended here.
    stop();
    throw std::runtime_error("ovconv-web did not start listening:\n" + ReadAll(log_));
}

WebService::~WebService() { stop(); }

long WebService::residentKiB() const { return StatusField(pid_, "VmRSS:"); }

int WebService::openFiles() const {
    // The listing's own descriptor is among the entries of /proc/self/fd
    // only; another process's count is exact.
    return static_cast<int>(CountEntries("/proc/" + std::to_string(pid_) + "/fd"));
}

namespace {

// The processes `pid`'s threads started and have not yet reaped.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    // The kernel lists children by the thread that started them, so the lists of all threads are
    // joined.
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return children;
    while (const dirent* task = readdir(dir)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream list(tasks + "/" + task->d_name + "/children");
        for (pid_t child = 0; list >> child;) children.push_back(child);
    }
    closedir(dir);
    return children;
}

}  // namespace

int WebService::jobProcesses() const {
    // The service's one child is its job runner; the jobs are the runner's.
    int count = 0;
    // A runner with three jobs counts 3; the runner itself is not counted.
    for (const pid_t runner : ChildrenOf(pid_)) count += static_cast<int>(ChildrenOf(runner).size());
    return count;
}

std::size_t WebService::temporaryEntries() const {
    const long count = CountEntries(tmpDir_.string());
    return count < 0 ? 0 : static_cast<std::size_t>(count);
}

int WebService::stop() {
    if (pid_ < 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    // Waits as long as the service takes to end; a wait broken off by a signal is repeated.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ovw::bench
