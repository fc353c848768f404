#pragma once
// A request the service will not carry out, with the status and the plain
// words of its answer: a name that could lead out of the upload's folder,
// an upload past a limit, a form that is not one. Thrown where the fault is
// found and answered by the request's handler.

#include <stdexcept>
#include <string>

namespace ovw::web {

// The statuses the service itself answers with; the jobs have theirs.
constexpr int kHttpOk = 200;
constexpr int kHttpBadRequest = 400;
constexpr int kHttpNotFound = 404;
constexpr int kHttpMethodNotAllowed = 405;
constexpr int kHttpPayloadTooLarge = 413;
constexpr int kHttpTooManyRequests = 429;
constexpr int kHttpInternalError = 500;
constexpr int kHttpServiceUnavailable = 503;
constexpr int kHttpGatewayTimeout = 504;

class RequestRefused : public std::runtime_error {
public:
    RequestRefused(int status, const std::string& text) : std::runtime_error(text), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

}  // namespace ovw::web
