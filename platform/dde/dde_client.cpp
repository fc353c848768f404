#include "platform/dde/dde_client.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ovw::dde {
namespace {

constexpr std::uint64_t kDefaultTimeoutMs = 5000;
constexpr std::uint64_t kLongestTimeoutMs = 10 * 60 * 1000;

thread_local std::optional<Clock::time_point> taskDeadline;

struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessageHandle = std::unique_ptr<sd_bus_message, MessageUnref>;

struct ErrorHolder {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ErrorHolder() = default;
    ErrorHolder(const ErrorHolder&) = delete;
    ErrorHolder& operator=(const ErrorHolder&) = delete;
    ~ErrorHolder() { sd_bus_error_free(&error); }
};

int AppendBytes(sd_bus_message* m, std::string_view bytes) {
    // sd-bus wants a valid pointer even for an empty array.
    static const char kNothing = 0;
    return sd_bus_message_append_array(m, 'y', bytes.empty() ? &kNothing : bytes.data(), bytes.size());
}

MessageHandle NewCall(sd_bus* bus, const std::string& busName, const char* method) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, busName.c_str(), kObjectPath, kInterface, method) < 0) return nullptr;
    MessageHandle call(raw);
    // A cardfile server is a running application; never have the bus start one.
    sd_bus_message_set_auto_start(call.get(), 0);
    return call;
}

// Microseconds left until deadline; 0 once it has passed.
std::uint64_t MicrosLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<std::uint64_t>(left) : 0;
}

// Drives the connection's handshake (authentication and Hello) until the bus
// is ready or the deadline passes. sd-bus would otherwise wait for it inside
// the first call, with time-outs of its own that are far longer: a bus daemon
// that is stopped takes connections but never answers them.
bool AwaitReady(sd_bus* bus, Clock::time_point deadline) {
    for (;;) {
        const int ready = sd_bus_is_ready(bus);
        if (ready != 0) return ready > 0;
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) return false;
        if (processed > 0) continue;
        const std::uint64_t left = MicrosLeft(deadline);
        if (left == 0 || sd_bus_wait(bus, left) < 0) return false;
    }
}

// The reply; null on an error, and then noData says whether it was dde.Error.NoData.
MessageHandle Call(sd_bus* bus, sd_bus_message* call, Clock::time_point deadline, bool* noData = nullptr) {
    // sd-bus reads a time-out of 0 as its own default, so a spent one ends here.
    const std::uint64_t left = MicrosLeft(deadline);
    if (left == 0) return nullptr;
    ErrorHolder error;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call(bus, call, left, &error.error, &reply) < 0) {
        if (noData) *noData = sd_bus_error_has_name(&error.error, kErrorNoData);
        return nullptr;
    }
    return MessageHandle(reply);
}

// The value of OVW_DDE_TIMEOUT_MS: decimal digits alone, 1 ms to 10 minutes.
std::optional<std::uint64_t> TimeoutSetting(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::uint64_t ms = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        ms = ms * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (ms < 1 || ms > kLongestTimeoutMs) return std::nullopt;
    return ms;
}

std::optional<std::uint32_t> ResultWord(sd_bus_message* reply) {
    if (!reply) return std::nullopt;
    std::uint32_t word = 0;
    if (sd_bus_message_read(reply, "u", &word) < 0) return std::nullopt;
    return word;
}

}  // namespace

// Every call waits for its reply, so nothing is left to flush; a flush could
// wait without bound on a bus daemon that does not read.
void BusCloser::operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }

std::uint64_t TransactionTimeoutMicros() {
    std::uint64_t ms = kDefaultTimeoutMs;
    if (const char* text = std::getenv("OVW_DDE_TIMEOUT_MS"); text && *text) {
        if (const auto setting = TimeoutSetting(text)) {
            ms = *setting;
        } else {
            static std::atomic<bool> told {false};
            if (!told.exchange(true))
                std::fprintf(stderr,
                             "OVW_DDE_TIMEOUT_MS=%s is not a time-out of 1 to 600000 milliseconds; using %llu\n", text,
                             static_cast<unsigned long long>(kDefaultTimeoutMs));
        }
    }
    return ms * 1000;
}

TaskDeadline::TaskDeadline() : outer_(taskDeadline) {
    const Clock::time_point mine = Clock::now() + std::chrono::microseconds(TransactionTimeoutMicros()) * kTaskTimeouts;
    taskDeadline = outer_ ? std::min(*outer_, mine) : mine;
}

TaskDeadline::~TaskDeadline() { taskDeadline = outer_; }

Conversation::Conversation(BusHandle bus, std::string service, std::string topic, Clock::time_point deadline)
    : bus_(std::move(bus)),
      busName_(std::string(kBusNamePrefix) + std::move(service)),
      topic_(std::move(topic)),
      deadline_(deadline) {}

std::optional<Conversation> Conversation::Connect(std::string_view service, std::string_view topic) {
    Clock::time_point deadline = Clock::now() + std::chrono::microseconds(TransactionTimeoutMicros());
    if (taskDeadline) deadline = std::min(deadline, *taskDeadline);
    if (MicrosLeft(deadline) == 0) return std::nullopt;
    sd_bus* raw = nullptr;
    if (sd_bus_open_user(&raw) < 0) return std::nullopt;
    BusHandle bus(raw);
    if (!AwaitReady(bus.get(), deadline)) return std::nullopt;
    return Conversation(std::move(bus), std::string(service), std::string(topic), deadline);
}

std::optional<std::string> Conversation::Request(std::string_view item, std::uint16_t format) {
    return RequestReply(item, format).data;
}

Conversation::Reply Conversation::RequestReply(std::string_view item, std::uint16_t format) {
    if (!bus_) return {};
    MessageHandle call = NewCall(bus_.get(), busName_, "Request");
    if (!call || AppendBytes(call.get(), topic_) < 0 || AppendBytes(call.get(), item) < 0 ||
        sd_bus_message_append(call.get(), "q", format) < 0)
        return {};
    bool noData = false;
    MessageHandle reply = Call(bus_.get(), call.get(), deadline_, &noData);
    if (!reply) return {noData, std::nullopt};
    const void* data = nullptr;
    std::size_t size = 0;
    if (sd_bus_message_read_array(reply.get(), 'y', &data, &size) < 0) return {};
    return {true, std::string(static_cast<const char*>(data), size)};
}

std::optional<std::uint32_t> Conversation::Execute(std::string_view command) {
    if (!bus_) return std::nullopt;
    MessageHandle call = NewCall(bus_.get(), busName_, "Execute");
    if (!call || AppendBytes(call.get(), topic_) < 0 || AppendBytes(call.get(), command) < 0) return std::nullopt;
    return ResultWord(Call(bus_.get(), call.get(), deadline_).get());
}

std::optional<std::uint32_t> Conversation::Poke(std::string_view item, std::string_view data, std::uint16_t format) {
    if (!bus_) return std::nullopt;
    MessageHandle call = NewCall(bus_.get(), busName_, "Poke");
    if (!call || AppendBytes(call.get(), topic_) < 0 || AppendBytes(call.get(), item) < 0 ||
        sd_bus_message_append(call.get(), "q", format) < 0 || AppendBytes(call.get(), data) < 0)
        return std::nullopt;
    return ResultWord(Call(bus_.get(), call.get(), deadline_).get());
}

}  // namespace ovw::dde
