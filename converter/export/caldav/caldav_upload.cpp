#include "converter/export/caldav/caldav_upload.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

#include "common/text.h"
#include "converter/export/caldav/dav_xml.h"

namespace ovw::caldav {

namespace {

constexpr const char* kCalendarType = "Content-Type: text/calendar; charset=utf-8";
constexpr const char* kXmlType = "Content-Type: application/xml; charset=utf-8";
constexpr long kMultiStatus = 207;
constexpr long kUnauthorized = 401;
constexpr long kNotFound = 404;
constexpr long kPreconditionFailed = 412;
constexpr long kFirstServerError = 500;
// A server that failed this many components running, each after its
// retries, is taken to fail the rest too: trying each of a thousand would
// take close to an hour and change nothing.
constexpr std::size_t kServerFaultsInARow = 5;

constexpr const char* kPropfindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<d:propfind xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
    "<d:prop><d:resourcetype/><c:supported-calendar-component-set/></d:prop>"
    "</d:propfind>\n";
// The collection's members and their versions, for the prune.
constexpr const char* kEtagPropfindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:getetag/></d:prop></d:propfind>\n";

bool KeptInName(unsigned char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' ||
           ch == '.' || ch == '~' || ch == '@';
}

void AppendPercent(std::string& out, unsigned char ch) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[ch >> 4];
    out += kHex[ch & 0xF];
}

// The name as one URL path segment: the "%" of its escapes escaped again,
// so the server decodes the URL back to the name itself.
std::string PathSegment(const std::string& name) {
    std::string out;
    for (unsigned char ch : name) {
        if (ch == '%') out += "%25";
        else out += static_cast<char>(ch);
    }
    return out;
}

// A segment of an href as the server wrote it, its escapes decoded once:
// the resource's name. An escape that is none stays as it stands.
std::string PercentDecoded(std::string_view segment) {
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] == '%' && i + 2 < segment.size() && hex(segment[i + 1]) >= 0 && hex(segment[i + 2]) >= 0) {
            out += static_cast<char>(hex(segment[i + 1]) * 16 + hex(segment[i + 2]));
            i += 2;
        } else {
            out += segment[i];
        }
    }
    return out;
}

// Components and time zones end with a line break; iCalendar wants CRLF.
void AppendWithCrlfEnd(std::string& out, std::string_view text) {
    if (text.empty()) return;
    out.append(text);
    if (out.back() != '\n') {
        out += "\r\n";
    } else if (out.size() < 2 || out[out.size() - 2] != '\r') {
        out.insert(out.size() - 1, "\r");
    }
}

// Server faults that may pass; 501, 505 and 507 will not.
bool IsTemporaryStatus(long status) { return status == 500 || status == 502 || status == 503 || status == 504; }

std::string CollectionBase(std::string url) {
    if (url.empty() || url.back() != '/') url += '/';
    return url;
}

// If-Match compares strongly: a weak ETag (W/"...") matches nothing, and a
// missing one leaves the request unconditional, so neither can keep a
// resource changed meanwhile from being replaced or removed.
bool IsStrongEtag(const std::string& etag) { return !etag.empty() && !StartsWithNoCase(etag, "W/"); }

std::string EtagLack(const std::string& etag) {
    return etag.empty() ? "the server gave no ETag" : "the server gave only a weak ETag";
}

// Where the password goes when a 401 came without one.
std::string LoginHint(const HttpResponse& r) {
    if (r.transportFailed || r.status != kUnauthorized || r.withPassword) return {};
    return "; no password was sent: set OVCONV_CALDAV_PASSWORD (with --user NAME) or give the server's login in "
           "~/.netrc";
}

std::string CollectionHint(const HttpResponse& r) {
    if (!r.transportFailed && r.status == kNotFound)
        return "; the calendar collection must exist first: make it in a CalDAV client or with MKCALENDAR";
    return LoginHint(r);
}

}  // namespace

std::string ResourceName(std::string_view uid) {
    std::string name;
    for (std::size_t i = 0; i < uid.size(); ++i) {
        auto ch = static_cast<unsigned char>(uid[i]);
        if (KeptInName(ch) && !(i == 0 && ch == '.')) name += static_cast<char>(ch);
        else AppendPercent(name, ch);
    }
    return name + ".ics";
}

std::string ResourceSegment(std::string_view uid) { return PathSegment(ResourceName(uid)); }

std::string ResourceBody(std::string_view vtimezone, std::string_view component) {
    std::string body = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:";
    body += kIcsProductId;
    body += "\r\n";
    AppendWithCrlfEnd(body, vtimezone);
    AppendWithCrlfEnd(body, component);
    body += "END:VCALENDAR\r\n";
    return body;
}

CalDavUploader::CalDavUploader(UploadOptions options, UploadObserver& observer)
    : options_(std::move(options)), observer_(observer) {}

void CalDavUploader::begin(std::string_view vtimezone) { vtimezone_ = vtimezone; }

void CalDavUploader::component(std::string_view uid, std::string_view kind, std::string_view text) {
    components_.push_back({std::string(uid), std::string(kind), std::string(text)});
}

// Hands each component to exactly one connection and passes what became
// of it back to the thread that tells the observer. The run of server
// faults is counted here, in the order the components finish, so that no
// connection takes another component once the upload is to stop.
class CalDavUploader::Dispatch {
public:
    Dispatch(std::size_t total, std::size_t workers) : total_(total), running_(workers) {}

    // The next component's index; none when all are taken or the upload stops.
    std::optional<std::size_t> take() {
        std::lock_guard lock(mutex_);
        if (!stopReason_.empty() || error_ || next_ == total_) return std::nullopt;
        return next_++;
    }

    void finished(std::size_t index, Result result) {
        std::lock_guard lock(mutex_);
        serverFaults_ = result.fault == Fault::OfTheServer ? serverFaults_ + 1 : 0;
        if (stopReason_.empty()) {
            if (result.fault == Fault::ServerGone) stopReason_ = "the server no longer answers";
            else if (serverFaults_ == kServerFaultsInARow)
                stopReason_ = "the server failed " + std::to_string(serverFaults_) + " components in a row";
        }
        done_.push_back({index, std::move(result)});
        ready_.notify_one();
    }

    // Runs one connection's part; what it throws ends the upload.
    template <typename Work>
    void run(Work work) {
        try {
            work();
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!error_) error_ = std::current_exception();
        }
        std::lock_guard lock(mutex_);
        --running_;
        ready_.notify_one();
    }

    // The next finished component; none once every connection has ended.
    std::optional<std::pair<std::size_t, Result>> next() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !done_.empty() || running_ == 0; });
        if (done_.empty()) return std::nullopt;
        auto item = std::move(done_.front());
        done_.pop_front();
        return item;
    }

    // Once every connection has ended: the components taken, which are
    // the first ones, and why no more were.
    std::size_t taken() const { return next_; }
    const std::string& stopReason() const { return stopReason_; }
    std::exception_ptr error() const { return error_; }

private:
    const std::size_t total_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::size_t next_ = 0;
    std::size_t running_;
    std::size_t serverFaults_ = 0;
    std::string stopReason_;
    std::exception_ptr error_;
    std::deque<std::pair<std::size_t, Result>> done_;
};

void CalDavUploader::end() {
    summary_ = {};
    observer_.started(components_.size());
    if (components_.empty()) {
        observer_.ended(summary_);
        return;
    }
    HttpSession http(options_.http);
    if (!collectionAccepts(http)) {
        summary_.failed = components_.size();
        observer_.ended(summary_);
        return;
    }
    const std::size_t workers = std::min(components_.size(), static_cast<std::size_t>(std::max(options_.jobs, 1)));
    Dispatch dispatch(components_.size(), workers);
    std::vector<bool> failedAt(components_.size());
    std::size_t done = 0;
    auto tell = [&](std::size_t index, const Result& result) {
        const Component& c = components_[index];
        switch (result.outcome) {
        case Outcome::Created: ++summary_.created; break;
        case Outcome::AlreadyThere: ++summary_.alreadyThere; break;
        case Outcome::Replaced: ++summary_.replaced; break;
        case Outcome::Failed:
            ++summary_.failed;
            failedAt[index] = true;
            observer_.problem("UID " + c.uid + ": " + result.problem);
            break;
        }
        observer_.finished(++done, c.uid, result.outcome);
    };
    if (workers == 1) {
        // One connection sends from this thread, each component only once
        // the observer heard of the one before, as a single upload always did.
        while (auto index = dispatch.take()) {
            dispatch.finished(*index, upload(http, components_[*index]));
            const auto item = dispatch.next();
            tell(item->first, item->second);
        }
    } else {
        // The first connection is the one that asked for the collection;
        // the observer is told from this thread alone.
        std::vector<std::jthread> connections;
        connections.emplace_back([&] { dispatch.run([&] { send(http, dispatch); }); });
        for (std::size_t w = 1; w < workers; ++w)
            connections.emplace_back([&] {
                dispatch.run([&] {
                    HttpSession own(options_.http);
                    send(own, dispatch);
                });
            });
        while (auto item = dispatch.next()) tell(item->first, item->second);
    }
    if (dispatch.error()) std::rethrow_exception(dispatch.error());
    // In the components' order, whichever connection sent them.
    for (std::size_t i = 0; i < components_.size(); ++i)
        if (failedAt[i]) summary_.failedUids.push_back(components_[i].uid);
    if (dispatch.taken() < components_.size()) giveUp(dispatch.taken(), dispatch.stopReason());
    if (!options_.pruneSuffix.empty()) {
        // A resource is only ever removed when every component is on the
        // server, so an interrupted upload removes nothing.
        if (summary_.failed == 0) prune(http);
        else observer_.problem("the upload is incomplete, so nothing was removed");
    }
    observer_.ended(summary_);
}

void CalDavUploader::send(HttpSession& http, Dispatch& dispatch) {
    while (auto index = dispatch.take()) dispatch.finished(*index, upload(http, components_[*index]));
}

void CalDavUploader::giveUp(std::size_t first, const std::string& why) {
    const std::size_t left = components_.size() - first;
    observer_.problem(why + "; " + std::to_string(left) +
                      " more components were not sent (run the upload again to complete it)");
    for (std::size_t i = first; i < components_.size(); ++i) summary_.failedUids.push_back(components_[i].uid);
    summary_.failed += left;
    summary_.notSent += left;
}

void CalDavUploader::prune(HttpSession& http) {
    summary_.removed = 0;
    const std::string base = CollectionBase(options_.url);
    HttpRequest request {"PROPFIND", base, {"Depth: 1", kXmlType}, std::string(kEtagPropfindBody)};
    HttpResponse r = performWithRetries(http, request);
    if (r.transportFailed || r.status != kMultiStatus || r.bodyCut) {
        observer_.problem("PROPFIND " + base + ": " + r.describe() + "; nothing was removed");
        ++summary_.failed;
        return;
    }
    std::set<std::string> held;
    for (const Component& c : components_) held.insert(ResourceName(c.uid));
    const std::string ending = ResourceName(options_.pruneSuffix);
    for (const CalendarResource& resource : ParseCalendarQuery(r.body)) {
        const std::string name = PercentDecoded(resource.href.substr(resource.href.find_last_of('/') + 1));
        // Only a name of this calendar's UIDs, and none the export holds.
        if (!name.ends_with(ending) || name.size() == ending.size() || held.count(name)) continue;
        if (!IsStrongEtag(resource.etag)) {
            ++summary_.failed;
            observer_.problem("DELETE " + name + ": " + EtagLack(resource.etag) +
                              ", so it cannot be removed safely; it was kept");
            continue;
        }
        // The version just listed, so that a resource changed meanwhile stays.
        std::vector<std::string> headers {"If-Match: " + resource.etag};
        HttpResponse gone = performWithRetries(http, {"DELETE", base + PathSegment(name), headers, std::nullopt});
        if (gone.success()) {
            ++*summary_.removed;
        } else {
            ++summary_.failed;
            observer_.problem("DELETE " + name + ": " + gone.describe());
        }
    }
}

bool CalDavUploader::collectionAccepts(HttpSession& http) {
    const std::string base = CollectionBase(options_.url);
    HttpRequest request {"PROPFIND", base, {"Depth: 0", kXmlType}, std::string(kPropfindBody)};
    HttpResponse r = performWithRetries(http, request);
    if (r.transportFailed || r.status != kMultiStatus) {
        observer_.problem("PROPFIND " + base + ": " + r.describe() + "; nothing sent" + CollectionHint(r));
        return false;
    }
    CollectionProps props = ParseCollectionProps(r.body);
    if (!props.parsed || r.bodyCut) {
        observer_.problem("PROPFIND " + base + ": the answer is no readable multistatus; nothing sent");
        return false;
    }
    if (!props.collection || !props.calendar) {
        observer_.problem(base + " is not a calendar collection; nothing sent");
        return false;
    }
    std::set<std::string> kinds;
    for (const Component& c : components_) kinds.insert(c.kind);
    for (const std::string& kind : kinds) {
        if (props.components && !props.components->count(kind)) {
            observer_.problem("the calendar " + base + " accepts no " + kind + " components; nothing sent");
            return false;
        }
    }
    return true;
}

HttpResponse CalDavUploader::performWithRetries(HttpSession& http, const HttpRequest& request) {
    auto wait = options_.backoff;
    for (int attempt = 0;; ++attempt) {
        // A wait the server asked of one connection holds them all.
        std::this_thread::sleep_until(Clock::time_point(Clock::duration(holdUntil_.load())));
        HttpResponse r = http.perform(request);
        bool temporary = r.transportFailed ? r.temporary : IsTemporaryStatus(r.status);
        if (!temporary || attempt >= options_.retries) return r;
        if (r.retryAfter) {
            const auto until = (Clock::now() + std::min<Clock::duration>(*r.retryAfter, options_.retryAfterCap))
                                   .time_since_epoch()
                                   .count();
            for (auto held = holdUntil_.load(); held < until && !holdUntil_.compare_exchange_weak(held, until);) {}
        } else {
            std::this_thread::sleep_for(wait);
        }
        wait *= 2;
    }
}

// A 5xx, or no answer to go by, is the server's fault and not the
// component's; a connection that stays refused or lost, the server gone.
CalDavUploader::Fault CalDavUploader::FaultOf(const HttpResponse& r) {
    if (r.transportFailed && r.temporary) return Fault::ServerGone;
    if (r.transportFailed || r.status >= kFirstServerError) return Fault::OfTheServer;
    return Fault::OfThisOne;
}

CalDavUploader::Result CalDavUploader::upload(HttpSession& http, const Component& c) {
    if (c.uid.empty())
        return {Outcome::Failed, Fault::OfThisOne, "the component has no UID, so it has no resource name"};
    const std::string url = CollectionBase(options_.url) + ResourceSegment(c.uid);
    const std::string body = ResourceBody(vtimezone_, c.text);
    HttpResponse r = performWithRetries(http, {"PUT", url, {kCalendarType, "If-None-Match: *"}, body});
    if (r.success()) return {Outcome::Created};
    if (!r.transportFailed && r.status == kPreconditionFailed) {
        if (!options_.overwrite) return {Outcome::AlreadyThere};
        HttpResponse current = performWithRetries(http, {"GET", url, {}, std::nullopt});
        if (!current.success())
            return {Outcome::Failed, FaultOf(current), "GET: " + current.describe() + LoginHint(current)};
        if (!IsStrongEtag(current.etag))
            return {Outcome::Failed, Fault::OfThisOne,
                    "GET: " + EtagLack(current.etag) + ", so the resource cannot be replaced safely; it was kept"};
        r = performWithRetries(http, {"PUT", url, {kCalendarType, "If-Match: " + current.etag}, body});
        if (r.success()) return {Outcome::Replaced};
    }
    return {Outcome::Failed, FaultOf(r), "PUT: " + r.describe() + LoginHint(r)};
}

}  // namespace ovw::caldav
