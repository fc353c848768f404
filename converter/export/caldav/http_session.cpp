/*
 * Runs one HTTP request at a time on a libcurl easy handle that is reused from call to call.
 * perform sets the options afresh, picks the login, and lets OnHeader and OnBody fill the
 * HttpResponse through a Receiver while the transfer runs. Transfer failures are returned, not
 * thrown: a refused, broken or cut transfer sets transportFailed, while an HTTP status such as 404
 * or 503 counts as an answer. The handle and the .netrc cache have no lock, so a session serves
 * one thread at a time.
 */
#include "converter/export/caldav/http_session.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "common/text.h"
#include "converter/export/caldav/netrc.h"

namespace ovw::caldav {

namespace {

// Transfers slower than this for a whole time-out period count as stalled.
constexpr long kLowSpeedBytesPerSecond = 1;
// Any wait asked for beyond this (68 years) is as good as never; it keeps
// the count of seconds from overflowing.
constexpr long long kLongestRetryAfter = 1LL << 31;
constexpr std::size_t kMiB = 1 << 20;

// curl_global_init has to come before the first handle and is not thread-safe in every libcurl
// build, hence the once_flag. If it fails, the exception leaves the flag unset and the next
// session tries again.
void GlobalInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl did not start");
    });
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Decides what perform marks as temporary: failures to connect and connections that stall or break
// midway. Codes not listed, such as a failed certificate check or an unknown host name, are final.
bool IsTemporary(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return true;
    default: return false;
    }
}

std::string TrimLineEnd(const char* data, std::size_t size) {
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

// The value of the header line when it is the named header, blanks trimmed.
std::optional<std::string> HeaderValue(const std::string& line, std::string_view name) {
    // The size test comes first because it makes line[name.size()] a valid index. The colon must
    // follow the name at once, so "ETag" does not match "ETagX: 1".
    if (line.size() <= name.size() || line[name.size()] != ':' || !StartsWithNoCase(line, name)) return std::nullopt;
    const std::size_t first = line.find_first_not_of(" \t", name.size() + 1);
    if (first == std::string::npos) return std::string();
    return line.substr(first, line.find_last_not_of(" \t") + 1 - first);
}

// Retry-After as seconds from now: a count of seconds or an HTTP date.
std::optional<std::chrono::seconds> RetryAfterOf(const std::string& value) {
    if (value.empty()) return std::nullopt;
    if (value.find_first_not_of("0123456789") == std::string::npos) {
        long long seconds = 0;
        // Capping at each digit keeps the product in range: the largest step is 2147483648 * 10 +
        // 9, which a long long holds. "120" runs through 1, 12 and 120.
        for (char ch : value) seconds = std::min(seconds * 10 + (ch - '0'), kLongestRetryAfter);
        return std::chrono::seconds(seconds);
    }
    const std::time_t at = curl_getdate(value.c_str(), nullptr);
    if (at == -1) return std::nullopt;
    // A date already past gives 0, not a negative wait.
    return std::chrono::seconds(std::max<long long>(0, at - std::time(nullptr)));
}

const char* StandardReason(long status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 207: return "Multi-Status";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 423: return "Locked";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    default: return nullptr;
    }
}

std::string SizeText(std::size_t bytes) {
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

// The ~/.netrc entry of the last host asked for: every request of a
// session goes to the same host, so the file is read once.
struct NetrcCache {
    std::optional<std::string> host;
    std::optional<NetrcLogin> login;
};

std::optional<NetrcLogin> LoginFor(const HttpSettings& settings, NetrcCache& netrc, const std::string& url) {
    if (settings.password) return NetrcLogin {settings.user, *settings.password};
    std::string host = UrlHost(url);
    // host starts without a value, which differs from every string, so the first call does the
    // lookup even for an empty host. A lookup that found nothing is remembered as well.
    if (netrc.host != host) {
        netrc.login = NetrcLoginFor(host, settings.user);
        netrc.host = std::move(host);
    }
    return netrc.login;
}

}  // namespace

struct HttpSession::Handle {
    std::unique_ptr<CURL, CurlDeleter> curl;
    char errors[CURL_ERROR_SIZE] = {};
    NetrcCache netrc;
};

namespace {

struct Receiver {
    HttpResponse* response;
    std::size_t maxBody;
};

// The data has no terminating NUL, so its length must be used. libcurl takes a return value other
// than the size offered as an error and ends the transfer.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* r = static_cast<Receiver*>(user);
    std::string line = TrimLineEnd(data, size * count);
    if (StartsWithNoCase(line, "HTTP/")) {
        // A new answer begins (an interim 100 Continue comes before the real one).
        r->response->etag.clear();
        r->response->retryAfter.reset();
    } else if (auto etag = HeaderValue(line, "ETag")) {
        r->response->etag = *etag;
    } else if (auto wait = HeaderValue(line, "Retry-After")) {
        r->response->retryAfter = RetryAfterOf(*wait);
    }
    return size * count;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* r = static_cast<Receiver*>(user);
    std::size_t n = size * count;
    std::string& body = r->response->body;
    // With maxBody 1048576 and 1048000 bytes held, room is 576: a chunk of 576 still fits, one of
    // 577 ends the transfer. The comparison keeps the unsigned subtraction from wrapping.
    std::size_t room = body.size() < r->maxBody ? r->maxBody - body.size() : 0;
    if (n > room) {
        // Taking less than offered ends the transfer: an endless answer
        // would otherwise be read at full speed up to the time-out.
        r->response->bodyCut = true;
        return 0;
    }
    body.append(data, n);
    return n;
}

}  // namespace

std::string HttpResponse::describe() const {
    if (transportFailed) return transportError;
    // Status 404 gives "HTTP 404 Not Found"; a code outside the table, such as 418, gives just
    // "HTTP 418".
    const char* reason = StandardReason(status);
    return "HTTP " + std::to_string(status) + (reason ? std::string(" ") + reason : std::string());
}

HttpSession::HttpSession(HttpSettings settings) : settings_(std::move(settings)), handle_(std::make_unique<Handle>()) {
    GlobalInitOnce();
    handle_->curl.reset(curl_easy_init());
    if (!handle_->curl) throw std::runtime_error("libcurl could not make a handle");
}

// Defined here because unique_ptr needs the complete Handle type to destroy it.
HttpSession::~HttpSession() = default;

HttpResponse HttpSession::perform(const HttpRequest& request) {
    CURL* c = handle_->curl.get();
    // A reset clears the last request's options but keeps the open connection.
    curl_easy_reset(c);
    HttpResponse response;
    Receiver receiver {&response, request.maxBody};
    // libcurl may fail without writing to the buffer; the text of an earlier request would then be
    // reported for this one.
    handle_->errors[0] = '\0';

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    auto addHeader = [&](const std::string& h) {
        // For a non-empty list this returns the head that headers already owns. Releasing before
        // the reset keeps that list from being freed while still in use. On null the old list is
        // intact and still owned, so the throw frees it.
        curl_slist* next = curl_slist_append(headers.get(), h.c_str());
        if (!next) throw std::bad_alloc();
        (void)headers.release();
        headers.reset(next);
    };
    for (const auto& h : request.headers) addHeader(h);
    // No 100-continue round trip: the bodies are small and some servers never answer it.
    addHeader("Expect:");

    const long timeout = static_cast<long>(settings_.timeout.count());
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect comes back as its 3xx status, which success() rejects; the login and the body are
    // not sent on to another place.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Without this, libcurl may use signals to time out name lookups, which does not go with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings_.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeout);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, handle_->errors);

    // libcurl's own .netrc reading stays off (its default): LoginFor reads it.
    const std::optional<NetrcLogin> login = LoginFor(settings_, handle_->netrc, request.url);
    if (login) {
        // With Basic as the only method, libcurl sends the login along with the first request
        // instead of waiting for a 401.
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(c, CURLOPT_USERNAME, login->login.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, login->password.c_str());
        response.withPassword = true;
    }

    if (request.method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
        // libcurl keeps this pointer and makes no copy, so the body must stay unchanged until
        // curl_easy_perform returns. Setting it makes the transfer a POST, whose method word
        // CUSTOMREQUEST replaces. The explicit size lets the body hold NUL bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &receiver);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &receiver);

    CURLcode code = curl_easy_perform(c);
    // Tested before code: the stop in OnBody reaches us as a write error, whose text would not
    // mention the limit. temporary stays false, so a cut answer is not marked as worth another
    // try.
    if (response.bodyCut) {
        response.transportFailed = true;
        response.transportError =
            "the answer is longer than " + SizeText(request.maxBody) + "; it was not read further";
        return response;
    }
    if (code != CURLE_OK) {
        response.transportFailed = true;
        response.temporary = IsTemporary(code);
        // The buffer can be empty even after a failure; the general text for the code then stands
        // in.
        response.transportError = handle_->errors[0] ? handle_->errors : curl_easy_strerror(code);
        return response;
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace ovw::caldav
