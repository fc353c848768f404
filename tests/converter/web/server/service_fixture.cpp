/*
 * Runs the web service as a child process, talks to it over loopback sockets, and builds the
 * request and zip bytes that tests send. The Service constructor sends the program's standard
 * error to a log file and reads the chosen port from it; the client helpers take that port.
 * PostForm passes through MultipartBody, PostRequest and Exchange, and Exchange opens a
 * Connection, sends, and parses what arrives before the peer closes. A request should therefore
 * ask for the connection to be closed, or reading lasts until its deadline. The zip builders work
 * in memory and need no running service.
 */
#include "tests/converter/web/server/service_fixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#include "tests/support/program_run.h"
#include "tools/samplegen/classic_file.h"

extern char** environ;

namespace ovw::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStartTime = std::chrono::seconds(20);
constexpr auto kStopTime = std::chrono::seconds(20);
constexpr auto kPollStep = std::chrono::milliseconds(10);

// Builds the null-terminated array that posix_spawn takes. The pointers aim into the strings
// themselves, so the vector passed in must outlive the result and stay unchanged while it is used.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Gives a connected socket that the caller must close, or -1 after recording a test failure. poll
// ignores a negative descriptor, so a later readReply on -1 waits out its time and returns status
// 0.
int ConnectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect to port " << port << ": " << std::strerror(errno);
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// Reads what comes until the peer closes, a reset, or the deadline.
std::string ReadToEnd(int fd, Clock::time_point deadline) {
    std::string in;
    std::array<char, 65536> block;
    for (;;) {
        // The time left is worked out again each round, so a peer that sends a byte now and then
        // cannot stretch the read past the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd p {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t got = recv(fd, block.data(), block.size(), 0);
        // Zero is the peer's orderly end and a negative value an error such as a reset; what was
        // read before either is kept and returned.
        if (got <= 0) break;
        in.append(block.data(), static_cast<std::size_t>(got));
    }
    return in;
}

std::string Lower(std::string text) {
    // tolower is undefined for negative values, which a plain char above 0x7F can be, hence the
    // cast to unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Splits the raw answer at the first blank line; without one, or without an HTTP/1. start, the
// status stays 0. Content-Length and chunked coding are not interpreted: whatever follows the
// headers is the body, even a second answer on the same connection.
Reply ParseReply(const std::string& in) {
    Reply reply;
    const std::size_t end = in.find("\r\n\r\n");
    if (in.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return reply;
    // In "HTTP/1.1 200 OK" the first space is at 8, so atoi starts at 9, reads 200 and stops at
    // the next space.
    reply.status = std::atoi(in.c_str() + in.find(' ') + 1);
    std::size_t line = in.find("\r\n") + 2;
    while (line < end) {
        // The last header ends at the first CRLF of the blank line, so next equals end there and
        // the loop stops after it.
        const std::size_t next = in.find("\r\n", line);
        const std::string header = in.substr(line, next - line);
        const std::size_t colon = header.find(':');
        if (colon != std::string::npos) {
            std::size_t value = colon + 1;
            while (value < header.size() && header[value] == ' ') ++value;
            reply.headers[Lower(header.substr(0, colon))] = header.substr(value);
        }
        line = next + 2;
    }
    reply.body = in.substr(end + 4);
    return reply;
}

// ---- zip files, byte by byte ----

void U16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
// Low half first, and U16 puts the low byte first: 0x04034B50 comes out as the bytes 50 4B 03 04,
// the "PK" that opens a zip file.
void U32(std::string& out, std::uint32_t value) {
    U16(out, value & 0xFFFF);
    U16(out, value >> 16);
}

// Works bit by bit from the low end, without a table. The register starts as all ones and is
// inverted at the end, so empty data gives 0.
std::uint32_t Crc32(const std::string& bytes) {
    // The reflected CRC-32 of zip files (polynomial 0xEDB88320).
    constexpr std::uint32_t kPolynomial = 0xEDB88320;
    std::uint32_t crc = 0xFFFFFFFF;
    for (char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ kPolynomial : crc >> 1;
    }
    return ~crc;
}

// The numbers of the zip format (APPNOTE 4.3.7, 4.3.12, 4.3.16).
constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kVersionNeeded = 20;        // 2.0: folders
constexpr std::uint32_t kMadeOnUnix = 3 << 8 | 20;  // the host byte 3 says the external attributes are a Unix mode
constexpr std::uint32_t kUtf8NameFlag = 1 << 11;    // general purpose bit 11: the name is UTF-8
constexpr std::uint32_t kStored = 0;
// A DOS date keeps the day in the low five bits, the month above it and the years since 1980 on
// top. Day and month count from 1, so the earliest date is 33, not 0.
constexpr std::uint32_t kDosTime = 0, kDosDate = 1 << 5 | 1;  // 1 January 1980, 00:00
constexpr int kUnixModeShift = 16;                            // the mode is the attributes' high half

}  // namespace

// Looks the name up in any case. An absent header and an empty one both give an empty string.
std::string Reply::header(const std::string& name) const {
    auto it = headers.find(Lower(name));
    return it == headers.end() ? "" : it->second;
}

// Port 0 lets the kernel pick a free port, so services can run side by side. When the start fails,
// a test failure is recorded and port_ stays 0.
Service::Service(const std::vector<std::string>& options, const std::vector<std::string>& environment) {
    std::filesystem::create_directory(tempFolder());
    std::vector<std::string> args = {OVCONV_WEB_PATH, "--listen", "127.0.0.1:0"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<std::string> env;
    // The inherited TMPDIR is left out of the copy, so the child finds just the one added below.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
    env.push_back("TMPDIR=" + tempFolder());
    env.insert(env.end(), environment.begin(), environment.end());

    const std::string logPath = dir_.file("log");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // args and env must not change from here until posix_spawn returns, since these arrays point
    // into them.
    std::vector<char*> argv = Pointers(args), envp = Pointers(env);
    const int error = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        // After a failed spawn the value in pid_ means nothing; -1 keeps stop() and the destructor
        // from signalling it.
        pid_ = -1;
        ADD_FAILURE() << "cannot start " << args[0] << ": " << std::strerror(error);
        return;
    }
    // The first line says where it listens.
    const std::regex listening(R"(^ovconv-web: listening on http://127\.0\.0\.1:(\d+)/\n)");
    const Clock::time_point deadline = Clock::now() + kStartTime;
    while (Clock::now() < deadline) {
        std::smatch match;
        const std::string text = log();
        // The pattern ends with the newline, so a log caught half written, with only some digits
        // of the port, does not match yet.
        if (std::regex_search(text, match, listening)) {
            port_ = std::stoi(match[1]);
            return;
        }
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
        std::this_thread::sleep_for(kPollStep);
    }
    ADD_FAILURE() << "the service did not start: " << log();
}

Service::~Service() {
    if (pid_ > 0) stop();
}

std::vector<std::string> Service::leftInTemp() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tempFolder()))
        names.push_back(entry.path().filename().string());
    return names;
}

std::string Service::folder() const { return dir_.path().string(); }

std::string Service::log() const { return ReadWhole(dir_.file("log")); }

// Gives -1 as well when there is no child or a signal ended it, so 0 means that the program itself
// exited with 0. pid_ is -1 afterwards, which makes a second call harmless.
int Service::stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    const Clock::time_point deadline = Clock::now() + kStopTime;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The result of send is not looked at: a service that refuses early may close before the whole
// request is out, and its answer can still be there to read.
Reply Exchange(int port, const std::string& request) {
    Connection connection(port);
    connection.send(request);
    return connection.readReply();
}

Connection::Connection(int port) : fd_(ConnectTo(port)) {}

Connection::~Connection() {
    if (fd_ >= 0) close(fd_);
}

bool Connection::send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return; a SIGPIPE would end the whole test program.
        const ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

Reply Connection::readReply(std::chrono::seconds within) { return ParseReply(ReadToEnd(fd_, Clock::now() + within)); }

// Bytes that still arrive are thrown away; only the end of the stream or an error counts as
// closed.
bool Connection::closedWithin(std::chrono::milliseconds time) {
    const Clock::time_point deadline = Clock::now() + time;
    std::array<char, 4096> block;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p {fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        if (recv(fd_, block.data(), block.size(), 0) <= 0) return true;
    }
}

// Names and data go in unescaped, so a test can send control characters or a NUL in a file name.
// No parts at all gives just the closing boundary.
std::string MultipartBody(const std::vector<Part>& parts) {
    std::string body;
    for (const Part& part : parts) {
        body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
        if (part.fileName) body += "; filename=\"" + *part.fileName + "\"\r\nContent-Type: application/octet-stream";
        body += "\r\n\r\n" + part.data + "\r\n";
    }
    return body + "--" + kBoundary + "--\r\n";
}

std::string PostRequest(const std::string& path, const std::string& body, const std::string& contentType,
                        const std::string& moreHeaders) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + moreHeaders + "\r\n" + body;
}

Reply PostForm(int port, const std::string& path, const std::vector<Part>& parts) {
    return Exchange(port, PostRequest(path, MultipartBody(parts)));
}

// Method and path go onto the request line as they are, so dots or an escape byte reach the
// service unchanged. No body is sent, whatever the method.
Reply Get(int port, const std::string& path, const std::string& method) {
    return Exchange(port, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

// Matches only an object whose single member is "error". Escapes in the text are returned as
// written, not decoded.
std::string ErrorText(const Reply& reply) {
    static const std::regex error(R"re(^\{"error": "((?:[^"\\]|\\.)*)"\}\s*$)re");
    std::smatch match;
    return std::regex_match(reply.body, match, error) ? match[1].str() : "";
}

std::string ClassicCalendar() {
    const std::vector<std::uint8_t> bytes =
        samples::EncodeClassicFile({{1995, 1, 2, 5, "Meeting with Jones"}, {1995, 7, 4, 0, "Independence Day"}});
    return std::string(bytes.begin(), bytes.end());
}

// Local headers with their data grow in one string and the directory entries in another, which is
// appended at the end. Names are not checked, and duplicates are kept.
std::string StoredZip(const std::vector<ZipMember>& members) {
    std::string zip, central;
    for (const ZipMember& member : members) {
        // Taken before the local header is appended, because the directory entry must point at
        // that header's first byte.
        const std::uint32_t offset = static_cast<std::uint32_t>(zip.size());
        const std::uint32_t crc = Crc32(member.data);
        const auto size = static_cast<std::uint32_t>(member.data.size());
        const auto nameLength = static_cast<std::uint32_t>(member.name.size());
        const std::uint32_t mode = member.mode ? member.mode : S_IFREG | 0644;

        U32(zip, kLocalHeaderSignature);
        U16(zip, kVersionNeeded);
        U16(zip, kUtf8NameFlag);
        U16(zip, kStored);
        U16(zip, kDosTime);
        U16(zip, kDosDate);
        U32(zip, crc);
        U32(zip, size);  // compressed
        U32(zip, size);  // uncompressed
        U16(zip, nameLength);
        U16(zip, 0);  // no extra field
        zip += member.name + member.data;

        U32(central, kCentralHeaderSignature);
        U16(central, kMadeOnUnix);
        U16(central, kVersionNeeded);
        U16(central, kUtf8NameFlag);
        U16(central, kStored);
        U16(central, kDosTime);
        U16(central, kDosDate);
        U32(central, crc);
        U32(central, size);
        U32(central, size);
        U16(central, nameLength);
        U16(central, 0);  // extra field
        U16(central, 0);  // comment
        U16(central, 0);  // disk number
        U16(central, 0);  // internal attributes
        // A regular file with 0644 is 0x81A4, so the field becomes 0x81A40000.
        U32(central, mode << kUnixModeShift);
        U32(central, offset);
        central += member.name;
    }
    // The directory starts where the members end, so this must be read before central is appended.
    const auto centralOffset = static_cast<std::uint32_t>(zip.size());
    const auto count = static_cast<std::uint32_t>(members.size());
    zip += central;
    U32(zip, kEndSignature);
    U16(zip, 0);  // this disk
    U16(zip, 0);  // the central directory's disk
    U16(zip, count);
    U16(zip, count);
    U32(zip, static_cast<std::uint32_t>(central.size()));
    U32(zip, centralOffset);
    U16(zip, 0);  // comment
    return zip;
}

// Feeds libarchive blocks of at most 1 MiB and collects its output in a string, so the unpacked
// size is not held in memory.
std::string ZeroFileZip(const std::string& name, std::uint64_t bytes) {
    struct Writer {
        std::string out;
        static la_ssize_t write(archive*, void* cls, const void* data, std::size_t size) {
            static_cast<Writer*>(cls)->out.append(static_cast<const char*>(data), size);
            return static_cast<la_ssize_t>(size);
        }
    } writer;
    std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(a.get());
    archive_write_zip_set_compression_deflate(a.get());
    // Without this libarchive would pad the last block, and the result would be longer than the
    // zip file.
    archive_write_set_bytes_in_last_block(a.get(), 1);
    archive_write_open(a.get(), &writer, nullptr, &Writer::write, nullptr);
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(bytes));
    archive_write_header(a.get(), entry.get());
    const std::string zeros(1 << 20, '\0');
    for (std::uint64_t left = bytes; left > 0;) {
        const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        archive_write_data(a.get(), zeros.data(), now);
        left -= now;
    }
    // Closing writes the zip's directory through the callback, so it has to happen before the
    // output is returned.
    archive_write_close(a.get());
    return writer.out;
}

}  // namespace ovw::test
