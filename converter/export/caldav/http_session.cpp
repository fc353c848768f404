#include "converter/export/caldav/http_session.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>
#include <stdexcept>

#include "common/text.h"

namespace ovw::caldav {

namespace {

// Transfers slower than this for a whole time-out period count as stalled.
constexpr long kLowSpeedBytesPerSecond = 1;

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

}  // namespace

struct HttpSession::Handle {
    std::unique_ptr<CURL, CurlDeleter> curl;
    char errors[CURL_ERROR_SIZE] = {};
};

namespace {

struct Receiver {
    HttpResponse* response;
    std::size_t maxBody;
};

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* r = static_cast<Receiver*>(user);
    std::string line = TrimLineEnd(data, size * count);
    if (StartsWithNoCase(line, "HTTP/")) {
        // A new answer begins (an interim 100 Continue comes before the real one).
        r->response->statusLine = line;
        r->response->etag.clear();
    } else if (StartsWithNoCase(line, "ETag:")) {
        std::string value = line.substr(5);
        std::size_t first = value.find_first_not_of(" \t");
        r->response->etag = first == std::string::npos ? "" : value.substr(first);
    }
    return size * count;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* r = static_cast<Receiver*>(user);
    std::size_t n = size * count;
    std::string& body = r->response->body;
    std::size_t room = body.size() < r->maxBody ? r->maxBody - body.size() : 0;
    if (n > room) r->response->bodyCut = true;
    body.append(data, n < room ? n : room);
    return n;
}

}  // namespace

std::string HttpResponse::describe() const {
    if (transportFailed) return transportError;
    if (!statusLine.empty()) return statusLine;
    return "HTTP status " + std::to_string(status);
}

HttpSession::HttpSession(HttpSettings settings) : settings_(std::move(settings)), handle_(std::make_unique<Handle>()) {
    GlobalInitOnce();
    handle_->curl.reset(curl_easy_init());
    if (!handle_->curl) throw std::runtime_error("libcurl could not make a handle");
}

HttpSession::~HttpSession() = default;

HttpResponse HttpSession::perform(const HttpRequest& request) {
    CURL* c = handle_->curl.get();
    // A reset clears the last request's options but keeps the open connection.
    curl_easy_reset(c);
    HttpResponse response;
    Receiver receiver {&response, request.maxBody};
    handle_->errors[0] = '\0';

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    auto addHeader = [&](const std::string& h) {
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
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings_.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeout);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, handle_->errors);

    curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    if (!settings_.user.empty()) curl_easy_setopt(c, CURLOPT_USERNAME, settings_.user.c_str());
    if (settings_.password) curl_easy_setopt(c, CURLOPT_PASSWORD, settings_.password->c_str());
    else curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));

    if (request.method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &receiver);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &receiver);

    CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) {
        response.transportFailed = true;
        response.temporary = IsTemporary(code);
        response.transportError = handle_->errors[0] ? handle_->errors : curl_easy_strerror(code);
        return response;
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace ovw::caldav
