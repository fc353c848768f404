#pragma once
// A private Radicale CalDAV server for one test suite: 127.0.0.1 on a free
// port, a temporary storage folder and one htpasswd user. It can be stopped
// and started again on the same port and storage.

#include <gtest/gtest.h>

#include <ios>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

#include "converter/export/caldav/dav_xml.h"
#include "converter/export/caldav/http_session.h"
#include "tests/support/temp_dir.h"

namespace ovw::test {

class RadicaleServer {
public:
    static constexpr const char* kUser = "alice";
    static constexpr const char* kPassword = "rad-test-Pw7";

    // tls: https with a certificate for 127.0.0.1 of its own, signed by itself.
    explicit RadicaleServer(bool tls = false);
    ~RadicaleServer();
    RadicaleServer(const RadicaleServer&) = delete;
    RadicaleServer& operator=(const RadicaleServer&) = delete;

    void start();
    void stop();

    // "http://127.0.0.1:PORT/alice/NAME/"
    std::string calendarUrl(const std::string& name) const;
    std::string principalUrl() const;
    // The server's certificate, to name as the CA to trust.
    std::string certificate() const { return dir_.file("cert.pem"); }
    // The user's folder in the storage: one subfolder per collection.
    std::string userStorage() const;
    // The login and password the server accepts.
    caldav::HttpSettings goodLogin() const;

    // MKCALENDAR for a calendar accepting the given component kinds.
    void makeCalendar(const std::string& name, const std::set<std::string>& kinds);
    // Every resource of the calendar, read back with a calendar-query REPORT.
    std::vector<caldav::CalendarResource> report(const std::string& name);

private:
    void writeConfig() const;
    void waitUntilListening(std::streamoff logStart);

    TempDir dir_;
    bool tls_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// One server for a test suite; a server that does not start fails every
// test of the suite.
class RadicaleSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        try {
            server_ = std::make_unique<RadicaleServer>();
        } catch (const std::exception& e) {
            startProblem_ = e.what();
        }
    }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override { ASSERT_TRUE(server_) << startProblem_; }

    static inline std::unique_ptr<RadicaleServer> server_;
    static inline std::string startProblem_;
};

}  // namespace ovw::test
