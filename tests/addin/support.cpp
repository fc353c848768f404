/*
 * Helps the tests with files, child processes, a private D-Bus daemon and two kinds of cardfile
 * server. A PrivateBus has to come first: it starts the daemon and puts its address into the
 * environment, and a ScriptedServer then connects from its own thread and takes the name
 * dde.Orvella. Each call that reaches its handlers is recorded in calls_ and answered from
 * replies_, topic_ and word_, which the tests set from their own thread, so all four are used
 * under mutex_. The other server is a separate program, run as a ChildProcess and watched through
 * its output pipe.
 */
#include "tests/addin/support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>

namespace ovw::test {

// A file that cannot be opened gives an empty text, the same as an empty file.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool standardError) {
    int pipeFds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the new program; the copies made by
    // dup2 do not have the flag and stay open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Noted before the fork: if the parent dies before prctl takes effect, no signal comes, and
    // the child sees it by its changed parent id.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The child ends with the test, even when the test dies without cleaning up.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(pipeFds[1], 1);
        if (standardError) ::dup2(pipeFds[1], 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The parent has closed its write end by now, so reading reports the end once the child side
    // has closed its copies.
    out_ = pipeFds[0];
}

// Waiting after SIGTERM also reaps the child, and Wait turns to SIGKILL after 60 seconds, so a
// child that ignores the first signal does not hold up the tests for good.
ChildProcess::~ChildProcess() {
    if (!waited_) {
        ::kill(pid_, SIGTERM);
        Wait();
    }
    if (out_ >= 0) ::close(out_);
}

// Reads one byte at a time, so nothing after the line break is taken from the pipe and
// RestOfOutput still finds it. At the end of the output or after 20 seconds it returns what it
// has, possibly nothing.
std::string ChildProcess::FirstLine() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char c = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p {out_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        if (::read(out_, &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    return line;
}

std::string ChildProcess::RestOfOutput() {
    std::string text;
    char buffer[4096];
    for (;;) {
        pollfd p {out_, POLLIN, 0};
        // The 20 seconds count from the last output, not from the start.
        if (::poll(&p, 1, 20000) <= 0) break;
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

int ChildProcess::Wait() {
    int status = 0;
    // A bound on a hang: a child that starts Qt under the sanitizers on a
    // loaded machine can take many seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        ::usleep(5000);
    }
    // From here the process id may be given to another process, so the destructor must not signal
    // it.
    waited_ = true;
    // A child ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PrivateBus::PrivateBus() {
    const auto config = dir_ / "bus.conf";
    WriteFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type>\n"
              "<listen>unix:path=" +
                  (dir_ / "bus").string() +
                  "</listen>\n"
                  "<auth>EXTERNAL</auth>\n"
                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // --nofork keeps the daemon as the direct child, so ending that child ends the bus;
    // --print-address=1 writes the address to standard output, where FirstLine waits for it.
    daemon_.emplace(std::vector<std::string> {DBUS_DAEMON_PROGRAM, "--config-file=" + config.string(), "--nofork",
                                              "--print-address=1"});
    address_ = daemon_->FirstLine();
    if (address_.empty()) throw std::runtime_error("dbus-daemon did not start");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

std::filesystem::path CardfileServerProgram() { return OVW_CARDFILE_PROGRAM; }

CardfileServerProcess::CardfileServerProcess(const std::filesystem::path& cardfile)
    : process_({CardfileServerProgram().string(), "serve", cardfile.string()}, true) {
    if (process_.FirstLine().rfind("ovw-cardfile: serving", 0) != 0)
        throw std::runtime_error("ovw-cardfile did not start");
}

// ---- ScriptedServer

namespace {

// Takes the next byte array from the message and moves on, so the order of calls is the order of
// arguments. The data belongs to the message and is copied.
std::string Bytes(sd_bus_message* m) {
    const void* data = nullptr;
    std::size_t size = 0;
    if (sd_bus_message_read_array(m, 'y', &data, &size) < 0 || size == 0) return {};
    return std::string(static_cast<const char*>(data), size);
}

}  // namespace

struct ScriptedServerAccess {
    static int Request(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto* self = static_cast<ScriptedServer*>(userdata);
        const std::string topic = Bytes(m), item = Bytes(m);
        std::lock_guard lock(self->mutex_);
        self->calls_.push_back({"Request", topic, item, {}});
        // Answered before the topic is compared, so the open file can be asked for whatever topic_
        // is.
        if (topic == "CurrentInfo" && item == "filename") {
            const auto found = self->replies_.find("CurrentInfo/filename");
            if (found == self->replies_.end()) return sd_bus_error_set(error, "dde.Error.NoData", "none");
            return Send(m, found->second);
        }
        if (topic != self->topic_) return sd_bus_error_set(error, "dde.Error.NoConversation", "topic");
        const auto found = self->replies_.find(item);
        if (found == self->replies_.end()) return sd_bus_error_set(error, "dde.Error.NoData", "none");
        return Send(m, found->second);
    }
    static int Send(sd_bus_message* m, const std::string& data) {
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(m, &reply);
        if (r < 0) return r;
        // An empty array still gets a valid pointer, to a byte that is not read.
        static const char kNothing = 0;
        r = sd_bus_message_append_array(reply, 'y', data.empty() ? &kNothing : data.data(), data.size());
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }
    static int Execute(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<ScriptedServer*>(userdata);
        const std::string topic = Bytes(m), command = Bytes(m);
        std::lock_guard lock(self->mutex_);
        self->calls_.push_back({"Execute", topic, command, {}});
        return sd_bus_reply_method_return(m, "u", self->word_);
    }
    static int Poke(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<ScriptedServer*>(userdata);
        const std::string topic = Bytes(m), item = Bytes(m);
        // The format is not recorded, but has to be read to reach the data behind it.
        std::uint16_t format = 0;
        sd_bus_message_read(m, "q", &format);
        const std::string data = Bytes(m);
        std::lock_guard lock(self->mutex_);
        self->calls_.push_back({"Poke", topic, item, data});
        return sd_bus_reply_method_return(m, "u", self->word_);
    }
};

namespace {
const sd_bus_vtable kScriptedVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Request", "ayayq", "ay", ScriptedServerAccess::Request, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Execute", "ayay", "u", ScriptedServerAccess::Execute, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Poke", "ayayqay", "u", ScriptedServerAccess::Poke, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};
}  // namespace

ScriptedServer::ScriptedServer(bool hang) {
    std::promise<bool> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, hang, &ready] {
        sd_bus* bus = nullptr;
        sd_bus_slot* slot = nullptr;
        bool ok = sd_bus_open_user(&bus) >= 0 &&
                  (hang || sd_bus_add_object_vtable(bus, &slot, "/dde", "dde.Server", kScriptedVtable, this) >= 0) &&
                  sd_bus_request_name(bus, "dde.Orvella", 0) >= 0;
        ready.set_value(ok);
        while (ok && !stop_) {
            // With hang the name is owned but no message is processed, so callers find the server
            // and get no answer.
            if (!hang) {
                while (sd_bus_process(bus, nullptr) > 0) {}
                // Waits 50,000 microseconds at most, so a set stop_ is seen soon even when no call
                // comes.
                sd_bus_wait(bus, 50'000);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        sd_bus_slot_unref(slot);
        sd_bus_flush_close_unref(bus);
    });
    // The destructor does not run for a constructor that throws, and destroying a thread that was
    // not joined ends the program, so it is joined here.
    if (!started.get()) {
        stop_ = true;
        thread_.join();
        throw std::runtime_error("scripted server could not own dde.Orvella");
    }
}

ScriptedServer::~ScriptedServer() {
    stop_ = true;
    thread_.join();
}

// Replaces an earlier reply for the same item, so a test can change answers while the server runs.
void ScriptedServer::SetRequestReply(const std::string& item, std::string data) {
    std::lock_guard lock(mutex_);
    replies_[item] = std::move(data);
}

void ScriptedServer::SetResultWord(std::uint32_t word) {
    std::lock_guard lock(mutex_);
    word_ = word;
}

void ScriptedServer::SetTopic(const std::string& topic) {
    std::lock_guard lock(mutex_);
    topic_ = topic;
}

std::vector<ScriptedServer::Call> ScriptedServer::Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace ovw::test
