#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "converter/export/caldav/caldav_loader.h"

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

// The host of an http or https URL, without port or brackets.
std::string_view Host(std::string_view url) {
    std::string_view rest = AfterScheme(url).value_or("");
    std::string_view authority = rest.substr(0, rest.find('/'));
    if (!authority.empty() && authority[0] == '[') return authority.substr(1, authority.find(']') - 1);
    return authority.substr(0, authority.find(':'));
}

bool IsLoopback(std::string_view host) {
    return strcasecmp(std::string(host).c_str(), "localhost") == 0 || host.rfind("127.", 0) == 0 || host == "::1";
}

}  // namespace

std::optional<std::string> CalDavChoicesWarning(const CalDavChoices& c) {
    if (strncasecmp(c.url.c_str(), "http://", 7) != 0 || IsLoopback(Host(c.url))) return std::nullopt;
    return "the password crosses the network readable over http://; use https:// for " + std::string(Host(c.url));
}

std::optional<std::string> PasswordFromEnvironment() {
    const char* value = std::getenv("OVCONV_CALDAV_PASSWORD");
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> CalDavChoicesProblem(const CalDavChoices& c) {
    if (auto problem = UrlProblem(c.url)) return problem;
    if (c.timeoutSeconds < 1 || c.timeoutSeconds > kMaxTimeoutSeconds)
        return "--timeout needs a whole number of seconds from 1 to " + std::to_string(kMaxTimeoutSeconds);
    if (!c.caFile.empty() && access(c.caFile.c_str(), R_OK) != 0)
        return "--cacert " + c.caFile + ": " + std::strerror(errno);
    if (c.user.empty() && PasswordFromEnvironment())
        return "OVCONV_CALDAV_PASSWORD is set: give the login with --user NAME";
    return std::nullopt;
}

}  // namespace ovw::caldav
