/*
 * Decides whether an upload's choices can be used before anything is sent. CalDavChoicesProblem
 * checks the URL, the limits, the CA file and the login in that order and returns the text of the
 * first failure; no text means the choices pass. CalDavChoicesWarning is separate, since its
 * finding does not stop an upload, and it may have to resolve the host's name. The password
 * variable is read afresh at each call, so both checks of one upload see the process's current
 * environment.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "converter/export/caldav/caldav_loader.h"
#include "converter/export/caldav/netrc.h"

namespace ovw::caldav {

namespace {

// The URL's part after "http://" or "https://", or nothing.
std::optional<std::string_view> AfterScheme(std::string_view url) {
    for (std::string_view scheme : {"http://", "https://"})
        if (url.size() >= scheme.size() && strncasecmp(url.data(), scheme.data(), scheme.size()) == 0)
            return url.substr(scheme.size());
    return std::nullopt;
}

std::optional<std::string> UrlProblem(std::string_view url) {
    auto rest = AfterScheme(url);
    if (!rest) return "the calendar URL must begin with https:// or http://";
    // The bytes are taken as unsigned: where char is signed, those from 0x80 up would be negative
    // and be refused as control characters.
    for (unsigned char ch : url)
        if (ch <= 0x20 || ch == 0x7F) return "the calendar URL must not hold blanks or control characters";
    std::string_view authority = rest->substr(0, rest->find('/'));
    if (authority.empty()) return "the calendar URL names no server";
    if (authority.find('@') != std::string_view::npos)
        return "the calendar URL must not hold a user name or password (give --user, and the password in "
               "OVCONV_CALDAV_PASSWORD or ~/.netrc)";
    if (url.find_first_of("?#") != std::string_view::npos) return "the calendar URL must not hold a query or fragment";
    return std::nullopt;
}

bool IsLoopbackAddress(const sockaddr* address) {
    if (address->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
    if (address->sa_family != AF_INET6) return false;
    const in6_addr& a6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&a6) || (IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127);
}

// A name is judged by the addresses it resolves to, not by its spelling
// ("127.attacker.example" may resolve anywhere), and all of them must be
// this machine's, since the connection may take any. A host that does not
// resolve is no loopback.
bool IsLoopback(const std::string& host) {
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps the list from repeating each address for the other types.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
    bool loopback = found != nullptr;
    // Stops at the first address that is not loopback; found itself stays at the head of the list,
    // which freeaddrinfo needs.
    for (const addrinfo* a = found; a && loopback; a = a->ai_next) loopback = IsLoopbackAddress(a->ai_addr);
    freeaddrinfo(found);
    return loopback;
}

// A login goes with a password kept off the command line, or with none
// at all; an empty one sent in its place only earns a 401.
std::optional<std::string> LoginProblem(const CalDavChoices& c) {
    if (c.user.find(':') != std::string::npos)
        return "--user takes the login alone, without ':' (the password goes in OVCONV_CALDAV_PASSWORD or "
               "~/.netrc, never on the command line)";
    // A password without a login is refused, but neither of them is fine.
    if (c.user.empty())
        return PasswordFromEnvironment()
                   ? std::optional<std::string>("OVCONV_CALDAV_PASSWORD is set: give the login with --user NAME")
                   : std::nullopt;
    const std::string host = UrlHost(c.url);
    if (PasswordFromEnvironment() || NetrcLoginFor(host, c.user)) return std::nullopt;
    return "no password for --user " + c.user + " on " + host +
           ": set OVCONV_CALDAV_PASSWORD, or give it in ~/.netrc (machine " + host + " login " + c.user +
           " password ...)";
}

}  // namespace

std::optional<std::string> CalDavChoicesWarning(const CalDavChoices& c) {
    // The scheme is tested first, so an https URL returns without a name lookup.
    if (strncasecmp(c.url.c_str(), "http://", 7) != 0 || IsLoopback(UrlHost(c.url))) return std::nullopt;
    return "the password crosses the network readable over http://; use https:// for " + UrlHost(c.url);
}

std::optional<std::string> PasswordFromEnvironment() {
    const char* value = std::getenv("OVCONV_CALDAV_PASSWORD");
    // A variable set to nothing counts as unset.
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> CalDavChoicesProblem(const CalDavChoices& c) {
    if (auto problem = UrlProblem(c.url)) return problem;
    if (c.timeoutSeconds < 1 || c.timeoutSeconds > kMaxTimeoutSeconds)
        return "--timeout needs a whole number of seconds from 1 to " + std::to_string(kMaxTimeoutSeconds);
    if (c.jobs < 1 || c.jobs > kMaxJobs)
        return "--jobs needs a number of connections from 1 to " + std::to_string(kMaxJobs);
    if (!c.caFile.empty() && access(c.caFile.c_str(), R_OK) != 0)
        return "--cacert " + c.caFile + ": " + std::strerror(errno);
    // Comes last because it takes the host out of the URL, which has passed UrlProblem by now.
    return LoginProblem(c);
}

}  // namespace ovw::caldav
