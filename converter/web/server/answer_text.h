#pragma once
// The texts of an answer's headers and of the service's log that come from
// what a request or a job gave: each made safe for where it goes.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace ovw::web {

// `attachment; filename="NAME"; filename*=UTF-8''NAME`: the first for
// every client, in ASCII, with '_' for each character that a quoted name
// cannot hold or a client may read in its own way (quotes, backslashes,
// '%', control and non-ASCII characters); the second the whole name in
// UTF-8, percent-encoded. Only the name after the last '/' is given.
std::string ContentDisposition(std::string_view fileName);

// A job's content type as sent: the text types with their charset.
std::string SentContentType(std::string_view contentType);

// "METHOD PATH STATUS BYTES MILLISECONDSms", the status "-" when no answer
// was sent; the method and the path with every byte outside printable
// ASCII as %XX and cut short past a length, so that no request can forge a
// line of the log.
std::string RequestLogLine(std::string_view method, std::string_view path, int status, std::uint64_t bytes,
                           std::chrono::milliseconds time);

}  // namespace ovw::web
