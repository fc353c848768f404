#include "converter/web/server/web_server.h"

#include <microhttpd.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/file_error.h"
#include "converter/web/jobs/web_jobs.h"
#include "converter/web/page/web_assets.h"
#include "converter/web/server/answer_text.h"
#include "converter/web/server/client_address.h"
#include "converter/web/server/job_child.h"
#include "converter/web/server/job_frames.h"
#include "converter/web/server/job_queue.h"
#include "converter/web/server/job_runner.h"
#include "converter/web/server/request_refusal.h"
#include "converter/web/server/upload_folder.h"
#include "converter/web/server/upload_form.h"

namespace ovw::web {
namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kMostConnections = 256;
// A browser opens six or so to one host; the rest is room for a second tab.
constexpr unsigned kMostConnectionsPerAddress = 16;
constexpr int kMostRequestsPerClient = 8;
constexpr std::size_t kConnectionMemory = 64 * 1024;
// The form parser's buffer holds one part's headers: a name of up to 1 KiB
// (upload_names.h) fits with room to spare.
constexpr std::size_t kFormParserBuffer = 16 * 1024;
// A zip upload's limits, against --max-upload.
constexpr std::uint64_t kUnpackedPerUploaded = 4;
constexpr std::uint64_t kMostZipRatio = 100;
constexpr std::uint64_t kZipRatioFloor = 16 * kMiB;
// How often the watch looks for clients that send too slowly.
constexpr std::chrono::milliseconds kWatchStep {250};
// How long a stop waits for the answers in progress to go out, and how
// often it looks.
constexpr std::chrono::seconds kStopGrace {3};
constexpr std::chrono::milliseconds kStopStep {10};

constexpr std::string_view kApiPrefix = "/api/";
const char* const kMultipart = "multipart/form-data";
const char* const kServiceBusy = "the service is busy; try again in a moment";

// ---- the log ----

std::mutex gLogMutex;

// ---- clients ----

// The API requests each client has in progress.
class ClientCounts {
public:
    bool take(const ClientAddress& client) {
        std::lock_guard lock(mutex_);
        int& count = counts_[client];
        if (count >= kMostRequestsPerClient) return false;
        ++count;
        return true;
    }
    void give(const ClientAddress& client) {
        std::lock_guard lock(mutex_);
        auto it = counts_.find(client);
        if (it != counts_.end() && --it->second <= 0) counts_.erase(it);
    }

private:
    std::mutex mutex_;
    std::map<ClientAddress, int> counts_;
};

// One request's place in its client's count, given back when it goes.
class ClientSlot {
public:
    ClientSlot() = default;
    ClientSlot(ClientCounts& counts, const ClientAddress& client) : counts_(&counts), client_(client) {}
    ClientSlot(const ClientSlot&) = delete;
    ClientSlot& operator=(ClientSlot&& other) noexcept {
        std::swap(counts_, other.counts_);
        std::swap(client_, other.client_);
        return *this;
    }
    ~ClientSlot() {
        if (counts_) counts_->give(client_);
    }

private:
    ClientCounts* counts_ = nullptr;
    ClientAddress client_;
};

// ---- the watch on slow clients ----

// libmicrohttpd closes a connection that is idle for the timeout, but not
// one that sends a byte now and then. The watch knows since when each
// connection has been sending its request, and shuts down the socket of
// one that has been at it longer than the timeout; libmicrohttpd then finds
// the connection closed and ends it. The socket is still open when shut
// down: libmicrohttpd tells of a connection's end, which takes it out of
// the watch under the same lock, before it closes the socket.
class ConnectionWatch {
public:
    void start(std::chrono::seconds timeout) {
        timeout_ = timeout;
        thread_ = std::thread([this] { run(); });
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void opened(MHD_Connection* connection, int fd) {
        std::lock_guard lock(mutex_);
        watched_[connection] = {fd, Clock::now()};
    }
    void closed(MHD_Connection* connection) {
        std::lock_guard lock(mutex_);
        watched_.erase(connection);
    }
    // A request is in (or answered early): the connection waits on the
    // service now, not on its client.
    void busy(MHD_Connection* connection) { set(connection, std::nullopt); }
    // An answer is sent: the client's next request starts now.
    void receiving(MHD_Connection* connection) { set(connection, Clock::now()); }

private:
    struct Watched {
        int fd = -1;
        std::optional<Clock::time_point> sendingSince;
    };

    void set(MHD_Connection* connection, std::optional<Clock::time_point> since) {
        std::lock_guard lock(mutex_);
        auto it = watched_.find(connection);
        if (it != watched_.end()) it->second.sendingSince = since;
    }

    void run() {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, kWatchStep, [this] { return stopping_; })) {
            const Clock::time_point now = Clock::now();
            for (auto& [connection, watched] : watched_) {
                if (!watched.sendingSince || now - *watched.sendingSince <= timeout_) continue;
                shutdown(watched.fd, SHUT_RDWR);
                watched.sendingSince.reset();
                WriteLogLine("cut off a client that took longer than " + std::to_string(timeout_.count()) +
                             " s to send its request");
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::chrono::seconds timeout_ {0};
    std::map<MHD_Connection*, Watched> watched_;
    std::thread thread_;
};

// ---- requests ----

struct FormParserCloser {
    void operator()(MHD_PostProcessor* parser) const { MHD_destroy_post_processor(parser); }
};
using FormParser = std::unique_ptr<MHD_PostProcessor, FormParserCloser>;

const char* const kMalformedForm = "the upload is not a well-formed multipart/form-data form";

// An upload being received: its folder, its form and the parser feeding it.
struct Upload {
    explicit Upload(int mostFiles) : tree(folder.filesFd()), form(tree, mostFiles) {}
    // The parser goes first, and what it may still hand on at its end is
    // dropped: the folder goes with the rest.
    ~Upload() {
        closing = true;
        parser.reset();
    }
    Upload(const Upload&) = delete;
    Upload& operator=(const Upload&) = delete;

    PrivateFolder folder;
    UploadTree tree;
    UploadForm form;
    FormParser parser;
    // The answer when the form refused a part.
    std::optional<JobAnswer> refusal;
    bool closing = false;
};

// What an answer is, for its headers.
enum class AnswerKind { Api, Asset };

struct Request {
    Clock::time_point started = Clock::now();
    std::string method, path;
    std::optional<JobKind> job;
    ClientSlot slot;
    std::unique_ptr<Upload> upload;
    std::uint64_t bodyBytes = 0;
    // The answer once a fault is known, sent when the rest of the body has
    // been read past; the job's answer, set before the connection resumes.
    std::optional<JobAnswer> refusal;
    // The answer of a request that needs no job (the page, an unknown
    // path), sent once the request is whole: one sent sooner closes the
    // connection.
    std::function<MHD_Result(MHD_Connection*)> answerOnceIn;
    std::optional<JobAnswer> answer;
    // The body of a job's answer with a bodyFile: the file, open, its name
    // gone with the request's folder.
    UniqueFd answerBody;
    std::uint64_t answerBodyBytes = 0;
    // For the log.
    int sentStatus = 0;
    std::uint64_t sentBytes = 0;
};

void FreeBody(void* body) { std::unique_ptr<std::string> owned(static_cast<std::string*>(body)); }

MHD_Response* ResponseOfBody(Request& request, JobAnswer& answer, std::uint64_t& bytes) {
    if (!answer.bodyFile.empty()) {
        // From the file, by sendfile; the library closes it with the response.
        bytes = request.answerBodyBytes;
        MHD_Response* response = MHD_create_response_from_fd64(bytes, request.answerBody.get());
        if (response) request.answerBody.release();
        return response;
    }
    auto body = std::make_unique<std::string>(std::move(answer.body));
    bytes = body->size();
    MHD_Response* response =
        MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(), &FreeBody, body.get());
    if (response) body.release();
    return response;
}

}  // namespace

struct WebServer::State {
    State(ServerOptions o, std::string p) : options(std::move(o)), program(std::move(p)) {}

    MHD_Result access(MHD_Connection* connection, const char* url, const char* method, const char* data,
                      std::size_t* size, void** context);
    MHD_Result begin(MHD_Connection* connection, Request& request);
    MHD_Result beginUpload(MHD_Connection* connection, Request& request);
    MHD_Result answerOnceIn(Request& request, JobAnswer answer, const char* allow = nullptr);
    MHD_Result receive(Request& request, const char* data, std::size_t size);
    MHD_Result complete(MHD_Connection* connection, Request& request);
    void runJob(MHD_Connection* connection, Request& request, const JobRequest& job, Clock::time_point queued,
                bool stopping);
    MHD_Result send(MHD_Connection* connection, Request& request, JobAnswer answer, AnswerKind kind = AnswerKind::Api,
                    const char* allow = nullptr);
    MHD_Result sendAsset(MHD_Connection* connection, Request& request, const WebAsset& asset);
    void addCommonHeaders(MHD_Response* response, AnswerKind kind);
    ClientAddress countedClient(MHD_Connection* connection) const;
    void completed(MHD_Connection* connection, void** context);

    ServerOptions options;
    std::string program;
    MHD_Daemon* daemon = nullptr;
    std::unique_ptr<JobRunner> runner;
    std::unique_ptr<JobQueue> jobs;
    ConnectionWatch watch;
    ClientCounts clients;
    // From a request's first call to its end.
    std::atomic<int> requestsInProgress = 0;
};

namespace {

MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method, const char* /*version*/,
                  const char* data, std::size_t* size, void** context) {
    try {
        return static_cast<WebServer::State*>(cls)->access(connection, url, method, data, size, context);
    } catch (const std::exception&) {
        // Nothing may leave into the library's C; a request whose handling
        // failed past answering is closed.
        return MHD_NO;
    }
}

void Completed(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode /*code*/) {
    static_cast<WebServer::State*>(cls)->completed(connection, context);
}

void Connected(void* cls, MHD_Connection* connection, void** /*socketContext*/, MHD_ConnectionNotificationCode code) {
    auto* state = static_cast<WebServer::State*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (info) state->watch.opened(connection, info->connect_fd);
    } else {
        state->watch.closed(connection);
    }
}

void LibraryLog(void* /*cls*/, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    WriteLogLine("http: " + line);
}

MHD_Result TakePart(void* cls, MHD_ValueKind /*kind*/, const char* key, const char* fileName,
                    const char* /*contentType*/, const char* /*transferEncoding*/, const char* data,
                    std::uint64_t offset, std::size_t size) {
    auto& upload = *static_cast<Upload*>(cls);
    if (upload.closing) return MHD_NO;
    try {
        upload.form.take(key ? key : "", fileName, std::string_view(data ? data : "", size), offset);
        return MHD_YES;
    } catch (const RequestRefused& refused) {
        upload.refusal = ErrorAnswer(refused.status(), refused.what());
    } catch (const FileError&) {
        upload.refusal = ErrorAnswer(kHttpInternalError, "the service could not store the upload");
    } catch (const std::exception&) {
        upload.refusal = ErrorAnswer(kHttpInternalError, "the service could not take the upload");
    }
    return MHD_NO;
}

bool StartsWithNoCase(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && strncasecmp(text.data(), start.data(), start.size()) == 0;
}

// The value of the last header of that name; the library's own lookup
// finds the first.
std::optional<std::string> LastHeader(MHD_Connection* connection, const char* name) {
    struct Search {
        const char* name;
        std::optional<std::string> value;
    } search {name, std::nullopt};
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
            auto& s = *static_cast<Search*>(cls);
            if (key && value && strcasecmp(key, s.name) == 0) s.value = value;
            return MHD_YES;
        },
        &search);
    return search.value;
}

std::string MiB(std::uint64_t bytes) { return std::to_string(bytes / kMiB) + " MiB"; }

}  // namespace

MHD_Result WebServer::State::access(MHD_Connection* connection, const char* url, const char* method, const char* data,
                                    std::size_t* size, void** context) {
    if (!*context) {
        auto request = std::make_unique<Request>();
        request->method = method ? method : "";
        request->path = url ? url : "";
        Request& r = *request;
        *context = request.release();
        ++requestsInProgress;
        return begin(connection, r);
    }
    Request& request = *static_cast<Request*>(*context);
    if (*size > 0) {
        const std::size_t given = *size;
        *size = 0;
        return receive(request, data, given);
    }
    return complete(connection, request);
}

MHD_Result WebServer::State::begin(MHD_Connection* connection, Request& request) {
    const std::string_view path = request.path;
    const bool get = request.method == MHD_HTTP_METHOD_GET || request.method == MHD_HTTP_METHOD_HEAD;
    if (path.substr(0, kApiPrefix.size()) == kApiPrefix) {
        request.job = JobKindNamed(path.substr(kApiPrefix.size()));
        if (!request.job) return answerOnceIn(request, ErrorAnswer(kHttpNotFound, "there is no such API call"));
        if (request.method != MHD_HTTP_METHOD_POST)
            return answerOnceIn(request, ErrorAnswer(kHttpMethodNotAllowed, "the API takes its uploads by POST"),
                                MHD_HTTP_METHOD_POST);
        return beginUpload(connection, request);
    }
    const std::optional<WebAsset> asset = FindAsset(path);
    if (!asset) return answerOnceIn(request, ErrorAnswer(kHttpNotFound, "there is no such page"));
    if (!get)
        return answerOnceIn(request, ErrorAnswer(kHttpMethodNotAllowed, "the page is only read, by GET"), "GET, HEAD");
    request.answerOnceIn = [this, &request, asset](MHD_Connection* c) { return sendAsset(c, request, *asset); };
    return MHD_YES;
}

MHD_Result WebServer::State::answerOnceIn(Request& request, JobAnswer answer, const char* allow) {
    request.answerOnceIn = [this, &request, answer = std::move(answer), allow](MHD_Connection* c) {
        return send(c, request, answer, AnswerKind::Api, allow);
    };
    return MHD_YES;
}

ClientAddress WebServer::State::countedClient(MHD_Connection* connection) const {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    const ClientAddress peer = ClientAddressOf(info ? info->client_addr : nullptr).value_or(ClientAddress {});
    if (options.trustedProxies.empty()) return peer;
    const std::optional<std::string> forwarded = LastHeader(connection, "X-Forwarded-For");
    return CountedClient(peer, options.trustedProxies,
                         forwarded ? std::optional<std::string_view>(*forwarded) : std::nullopt);
}

MHD_Result WebServer::State::beginUpload(MHD_Connection* connection, Request& request) {
    const ClientAddress client = countedClient(connection);
    if (!clients.take(client))
        return send(connection, request,
                    ErrorAnswer(kHttpTooManyRequests, "too many requests at once from one address; try again"));
    request.slot = ClientSlot(clients, client);

    const char* type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
    if (!type || !StartsWithNoCase(type, kMultipart))
        return send(connection, request,
                    ErrorAnswer(kHttpBadRequest, "the upload must come as a form of type multipart/form-data"));
    // A body that says it is too large is refused before a byte of it is read.
    if (const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
        std::uint64_t bytes = 0;
        const std::string_view text = length;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
        if (error == std::errc::result_out_of_range || (error == std::errc() && bytes > options.mostUploadBytes))
            return send(connection, request,
                        ErrorAnswer(kHttpPayloadTooLarge, "the upload is larger than " + MiB(options.mostUploadBytes)));
    }
    try {
        request.upload = std::make_unique<Upload>(options.mostFiles);
    } catch (const FileError&) {
        return send(connection, request, ErrorAnswer(kHttpInternalError, "the service could not store the upload"));
    }
    Upload& upload = *request.upload;
    upload.parser.reset(MHD_create_post_processor(connection, kFormParserBuffer, &TakePart, &upload));
    if (!upload.parser) {
        request.upload.reset();
        return send(connection, request, ErrorAnswer(kHttpBadRequest, kMalformedForm));
    }
    return MHD_YES;
}

MHD_Result WebServer::State::receive(Request& request, const char* data, std::size_t size) {
    request.bodyBytes += size;
    // Past the limit nothing more is read: without a length given first
    // (a chunked body) the client learns it only by the connection's end.
    if (request.bodyBytes > options.mostUploadBytes) return MHD_NO;
    // After a fault the rest of the body is read past, so that the client
    // is there to read the answer.
    if (request.refusal || !request.upload) return MHD_YES;
    Upload& upload = *request.upload;
    if (MHD_post_process(upload.parser.get(), data, size) != MHD_YES) {
        request.refusal = upload.refusal ? std::move(*upload.refusal) : ErrorAnswer(kHttpBadRequest, kMalformedForm);
        request.upload.reset();
    }
    return MHD_YES;
}

MHD_Result WebServer::State::complete(MHD_Connection* connection, Request& request) {
    if (request.answerOnceIn) return request.answerOnceIn(connection);
    if (request.answer) return send(connection, request, std::move(*request.answer));
    if (request.refusal) {
        request.upload.reset();
        return send(connection, request, std::move(*request.refusal));
    }
    Upload& upload = *request.upload;
    // The parser tells at its end whether the form was whole: a missing
    // last boundary or stray bytes make it fail.
    const bool whole = MHD_destroy_post_processor(upload.parser.release()) == MHD_YES;
    upload.form.finish();
    std::optional<JobAnswer> refused = std::move(upload.refusal);
    if (!refused && !whole) refused = ErrorAnswer(kHttpBadRequest, kMalformedForm);
    if (!refused && upload.form.fileCount() == 0) refused = ErrorAnswer(kHttpBadRequest, "the upload holds no files");
    if (refused) {
        request.upload.reset();
        return send(connection, request, std::move(*refused));
    }

    JobRequest job;
    job.options = upload.form.options();
    job.zipLimits = {options.mostFiles, kUnpackedPerUploaded * options.mostUploadBytes, kMostZipRatio, kZipRatioFloor};
    try {
        if (auto zip = upload.form.onlyZip()) {
            upload.folder.setAsideZip(*zip);
            job.zip = true;
        }
    } catch (const FileError&) {
        request.upload.reset();
        return send(connection, request, ErrorAnswer(kHttpInternalError, "the service could not store the upload"));
    }

    // The connection waits, suspended, while a job thread runs the child;
    // the thread resumes it with the answer in place.
    watch.busy(connection);
    MHD_suspend_connection(connection);
    const Clock::time_point now = Clock::now();
    const bool queued = jobs->submit(
        [this, connection, &request, job, now](bool stopping) { runJob(connection, request, job, now, stopping); });
    if (!queued) {
        request.upload.reset();
        request.answer = ErrorAnswer(kHttpServiceUnavailable, kServiceBusy);
        MHD_resume_connection(connection);
    }
    return MHD_YES;
}

void WebServer::State::runJob(MHD_Connection* connection, Request& request, const JobRequest& job,
                              Clock::time_point queued, bool stopping) {
    const std::chrono::seconds timeout(options.requestTimeoutSeconds);
    ChildOutcome outcome {ErrorAnswer(kHttpServiceUnavailable, "the service is stopping"), ""};
    if (!stopping && Clock::now() - queued > timeout) {
        // Its client has waited as long as a job may run: it is told now
        // rather than after the job as well.
        outcome = {ErrorAnswer(kHttpServiceUnavailable, kServiceBusy), "a job waited too long for a worker"};
    } else if (!stopping) {
        const ChildLimits limits {timeout, static_cast<std::size_t>(job.zipLimits.mostBytes + kMiB)};
        try {
            outcome = RunJobChild(*runner, *request.job, request.upload->folder, job, limits, jobs->stopFd());
        } catch (const std::exception&) {
            outcome = {ErrorAnswer(kHttpInternalError, "the service could not start the job"), "a job could not start"};
        }
    }
    if (!outcome.note.empty()) WriteLogLine(outcome.note);
    // The folder goes before the answer is queued, whatever the job did.
    request.upload.reset();
    request.answer = std::move(outcome.answer);
    request.answerBody = std::move(outcome.bodyFile);
    request.answerBodyBytes = outcome.bodyBytes;
    MHD_resume_connection(connection);
}

void WebServer::State::addCommonHeaders(MHD_Response* response, AnswerKind kind) {
    const std::string policy(kContentSecurityPolicy);
    MHD_add_response_header(response, "Content-Security-Policy", policy.c_str());
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    // The API's answers are the user's own files: no cache keeps them. The
    // page is built into the program and may be kept, but checked again.
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, kind == AnswerKind::Api ? "no-store" : "no-cache");
}

MHD_Result WebServer::State::send(MHD_Connection* connection, Request& request, JobAnswer answer, AnswerKind kind,
                                  const char* allow) {
    std::uint64_t bytes = 0;
    MHD_Response* response = ResponseOfBody(request, answer, bytes);
    if (!response) return MHD_NO;
    addCommonHeaders(response, kind);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, SentContentType(answer.contentType).c_str());
    if (!answer.fileName.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_DISPOSITION,
                                ContentDisposition(answer.fileName).c_str());
    if (allow) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, allow);
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    request.sentStatus = answer.status;
    request.sentBytes = bytes;
    watch.busy(connection);
    return queued;
}

MHD_Result WebServer::State::sendAsset(MHD_Connection* connection, Request& request, const WebAsset& asset) {
    // The assets' bytes live as long as the program.
    MHD_Response* response =
        MHD_create_response_from_buffer(asset.bytes.size(), const_cast<unsigned char*>(asset.bytes.data()),
                                        MHD_RESPMEM_PERSISTENT);
    if (!response) return MHD_NO;
    addCommonHeaders(response, AnswerKind::Asset);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, std::string(asset.contentType).c_str());
    const MHD_Result queued = MHD_queue_response(connection, kHttpOk, response);
    MHD_destroy_response(response);
    request.sentStatus = kHttpOk;
    request.sentBytes = asset.bytes.size();
    watch.busy(connection);
    return queued;
}

void WebServer::State::completed(MHD_Connection* connection, void** context) {
    std::unique_ptr<Request> request(static_cast<Request*>(*context));
    *context = nullptr;
    if (!request) return;
    const auto time = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - request->started);
    WriteLogLine(RequestLogLine(request->method, request->path, request->sentStatus, request->sentBytes, time));
    watch.receiving(connection);
    // Going, the request removes its folder and gives back its client's slot.
    request.reset();
    --requestsInProgress;
}

void WriteLogLine(const std::string& text) {
    const std::string line = std::string(kServerProgram) + ": " + text + "\n";
    std::lock_guard lock(gLogMutex);
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t written = write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

WebServer::WebServer(ServerOptions options, std::string program)
    : state_(std::make_unique<State>(std::move(options), std::move(program))) {}

WebServer::~WebServer() { stop(); }

void WebServer::start() {
    State& s = *state_;
    const ServerOptions& o = s.options;
    s.runner = std::make_unique<JobRunner>(s.program);
    const unsigned connections = std::max(kMostConnections, static_cast<unsigned>(o.workers) * 4);
    // A connection has one request at a time, so as many may wait for a
    // worker as there are connections: each has its upload in already, and
    // what the uploads hold is bounded by the connections, not the queue.
    // One that waits past the request timeout is answered 503 (runJob).
    s.jobs = std::make_unique<JobQueue>(o.workers, connections);
    s.watch.start(std::chrono::seconds(o.requestTimeoutSeconds));

    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    if (o.listen.v6) flags |= MHD_USE_IPv6;
    // Behind a proxy every request comes from the proxy's address: the
    // limit per address would be one on the proxy, and the count per client
    // (ClientCounts) does that work.
    const unsigned perAddress = o.trustedProxies.empty() ? kMostConnectionsPerAddress : kMostConnections;
    // The logger comes first, so that the library writes nothing by itself.
    std::vector<MHD_OptionItem> items = {
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&LibraryLog), &s},
        {MHD_OPTION_SOCK_ADDR, 0, const_cast<sockaddr_storage*>(&o.listen.address)},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(connections), nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<intptr_t>(perAddress), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, o.requestTimeoutSeconds, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(kConnectionMemory), nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Completed), &s},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Connected), &s},
    };
    // One worker is the polling thread itself: the library takes no pool of one.
    if (o.workers > 1) items.push_back({MHD_OPTION_THREAD_POOL_SIZE, o.workers, nullptr});
    items.push_back({MHD_OPTION_END, 0, nullptr});
    s.daemon =
        MHD_start_daemon(flags, 0, nullptr, nullptr, &Access, &s, MHD_OPTION_ARRAY, items.data(), MHD_OPTION_END);
    if (!s.daemon) {
        const int error = errno;
        s.jobs->stop();
        s.watch.stop();
        throw std::runtime_error("cannot listen at " + o.listen.text + ": " +
                                 (error ? std::strerror(error) : "the HTTP library refused to start"));
    }
}

std::uint16_t WebServer::port() const {
    const MHD_DaemonInfo* info =
        state_->daemon ? MHD_get_daemon_info(state_->daemon, MHD_DAEMON_INFO_BIND_PORT) : nullptr;
    return info ? info->port : 0;
}

void WebServer::stop() {
    State& s = *state_;
    if (!s.daemon) return;
    // No new connections; then the jobs: every suspended connection gets
    // its answer and is resumed, which the library needs before it can
    // stop. The answers are given a moment to go out, and a request still
    // being sent as long.
    const MHD_socket listening = MHD_quiesce_daemon(s.daemon);
    s.jobs->stop();
    const Clock::time_point deadline = Clock::now() + kStopGrace;
    while (s.requestsInProgress > 0 && Clock::now() < deadline) std::this_thread::sleep_for(kStopStep);
    MHD_stop_daemon(s.daemon);
    s.daemon = nullptr;
    if (listening != MHD_INVALID_SOCKET) close(listening);
    s.watch.stop();
}

}  // namespace ovw::web
