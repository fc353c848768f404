#pragma once
// A CalDAV calendar that answers as a broken or malicious server would
// (hostile_caldav_server.py, which lists the behaviours): 127.0.0.1 on a
// free port, for one test. It ends with the object, or by itself.

#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/temp_dir.h"

namespace ovw::test {

class HostileServer {
public:
    explicit HostileServer(const std::vector<std::string>& behaviour);
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    // "http://127.0.0.1:PORT/alice/cal/"
    std::string calendarUrl() const;
    // The log's lines after "port N": "METHOD PATH IF-MATCH" for each
    // request, and what the behaviour adds.
    std::vector<std::string> log() const;
    // The requests of the log with that method.
    std::vector<std::string> requests(const std::string& method) const;
    // The first log line that begins with prefix, waited for up to ten
    // seconds; empty when none came.
    std::string awaitLine(const std::string& prefix) const;

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace ovw::test
