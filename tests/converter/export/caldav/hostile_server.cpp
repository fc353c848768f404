/*
 * Runs the server script as a child process and learns what it does from a log file in the
 * object's temporary directory. The constructor waits until the log's first line names the port,
 * which calendarUrl then builds on. log reads the file afresh at each call, and requests and
 * awaitLine filter what it returns, so they see lines written since the last call. The destructor
 * stops the child.
 */
#include "tests/converter/export/caldav/hostile_server.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/converter/export/caldav/child_process.h"

namespace ovw::test {

namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A minute: Python starts slowly on a loaded machine.
constexpr auto kStartBound = std::chrono::seconds(60);
constexpr auto kAwaitBound = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(20);

}  // namespace

HostileServer::HostileServer(const std::vector<std::string>& behaviour) {
    std::vector<std::string> argv {PYTHON_PROGRAM, HOSTILE_SERVER_SCRIPT, dir_.file("log")};
    argv.insert(argv.end(), behaviour.begin(), behaviour.end());
    pid_ = SpawnLogged(argv, dir_.file("output"));
    const auto giveUp = std::chrono::steady_clock::now() + kStartBound;
    while (std::chrono::steady_clock::now() < giveUp) {
        const auto lines = Lines(dir_.file("log"));
        // A first line "port 4711" passes the prefix test, and substr(5) leaves "4711" for stoi.
        if (!lines.empty() && lines[0].rfind("port ", 0) == 0) {
            port_ = std::stoi(lines[0].substr(5));
            return;
        }
        // A child that has ended will write no port, so the rest of the minute is not waited out.
        if (ChildEnded(pid_)) break;
        std::this_thread::sleep_for(kPoll);
    }
    StopChild(pid_);
    throw std::runtime_error("the hostile server did not start; see " + dir_.file("output"));
}

HostileServer::~HostileServer() { StopChild(pid_); }

std::string HostileServer::calendarUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/alice/cal/"; }

std::vector<std::string> HostileServer::log() const {
    auto lines = Lines(dir_.file("log"));
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
}

// The blank added to the method ends the match, so asking for PROP does not find PROPFIND lines.
std::vector<std::string> HostileServer::requests(const std::string& method) const {
    std::vector<std::string> found;
    for (const auto& line : log())
        if (line.rfind(method + " ", 0) == 0) found.push_back(line);
    return found;
}

std::string HostileServer::awaitLine(const std::string& prefix) const {
    const auto giveUp = std::chrono::steady_clock::now() + kAwaitBound;
    // The log is read before the clock is checked, so a line already there is returned without a
    // wait.
    do {
        for (const auto& line : log())
            if (line.rfind(prefix, 0) == 0) return line;
        std::this_thread::sleep_for(kPoll);
    } while (std::chrono::steady_clock::now() < giveUp);
    return {};
}

}  // namespace ovw::test
