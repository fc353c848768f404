#include "tests/converter/export/caldav/radicale_server.h"

#include "tests/converter/export/caldav/child_process.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ovw::test {

namespace {

// Opened at its end, the file's position is its size. A log that cannot be opened counts as empty.
std::streamoff LogSize(const std::string& log) {
    std::ifstream in(log, std::ios::binary | std::ios::ate);
    return in ? static_cast<std::streamoff>(in.tellg()) : 0;
}

// The port of the server's "Listening on '[127.0.0.1]:PORT'" line written
// since `from`, or 0 before that line.
int ListeningPort(const std::string& log, std::streamoff from) {
    std::ifstream in(log, std::ios::binary);
    // Skips what earlier runs wrote to the same log; their "Listening on" line would otherwise
    // pass for the new server's.
    in.seekg(from);
    const std::string marker = "Listening on '[127.0.0.1]:";
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(marker);
        if (at == std::string::npos) continue;
        const int port = std::atoi(line.c_str() + at + marker.size());
        if (port > 0) return port;
    }
    return 0;
}

// Only opens a TCP connection and closes it again, with no TLS or HTTP, so the same check does for
// both kinds of server.
bool Accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

void RunOrThrow(const std::vector<std::string>& argv, const std::string& log) {
    int status = 0;
    pid_t pid = SpawnLogged(argv, log);
    // A program ended by a signal has no exit code, so WIFEXITED is asked before WEXITSTATUS and
    // such an end counts as a failure.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed; see " + log);
}

}  // namespace

RadicaleServer::RadicaleServer(bool tls) : tls_(tls) {
    // MD5-APR1 entries: what htpasswd writes by default and Radicale checks
    // without further Python modules.
    RunOrThrow({HTPASSWD_PROGRAM, "-b", "-m", "-c", dir_.file("users"), kUser, kPassword}, dir_.file("log"));
    // The address stands in subjectAltName as an IP entry because clients check an IP host against
    // that, not against a DNS name.
    if (tls_)
        RunOrThrow({OPENSSL_PROGRAM, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", dir_.file("key.pem"), "-out",
                    certificate()},
                   dir_.file("log"));
    start();
}

// Port 0 the first time: the server takes a free port itself and names it in
// its log, so no other process can take it between choosing and binding.
// Started again, it listens on the port it had.
void RadicaleServer::writeConfig() const {
    // Written anew at each start, since port_ changes from 0 to the real port after the first.
    std::ofstream config(dir_.file("config"), std::ios::trunc);
    config << "[server]\nhosts = 127.0.0.1:" << port_ << "\n";
    if (tls_) config << "ssl = True\ncertificate = " << certificate() << "\nkey = " << dir_.file("key.pem") << "\n";
    config << "[auth]\ntype = htpasswd\nhtpasswd_filename = " << dir_.file("users")
           << "\nhtpasswd_encryption = md5\ndelay = 0\n"
           << "[rights]\ntype = owner_only\n"
           << "[storage]\nfilesystem_folder = " << dir_.file("storage") << "\n"
           << "[web]\ntype = none\n"
           << "[logging]\nlevel = info\n";
}

RadicaleServer::~RadicaleServer() { stop(); }

void RadicaleServer::start() {
    if (pid_ > 0) return;
    writeConfig();
    // Measured before the spawn, so that whatever the new server writes lies after this point.
    const auto logStart = LogSize(dir_.file("log"));
    pid_ = SpawnLogged({RADICALE_PROGRAM, "--config", dir_.file("config")}, dir_.file("log"));
    waitUntilListening(logStart);
}

void RadicaleServer::stop() {
    StopChild(pid_);
    // Lets start run again; storage, users and port_ stay as they were.
    pid_ = -1;
}

void RadicaleServer::waitUntilListening(std::streamoff logStart) {
    // A minute: Python starts slowly on a loaded machine.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        const int listening = ListeningPort(dir_.file("log"), logStart);
        // The log line alone is not enough: the server must also take a connection. On a restart
        // only the former port will do, while with port_ still 0 the logged one is adopted.
        if (listening > 0 && (port_ == 0 || listening == port_) && Accepts(listening)) {
            port_ = listening;
            return;
        }
        if (ChildEnded(pid_)) {
            // ChildEnded has reaped the child, so the id is dropped before a later stop could
            // signal it.
            pid_ = -1;
            throw std::runtime_error("radicale ended at start; see " + dir_.file("log"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("radicale does not listen; see " + dir_.file("log"));
}

std::string RadicaleServer::principalUrl() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/" + kUser + "/";
}

std::string RadicaleServer::calendarUrl(const std::string& name) const { return principalUrl() + name + "/"; }

std::string RadicaleServer::userStorage() const { return dir_.file("storage/collection-root/") + kUser; }

caldav::HttpSettings RadicaleServer::goodLogin() const {
    caldav::HttpSettings s;
    s.user = kUser;
    s.password = kPassword;
    s.timeout = std::chrono::seconds(10);
    // The certificate is self-signed and thus its own issuer, so it serves as the CA file too.
    if (tls_) s.caFile = certificate();
    return s;
}

void RadicaleServer::makeCalendar(const std::string& name, const std::set<std::string>& kinds) {
    std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<C:mkcalendar xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:set><D:prop>"
        "<C:supported-calendar-component-set>";
    for (const auto& k : kinds) body += "<C:comp name=\"" + k + "\"/>";
    body += "</C:supported-calendar-component-set></D:prop></D:set></C:mkcalendar>";
    caldav::HttpSession http(goodLogin());
    caldav::HttpResponse r = http.perform({"MKCALENDAR", calendarUrl(name), {"Content-Type: application/xml"}, body});
    // 201 Created is the one answer taken as success; anything else throws, so a test does not go
    // on without its calendar.
    if (r.status != 201) throw std::runtime_error("MKCALENDAR " + name + ": " + r.describe());
}

std::vector<caldav::CalendarResource> RadicaleServer::report(const std::string& name) {
    // The filter names VCALENDAR with no condition inside it, so it does not narrow the answer to
    // one kind of component.
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<c:calendar-query xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
        "<d:prop><d:getetag/><c:calendar-data/></d:prop>"
        "<c:filter><c:comp-filter name=\"VCALENDAR\"/></c:filter></c:calendar-query>";
    caldav::HttpSession http(goodLogin());
    caldav::HttpRequest request {"REPORT", calendarUrl(name), {"Depth: 1", "Content-Type: application/xml"}, body};
    // 256 << 20 is 268,435,456, room for calendars with many entries.
    request.maxBody = std::size_t(256) << 20;
    caldav::HttpResponse r = http.perform(request);
    // A cut body is refused even with status 207, because a test would otherwise compare against
    // an incomplete list.
    if (r.status != 207 || r.bodyCut) throw std::runtime_error("REPORT " + name + ": " + r.describe());
    return caldav::ParseCalendarQuery(r.body);
}

}  // namespace ovw::test
