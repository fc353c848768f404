/*
 * Turns the command line into the settings the service runs with, or into an exit status that main
 * returns at once. One table of option specs drives the parsing, the help text and the pass over
 * the given values. Defaults are set first, then the given values are checked and written over
 * them, and the first wrong one ends in a usage error. Numbers go through one strict reader, and
 * the listen address becomes a filled-in socket address.
 */
#include "converter/web/server/server_options.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <thread>

#include "converter/frontend/options.h"

namespace ovw::web {
namespace {

constexpr int kDefaultPort = 8080;
constexpr int kMostPort = 65535;

// The defaults and limits in these help texts are written by hand, so a changed constant, here or
// in server_options.h, has to be changed in them too.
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
// A new option that takes a value needs an entry here and a branch in TakeOption; without the
// branch its value would be dropped without a word.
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

// from_chars stops at the first character that is not part of a number, so the whole text must be
// used up: "80x" fails at the x. A number too large for a long is an error, and "-1" parses but
// falls below the lowest value allowed here. After a false return the value may already have been
// changed.
bool ReadInt(std::string_view text, long lowest, long highest, long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() && value >= lowest &&
           value <= highest;
}

int DefaultWorkers() {
    const unsigned processors = std::thread::hardware_concurrency();
    // hardware_concurrency gives 0 when the count is unknown, which becomes one worker; 4
    // processors give 4, and 32 give 16. --workers may go past this cap, up to kMostWorkers.
    return processors == 0 ? 1 : std::min(static_cast<int>(processors), kDefaultMostWorkers);
}

// Reads one option's value into the options (--help and --version have
// none to read); the problem when it is wrong.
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
        // Widened before the multiplication, so the product is made in 64 bits: 64 becomes
        // 67108864 bytes.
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
    // The last colon is the one before the port, because an IPv6 address has colons of its own:
    // "[::1]:8080" gives "[::1]" and 8080. Without the brackets the address goes to the IPv4
    // branch and is refused there.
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
        // inet_pton reads numeric addresses only, so no name is looked up, and returns 1 only on
        // success. It does not know the brackets, so they are cut off first.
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
    // The brackets stay on the host, since main puts it into a URL when it logs the address.
    listen.host = host;
    listen.text = text;
    return listen;
}

std::variant<ServerOptions, int> ReadServerCommandLine(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    if (auto error = ParseOptions(kOptions, args, parsed)) return ReportUsageError(kServerProgram, *error);

    ServerOptions options;
    // Dereferenced unchecked because the text is fixed and valid; a new default must also be a
    // numeric address.
    options.listen = *ParseListenAddress("127.0.0.1:" + std::to_string(kDefaultPort));
    options.workers = DefaultWorkers();
    // Every occurrence is checked, so that a later good value does not hide
    // a wrong one: the last of a single value holds, and each
    // --trusted-proxy counts.
    for (const OptionSpec& given : kOptions)
        for (const std::string& value : parsed.all(given.longName))
            if (auto problem = TakeOption(given, value, options)) return ReportUsageError(kServerProgram, {*problem});

    // Looked at after the values, so "--max-files 0 --help" reports the wrong value instead of
    // printing the help.
    if (parsed.has(kHelpOption.longName)) {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    if (parsed.has(kVersionOption.longName)) {
        PrintVersion(kServerProgram);
        return 0;
    }
    // Checked last, so a stray operand beside --help or --version does not stop them.
    if (!parsed.operands.empty())
        return ReportUsageError(kServerProgram, {"no operands are taken ('" + parsed.operands.front() + "')"});
    return options;
}

}  // namespace ovw::web
