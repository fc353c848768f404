// ovconv-web: the web service. Without options it serves at
// http://127.0.0.1:8080/ until SIGTERM or SIGINT; run as
// `ovconv-web --job-runner` it is the process the jobs' children come from
// (job_runner.h), which only the service itself starts.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "converter/web/server/job_runner.h"
#include "converter/web/server/server_options.h"
#include "converter/web/server/web_server.h"

namespace {

using namespace ovw::web;

// The file this program runs from, for the job runner.
std::string ProgramFile() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    return std::string(path, static_cast<std::size_t>(length));
}

// Each request in progress holds a few descriptors (its folder, its file,
// its job's pipes): the soft limit of open files goes up to the hard one.
void RaiseOpenFileLimit() {
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

int Serve(const ServerOptions& options) {
    // SIGTERM and SIGINT are taken by this thread alone, with sigwait; every
    // thread started later inherits the blocked set. A write to a pipe of a
    // child that has died fails with EPIPE rather than ending the service.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    signal(SIGPIPE, SIG_IGN);
    RaiseOpenFileLimit();

    const std::string program = ProgramFile();
    if (program.empty()) {
        WriteLogLine("cannot find the program's own file to run the jobs");
        return 1;
    }
    WebServer server(options, program);
    try {
        server.start();
    } catch (const std::exception& e) {
        WriteLogLine(e.what());
        return 1;
    }
    WriteLogLine("listening on http://" + options.listen.host + ":" + std::to_string(server.port()) + "/");
    int signal = 0;
    sigwait(&stopping, &signal);
    WriteLogLine("stopping");
    server.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == kJobRunnerOption) return JobRunnerMain();
    auto options = ReadServerCommandLine(args);
    if (const int* status = std::get_if<int>(&options)) return *status;
    return Serve(std::get<ServerOptions>(options));
}
