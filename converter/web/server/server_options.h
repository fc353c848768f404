#pragma once
// The service's command line and the limits it sets.
//
//   ovconv-web [--listen ADDR:PORT] [--max-upload MIB] [--max-files N]
//              [--workers N] [--trusted-proxy ADDR]... [--request-timeout SECONDS]

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "converter/web/server/client_address.h"

namespace ovw::web {

constexpr std::string_view kServerProgram = "ovconv-web";

struct ListenAddress {
    sockaddr_storage address {};
    socklen_t length = 0;
    bool v6 = false;
    // The address as a URL writes it: "127.0.0.1", "[::1]"; and with its
    // port, as given.
    std::string host;
    std::string text;
};

// What each option allows, and its default.
constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kDefaultUploadMiB = 64, kMostUploadMiB = 1024;
constexpr int kDefaultFiles = 2000, kMostFiles = 100000;
constexpr int kMostWorkers = 64;
// The default takes one worker per processor, but not more than this many.
constexpr int kDefaultMostWorkers = 16;
constexpr int kDefaultTimeoutSeconds = 60, kMostTimeoutSeconds = 3600;

struct ServerOptions {
    ListenAddress listen;
    std::uint64_t mostUploadBytes = kDefaultUploadMiB * kMiB;
    int mostFiles = kDefaultFiles;
    int workers = 1;
    std::vector<ClientAddress> trustedProxies;
    int requestTimeoutSeconds = kDefaultTimeoutSeconds;
};

// "ADDR:PORT" with a numeric IPv4 address or a bracketed IPv6 one; port 0
// lets the system choose.
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

// The options of a command line (without the program's name), or the exit
// status once --help, --version or a usage error has been written.
std::variant<ServerOptions, int> ReadServerCommandLine(const std::vector<std::string>& args);

}  // namespace ovw::web
