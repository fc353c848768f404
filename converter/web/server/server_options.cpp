#include "converter/web/server/server_options.h"

#include <arpa/inet.h>
#include <getopt.h>
#include <netinet/in.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>

#include "converter/frontend/options.h"

namespace ovw::web {
namespace {

constexpr int kDefaultPort = 8080;
constexpr int kMostPort = 65535;

const OptionSpec kListenOption {"listen", 0, "ADDR:PORT",
                                "listen at this address and port (default 127.0.0.1:8080; [::1]:8080 for IPv6; "
                                "port 0 takes a free one, told on the first line of standard error)"};
const OptionSpec kUploadOption {"max-upload", 0, "MIB",
                                "refuse uploads larger than this many MiB (default 64, at most 1024); a zip may "
                                "unpack to four times as much"};
const OptionSpec kFilesOption {"max-files", 0, "N", "refuse uploads of more than N files (default 2000)"};
const OptionSpec kWorkersOption {"workers", 0, "N",
                                 "serve with N threads and run up to N jobs at once (default: one per processor, "
                                 "at most 16)"};
const OptionSpec kProxyOption {"trusted-proxy", 0, "ADDR",
                               "count a request from this proxy for the last address of its X-Forwarded-For "
                               "header (may be given more than once)"};
const OptionSpec kTimeoutOption {"request-timeout", 0, "SECONDS",
                                 "cut off a client that takes longer to send its request, and a job that takes "
                                 "longer to answer (default 60)"};
const OptionSpec kOptions[] = {kListenOption, kUploadOption,  kFilesOption, kWorkersOption,
                               kProxyOption,  kTimeoutOption, kHelpOption,  kVersionOption};

std::string HelpText() {
    return "Usage: " + std::string(kServerProgram) +
           " [OPTION]...\n"
           "Serves the page and the API that scan, preview, export and convert the old\n"
           "calendars a person drops into a browser. Each request's files stay in a\n"
           "private temporary folder until it is answered, and each job runs in a\n"
           "process of its own. One line per request goes to standard error.\n\n" +
           OptionsHelp(kOptions);
}

bool ReadInt(std::string_view text, long lowest, long highest, long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() && value >= lowest &&
           value <= highest;
}

int DefaultWorkers() {
    const unsigned processors = std::thread::hardware_concurrency();
    return processors == 0 ? 1 : std::min(static_cast<int>(processors), kDefaultMostWorkers);
}

// Reads one option's value into the options; the problem when it is wrong.
std::optional<std::string> TakeOption(const OptionSpec& given, std::string_view value, ServerOptions& options) {
    const std::string name = "--" + std::string(given.longName);
    long number = 0;
    if (given.longName == kListenOption.longName) {
        auto listen = ParseListenAddress(value);
        if (!listen) return name + " needs ADDR:PORT with a numeric address, not '" + std::string(value) + "'";
        options.listen = *listen;
    } else if (given.longName == kUploadOption.longName) {
        if (!ReadInt(value, 1, static_cast<long>(kMostUploadMiB), number))
            return name + " needs a number of MiB from 1 to " + std::to_string(kMostUploadMiB);
        options.mostUploadBytes = static_cast<std::uint64_t>(number) * kMiB;
    } else if (given.longName == kFilesOption.longName) {
        if (!ReadInt(value, 1, kMostFiles, number))
            return name + " needs a number from 1 to " + std::to_string(kMostFiles);
        options.mostFiles = static_cast<int>(number);
    } else if (given.longName == kWorkersOption.longName) {
        if (!ReadInt(value, 1, kMostWorkers, number))
            return name + " needs a number from 1 to " + std::to_string(kMostWorkers);
        options.workers = static_cast<int>(number);
    } else if (given.longName == kProxyOption.longName) {
        auto proxy = ParseClientAddress(value);
        if (!proxy) return name + " needs a numeric IPv4 or IPv6 address, not '" + std::string(value) + "'";
        options.trustedProxies.push_back(*proxy);
    } else if (given.longName == kTimeoutOption.longName) {
        if (!ReadInt(value, 1, kMostTimeoutSeconds, number))
            return name + " needs a number of seconds from 1 to " + std::to_string(kMostTimeoutSeconds);
        options.requestTimeoutSeconds = static_cast<int>(number);
    }
    return std::nullopt;
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string host(text.substr(0, colon));
    long port = 0;
    if (!ReadInt(text.substr(colon + 1), 0, kMostPort, port)) return std::nullopt;
    ListenAddress listen;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        sockaddr_in6 v6 {};
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6.sin6_addr) != 1) return std::nullopt;
        std::memcpy(&listen.address, &v6, sizeof v6);
        listen.length = sizeof v6;
        listen.v6 = true;
    } else {
        sockaddr_in v4 {};
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(port));
        if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) != 1) return std::nullopt;
        std::memcpy(&listen.address, &v4, sizeof v4);
        listen.length = sizeof v4;
    }
    listen.host = host;
    listen.text = text;
    return listen;
}

std::variant<ServerOptions, int> ReadServerCommandLine(const std::vector<std::string>& args) {
    ServerOptions options;
    options.listen = *ParseListenAddress("127.0.0.1:" + std::to_string(kDefaultPort));
    options.workers = DefaultWorkers();

    // getopt_long by hand rather than ParseOptions: --trusted-proxy may
    // come more than once, and each one counts.
    std::vector<option> longOptions;
    for (std::size_t i = 0; i < std::size(kOptions); ++i)
        longOptions.push_back({kOptions[i].longName.data(),
                               kOptions[i].valueName.empty() ? no_argument : required_argument, nullptr,
                               static_cast<int>(i)});
    longOptions.push_back({nullptr, 0, nullptr, 0});
    std::vector<std::string> storage = {std::string(kServerProgram)};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    bool help = false, version = false;
    optind = 0;
    opterr = 0;
    for (;;) {
        int index = -1;
        const int code = getopt_long(static_cast<int>(storage.size()), argv.data(), ":hV", longOptions.data(), &index);
        if (code == -1) break;
        const char* written = argv[static_cast<std::size_t>(optind - 1)];
        if (code == 'h') help = true;
        else if (code == 'V') version = true;
        else if (code == ':')
            return ReportUsageError(kServerProgram, {"option '" + std::string(written) + "' needs a value"});
        else if (code == '?')
            return ReportUsageError(kServerProgram, {"unknown option '" + std::string(written) + "'"});
        else if (code >= 0 && code < static_cast<int>(std::size(kOptions))) {
            const OptionSpec& given = kOptions[code];
            if (given.longName == kHelpOption.longName) help = true;
            else if (given.longName == kVersionOption.longName) version = true;
            else if (auto problem = TakeOption(given, optarg ? optarg : "", options))
                return ReportUsageError(kServerProgram, {*problem});
        }
    }
    if (help) {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    if (version) {
        PrintVersion(kServerProgram);
        return 0;
    }
    if (optind < static_cast<int>(storage.size()))
        return ReportUsageError(kServerProgram,
                                {"no operands are taken ('" + storage[static_cast<std::size_t>(optind)] + "')"});
    return options;
}

}  // namespace ovw::web
