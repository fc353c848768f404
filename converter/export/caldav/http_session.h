#pragma once
// One HTTP connection to a CalDAV server through libcurl: the same easy
// handle serves every request, so libcurl keeps the connection open between
// them. TLS peer and host verification are always on.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovw::caldav {

struct HttpSettings {
    std::string user;  // empty: the login comes from ~/.netrc
    // None: the password comes from the ~/.netrc entry of the request's host
    // for user (for any login when user is empty); without one, no login is
    // sent at all.
    std::optional<std::string> password;
    std::string caFile;                 // a private CA's certificates; empty: the system's
    std::chrono::seconds timeout {30};  // bound of each request, connecting included
};

struct HttpRequest {
    std::string method;
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::optional<std::string> body;
    // A longer answer is not read further: the request fails, marked
    // bodyCut, and is no temporary failure.
    std::size_t maxBody = 1 << 20;
};

struct HttpResponse {
    // No HTTP answer at all: connection refused or lost, time-out, TLS failure.
    bool transportFailed = false;
    // A transport failure that may pass when tried again.
    bool temporary = false;
    std::string transportError;
    long status = 0;
    std::string etag;
    // The wait the server asked for before a next try (Retry-After).
    std::optional<std::chrono::seconds> retryAfter;
    std::string body;
    bool bodyCut = false;
    // The request carried a login with a password.
    bool withPassword = false;

    bool success() const { return !transportFailed && status >= 200 && status < 300; }
    // What to tell the user about this answer: the status code with its
    // standard text, never the server's own reason phrase, which can hold
    // anything the server chose, the request's credentials among them.
    std::string describe() const;
};

class HttpSession {
public:
    explicit HttpSession(HttpSettings settings);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    HttpResponse perform(const HttpRequest& request);

private:
    struct Handle;
    HttpSettings settings_;
    std::unique_ptr<Handle> handle_;
};

}  // namespace ovw::caldav
