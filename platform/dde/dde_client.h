#pragma once
// A DDE client over the D-Bus session bus.
//
// DDE service S is the bus name "dde." + S, object /dde, interface dde.Server:
//   Request(ay topic, ay item, q format) -> (ay data)
//   Execute(ay topic, ay command)        -> (u result)
//   Poke(ay topic, ay item, q format, ay data) -> (u result)
// Texts are ANSI bytes without a terminating zero. A server that does not take
// the topic answers dde.Error.NoConversation, one without data for a request
// dde.Error.NoData. A conversation, from connecting to the bus to its last
// reply, lasts at most OVW_DDE_TIMEOUT_MS milliseconds (1 to 600000; 5000
// when unset or outside that range).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dde/dde_contract.h"

struct sd_bus;

namespace ovw::dde {

using Clock = std::chrono::steady_clock;

struct BusCloser {
    void operator()(sd_bus* bus) const;
};
using BusHandle = std::unique_ptr<sd_bus, BusCloser>;

// One conversation: a bus connection of its own, closed when the object goes.
class Conversation {
public:
    // nullopt when the session bus cannot be reached.
    static std::optional<Conversation> Connect(std::string_view service, std::string_view topic);

    // The data of item; nullopt when the server gives none or cannot be reached.
    std::optional<std::string> Request(std::string_view item, std::uint16_t format = kCfText);
    struct Reply {
        bool tookPlace = false;  // a reply, or dde.Error.NoData
        std::optional<std::string> data;
    };
    // As Request, telling a server without data for item (the request took
    // place) from one that could not be asked (no bus, no server, a time-out,
    // a topic it does not take).
    Reply RequestReply(std::string_view item, std::uint16_t format = kCfText);
    // The 32-bit result word; nullopt when the transaction did not take place.
    std::optional<std::uint32_t> Execute(std::string_view command);
    std::optional<std::uint32_t> Poke(std::string_view item, std::string_view data, std::uint16_t format = kCfText);

    void Disconnect() { bus_.reset(); }

private:
    Conversation(BusHandle bus, std::string service, std::string topic, Clock::time_point deadline);

    BusHandle bus_;
    std::string busName_;
    std::string topic_;
    Clock::time_point deadline_;
};

// The time-out of one conversation in microseconds.
std::uint64_t TransactionTimeoutMicros();

// While it lives, every conversation on this thread ends by one common
// deadline too: a task of many transactions (an export) is bounded as a
// whole, however slowly a server answers each of them. Nested ones keep the
// earliest deadline.
class TaskDeadline {
public:
    // kTaskTimeouts transaction time-outs from now.
    TaskDeadline();
    ~TaskDeadline();
    TaskDeadline(const TaskDeadline&) = delete;
    TaskDeadline& operator=(const TaskDeadline&) = delete;

    static constexpr int kTaskTimeouts = 60;

private:
    std::optional<Clock::time_point> outer_;
};

}  // namespace ovw::dde
