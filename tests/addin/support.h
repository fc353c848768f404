#pragma once
// Test support: files, child processes, a private session
// bus, the substitute cardfile server as a process, and a scripted server
// written to the bus contract independently of the substitute.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace ovw::test {

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);

// A child process with no standard input; its lines of output can be awaited.
// With standardError, what it writes there comes through the same pipe.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv, bool standardError = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // The next line the child writes to its standard output ("" on end of
    // file, or when none comes within 20 seconds).
    std::string FirstLine();
    // Everything the child writes to its standard output until it closes it.
    std::string RestOfOutput();
    // Waits for the child to end; returns its exit status.
    int Wait();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool waited_ = false;
};

// A dbus-daemon of the test's own; DBUS_SESSION_BUS_ADDRESS points at it.
class PrivateBus {
public:
    PrivateBus();
    const std::string& address() const { return address_; }
    pid_t pid() const { return daemon_->pid(); }

private:
    TempDir dir_;
    std::optional<ChildProcess> daemon_;
    std::string address_;
};

// The ovw-cardfile process serving a cardfile; its standard error comes
// through its output.
class CardfileServerProcess {
public:
    explicit CardfileServerProcess(const std::filesystem::path& cardfile);
    ChildProcess& process() { return process_; }

private:
    ChildProcess process_;
};

// A cardfile server answering from a script, run on a thread of the test.
class ScriptedServer {
public:
    // hang: own the name but never answer.
    explicit ScriptedServer(bool hang = false);
    ~ScriptedServer();

    void SetRequestReply(const std::string& item, std::string data);
    void SetResultWord(std::uint32_t word);
    void SetTopic(const std::string& topic);  // the only topic taken (besides CurrentInfo)

    struct Call {
        std::string method, topic, item, data;
    };
    std::vector<Call> Calls();

private:
    friend struct ScriptedServerAccess;
    std::thread thread_;
    std::atomic<bool> stop_ {false};
    std::mutex mutex_;
    std::map<std::string, std::string> replies_;
    std::uint32_t word_ = 0x8000;
    std::string topic_ = "CARDS";
    std::vector<Call> calls_;
};

// Path of a built program, from the build.
std::filesystem::path CardfileServerProgram();

}  // namespace ovw::test
