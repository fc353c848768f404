#pragma once
// Sends the components of an export into a CalDAV calendar collection
// (RFC 4791), one resource per component named from its UID. New resources
// are created only where none exists; an existing one is kept, or replaced
// on the strong ETag just read when overwriting was asked for. So a second
// upload of the same source creates no duplicates and an interrupted one
// completes when run again. A server that stops answering, or fails a run
// of components in a row, gets none of the rest: they count as failed.
// Over several connections at once, each component still goes over exactly
// one, the run of failures counts in the order the answers come, and the
// summary is the one a single connection would give.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/export/caldav/http_session.h"
#include "converter/export/export_sink.h"

namespace ovw::caldav {

struct UploadOptions {
    std::string url;  // the calendar collection
    HttpSettings http;
    bool overwrite = false;
    // Temporary failures (500, 502, 503, 504, connection refused or lost,
    // time-out) are tried again this many times, waiting backoff, then
    // twice as long, ...; or as long as the server's Retry-After asks, but
    // no longer than retryAfterCap: a server's word must not hold a run of
    // many components for hours.
    int retries = 3;
    std::chrono::milliseconds backoff {500};
    std::chrono::seconds retryAfterCap {30};
    // When set, the end of every UID of this calendar's export
    // (CalendarUidSuffix): after a complete upload, the collection's
    // resources named for such a UID that the export no longer holds are
    // removed, and no other.
    std::string pruneSuffix {};
    // The connections that upload at once, each component over exactly one.
    int jobs = 1;
};

enum class Outcome { Created, AlreadyThere, Replaced, Failed };

struct UploadSummary {
    std::size_t created = 0;
    std::size_t alreadyThere = 0;
    std::size_t replaced = 0;
    std::size_t failed = 0;
    // Of the failed, those never sent: the upload gave up on the server.
    std::size_t notSent = 0;
    std::vector<std::string> failedUids;
    // Resources removed by the prune; none when no prune was asked for.
    std::optional<std::size_t> removed;
};

// What the upload tells as it goes; the progress display implements it.
// Always called from the thread that ends the export, never from a
// connection's own, so it needs no lock.
class UploadObserver {
public:
    virtual ~UploadObserver() = default;
    virtual void started(std::size_t total) = 0;
    // done counts the components handled so far, this one included.
    virtual void finished(std::size_t done, const std::string& uid, Outcome outcome) = 0;
    // A problem, as one line of text.
    virtual void problem(const std::string& line) = 0;
    virtual void ended(const UploadSummary& summary) = 0;
};

// The resource name of a component: the UID with every byte but letters,
// digits and "-_.~@" written as %XX (a leading "." too), then ".ics". It can
// hold no "/" and never be "." or "..", also on a server that decodes it.
std::string ResourceName(std::string_view uid);
// The resource's name as one segment of its URL: the "%" of its escapes
// escaped again, so the server decodes the URL back to the name itself.
std::string ResourceSegment(std::string_view uid);
// What is sent for a component: a VCALENDAR of the export's time zone (or
// none) and the component, every line ending in CRLF.
std::string ResourceBody(std::string_view vtimezone, std::string_view component);

// Collects the components of the export and uploads them at its end, over
// options.jobs connections at once. All are held until then: the check of
// the collection needs every kind of component before anything is sent,
// and the prune needs every name; the upload's memory is the export's size
// (about 1 KiB a component) and one request a connection.
class CalDavUploader : public ExportSink {
public:
    CalDavUploader(UploadOptions options, UploadObserver& observer);

    void begin(std::string_view vtimezone) override;
    void component(std::string_view uid, std::string_view kind, std::string_view text) override;
    void end() override;

    const UploadSummary& summary() const { return summary_; }
    // Every component received is on the server (created, already there or replaced).
    bool allOnServer() const { return summary_.failed == 0; }

private:
    struct Component {
        std::string uid;
        std::string kind;
        std::string text;
    };
    // What a component's failure says of the components after it.
    enum class Fault { None, OfThisOne, OfTheServer, ServerGone };
    static Fault FaultOf(const HttpResponse& response);
    // What became of one component; problem says why it failed.
    struct Result {
        Outcome outcome;
        Fault fault = Fault::None;
        std::string problem {};
    };
    class Dispatch;
    using Clock = std::chrono::steady_clock;

    bool collectionAccepts(HttpSession& http);
    void prune(HttpSession& http);
    // Safe to call from several connections at once.
    HttpResponse performWithRetries(HttpSession& http, const HttpRequest& request);
    Result upload(HttpSession& http, const Component& c);
    // One connection's part: the components it takes from the dispatch.
    void send(HttpSession& http, Dispatch& dispatch);
    // Counts the components from the index first on as failed, not sent.
    void giveUp(std::size_t first, const std::string& why);

    UploadOptions options_;
    UploadObserver& observer_;
    std::string vtimezone_;
    std::vector<Component> components_;
    UploadSummary summary_;
    // No request is sent before this time, as a server's Retry-After asks.
    std::atomic<Clock::rep> holdUntil_ {0};
};

}  // namespace ovw::caldav
