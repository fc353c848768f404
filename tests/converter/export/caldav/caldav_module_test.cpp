// An exported .ics uploaded through the module the command line loads:
// the choices it refuses before sending anything, and a full upload.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "common/file_error.h"
#include "converter/export/caldav/caldav_loader.h"
#include "tests/converter/export/caldav/radicale_server.h"
#include "tests/converter/export/caldav/upload_samples.h"

namespace ovw::test {
namespace {

using caldav::CalDavChoices;
using caldav::UploadIcsThroughModule;
using caldav::UploadResult;

// Uploads a finished .ics inside the test process through UploadIcsThroughModule, with the
// password passed in the environment, not in the choices. ScopedPassword sets that variable for
// one scope and clears it at the end. The test first runs choices that must be refused, checks
// that the calendar is still empty, and then uploads the same file twice with usable ones. Since
// all steps share one server and calendar, the refusals have to come first.
class ScopedPassword {
public:
    // A null pointer removes the variable, so a case can also run without a password.
    explicit ScopedPassword(const char* password) {
        if (password) setenv("OVCONV_CALDAV_PASSWORD", password, 1);
        else unsetenv("OVCONV_CALDAV_PASSWORD");
    }
    // Clears the variable and does not bring back an earlier value, so code that needs a password
    // afterwards has to set it again.
    ~ScopedPassword() { unsetenv("OVCONV_CALDAV_PASSWORD"); }
};

TEST(CalDavModule, UploadsAnIcsFileAndRefusesUnusableChoices) {
    RadicaleServer server;
    server.makeCalendar("cal", {"VEVENT", "VTODO"});
    TempDir dir;
    const std::string ics = dir.file("export.ics");
    std::ofstream(ics, std::ios::binary) << IcsText(Sample());
    std::ofstream(dir.file("ca.pem")) << "";

    CalDavChoices good;
    good.url = server.calendarUrl("cal");
    good.user = RadicaleServer::kUser;

    // Each row spoils one choice and leaves the others usable, so message can name the choice at
    // fault.
    struct Case {
        const char* what;
        const char* password;
        CalDavChoices choices;
        const char* message;
    } refused[] = {
        {"not http", RadicaleServer::kPassword, {"ftp://127.0.0.1/cal/", "alice", "", 30, false}, "https://"},
        {"password in the URL",
         RadicaleServer::kPassword,
         {"http://alice:" + std::string(RadicaleServer::kPassword) + "@127.0.0.1/cal/", "alice", "", 30, false},
         "must not hold a user name or password"},
        {"login in the URL",
         RadicaleServer::kPassword,
         {"http://alice@127.0.0.1/cal/", "alice", "", 30, false},
         "must not hold a user name"},
        {"query", RadicaleServer::kPassword, {good.url + "?x=1", "alice", "", 30, false}, "query"},
        {"no server", RadicaleServer::kPassword, {"https:///alice/cal/", "alice", "", 30, false}, "names no server"},
        {"no time-out", RadicaleServer::kPassword, {good.url, "alice", "", 0, false}, "--timeout"},
        {"no CA file", RadicaleServer::kPassword, {good.url, "alice", dir.file("none.pem"), 30, false}, "--cacert"},
        {"password without login", RadicaleServer::kPassword, {good.url, "", "", 30, false}, "--user"},
    };
    for (const auto& c : refused) {
        ScopedPassword password(c.password);
        std::string problem;
        EXPECT_EQ(UploadIcsThroughModule(ics, c.choices, problem), UploadResult::BadChoice) << c.what;
        EXPECT_NE(problem.find(c.message), std::string::npos) << c.what << ": " << problem;
        // Matters most for the row whose URL holds the real password: the problem text must not
        // quote that URL in full.
        EXPECT_EQ(problem.find(RadicaleServer::kPassword), std::string::npos) << c.what << ": " << problem;
    }
    EXPECT_TRUE(server.report("cal").empty());

    // Needed again because the guards in the loop cleared the variable on every pass.
    ScopedPassword password(RadicaleServer::kPassword);
    std::string problem;
    // An unreadable export is reported as an exception, apart from the results for refused choices
    // and failed uploads.
    EXPECT_THROW(UploadIcsThroughModule(dir.file("missing.ics"), good, problem), FileError);
    EXPECT_EQ(UploadIcsThroughModule(ics, good, problem), UploadResult::Complete) << problem;
    ExpectHoldsExactly(server.report("cal"), Sample());
    // Finding everything already there also counts as complete, so a repeated upload is a success.
    EXPECT_EQ(UploadIcsThroughModule(ics, good, problem), UploadResult::Complete) << problem;
    ExpectHoldsExactly(server.report("cal"), Sample());

    // A wrong login is well formed and shows up only when the server answers, so the result is
    // Incomplete and not BadChoice.
    CalDavChoices wrongLogin = good;
    wrongLogin.user = "mallory";
    EXPECT_EQ(UploadIcsThroughModule(ics, wrongLogin, problem), UploadResult::Incomplete);
}

}  // namespace
}  // namespace ovw::test
