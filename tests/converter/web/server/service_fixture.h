#pragma once
// The web service as its tests meet it: the real program started on a free
// port with a $TMPDIR of the test's own, a plain HTTP/1.1 client over a
// socket that sends exactly the bytes a test gives (a form, a broken one, a
// request a byte at a time), and the uploads to send: multipart forms, zip
// files built entry by entry (any name, any kind of entry), calendars.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace ovw::test {

// ---- the program ----

class Service {
public:
    // Starts ovconv-web with the options and the environment variables
    // ("NAME=VALUE") and waits for the line that tells its port.
    explicit Service(const std::vector<std::string>& options = {}, const std::vector<std::string>& environment = {});
    // Stops it with SIGTERM, as stop() does, if the test has not.
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // The folder that holds its $TMPDIR and its log, and nothing else.
    std::string folder() const;
    // Its $TMPDIR, where each request's private folder lives.
    std::string tempFolder() const { return dir_.file("tmp"); }
    // What is in $TMPDIR now: nothing once every request is answered.
    std::vector<std::string> leftInTemp() const;
    // Everything it has written to standard error.
    std::string log() const;
    // SIGTERM, and its exit status once it has ended (-1: killed after 20 s).
    int stop();

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// ---- HTTP ----

struct Reply {
    int status = 0;                              // 0: no answer came (the connection was closed or reset)
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string header(const std::string& name) const;
};

// Sends the bytes on a new connection and reads the answer to its end.
Reply Exchange(int port, const std::string& request);

// A connection held open by the test: to send a request piece by piece.
class Connection {
public:
    explicit Connection(int port);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // False once the service has closed the connection.
    bool send(const std::string& bytes);
    // Reads until the service closes the connection or the time is up.
    Reply readReply(std::chrono::seconds within = std::chrono::seconds(30));
    // True when the service has closed the connection (reading gives its
    // end, or a reset) within the time.
    bool closedWithin(std::chrono::milliseconds time);

private:
    int fd_ = -1;
};

struct Part {
    std::string name;
    std::optional<std::string> fileName;  // none: a field
    std::string data;
};

constexpr const char* kBoundary = "ovw-test-boundary-7MA4YWxkTrZu0gW";

// The parts as a multipart/form-data body with kBoundary.
std::string MultipartBody(const std::vector<Part>& parts);
inline const std::string kMultipartType = std::string("multipart/form-data; boundary=") + kBoundary;
// A whole POST of the body with its Content-Type and Content-Length, and
// more headers ("Name: value\r\n" each) when given.
std::string PostRequest(const std::string& path, const std::string& body,
                        const std::string& contentType = kMultipartType, const std::string& moreHeaders = "");
Reply PostForm(int port, const std::string& path, const std::vector<Part>& parts);
Reply Get(int port, const std::string& path, const std::string& method = "GET");

// The text of the "error" member of a JSON answer; empty when it has none.
std::string ErrorText(const Reply& reply);

// ---- uploads ----

// An OV Classic calendar of two appointments in 1995.
std::string ClassicCalendar();

struct ZipMember {
    std::string name;
    std::string data;  // a link's target for a link
    mode_t mode = 0;   // the Unix type and mode; 0: a regular file, 0644
};
// A zip file of the members, stored, written byte by byte: a member may be
// of any kind and have any name.
std::string StoredZip(const std::vector<ZipMember>& members);
// A zip file of one file of `bytes` zero bytes, deflated (to about a
// thousandth of its size).
std::string ZeroFileZip(const std::string& name, std::uint64_t bytes);

}  // namespace ovw::test
