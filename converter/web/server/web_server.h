#pragma once
// The HTTP service over libmicrohttpd: the page's assets and the four API
// calls, each upload received into a private folder and handed to a job in
// a child process.
//
// The limits, besides the command line's (server_options.h):
//   connections           256 at once, 16 from one address (all of them
//                         when a trusted proxy is named, since every request
//                         through it comes from its address), each with 64
//                         KiB of memory for its headers and buffers
//   API requests          8 at once for one client (the peer, or the
//                         address a trusted proxy names), then 429
//   a request's sending   at most --request-timeout seconds from the start
//                         of the connection or the end of the last answer
//                         until the request is in, however slowly it
//                         trickles; idle that long, it is closed as well
//   a job                 --request-timeout seconds of wall time, 30 s of
//                         processor time (job_child.h), then 504
//   waiting jobs          four per worker, then 503
//   a zip upload          unpacks to at most four times --max-upload, and
//                         to at most 100 times its own size past 16 MiB, in
//                         at most --max-files files, then 413

#include <cstdint>
#include <memory>
#include <string>

#include "converter/web/server/server_options.h"

namespace ovw::web {

class WebServer {
public:
    // `program` is the file this program runs from, started again for each
    // job.
    WebServer(ServerOptions options, std::string program);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Starts listening and serving; throws std::runtime_error saying why it
    // cannot.
    void start();
    // The port listened at, the one the system chose for port 0.
    std::uint16_t port() const;
    // Answers every request that waits for a job with 503, ends the running
    // jobs and closes every connection; each request's folder is removed.
    void stop();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// A line of the log, "ovconv-web: TEXT", written whole to standard error.
void WriteLogLine(const std::string& text);

}  // namespace ovw::web
