// `ovconv export --caldav` as a user runs it: each bundled sample arrives
// in a Radicale calendar exactly as the file export holds it, once; the
// failures end with their exit status and message and send nothing.

#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>

#include "converter/export/caldav/ics_components.h"
#include "tests/converter/export/caldav/hostile_server.h"
#include "tests/converter/export/caldav/radicale_server.h"
#include "tests/converter/export/caldav/upload_samples.h"
#include "tests/support/program_run.h"

namespace ovw::test {
namespace {

using Result = RunResult;

// Runs the converter as a child process and compares what a calendar server then holds with the
// file export of the same source. A test builds a source in dir_, takes the expected components
// from FileExport, makes a calendar under a name of its own, uploads through Run and reads the
// calendar back with report. Exports and uploads pass the same --today, so both work from one date
// and their components can be compared. The tests of failures look instead at the exit status, the
// message and an untouched calendar, and the hostile ones at what the output gives away.
struct SampleSource {
    const char* type;
    const char* maker;
    const char* description;
    const char* file;
};

// One row per source format. The type serves both as the --type argument and as the stem of the
// exported .ics, and the file is the name the maker writes inside dir_. Tests that need a single
// source take kSamples[0], so the classic row has to stay first: they pass "--type classic"
// literally.
const SampleSource kSamples[] = {
    {"classic", MAKE_CLASSIC_PATH, "classic/workdays.txt", "workdays.APP"},
    {"plus", MAKE_PLUS_PATH, "plus/family.txt", "family.APP"},
    {"v2", MAKE_V2_TABLE_PATH, "v2/officeplan.txt", "officeplan.DB"},
};

class CalDavCli : public RadicaleSuite {
protected:
    // env: assignments put before the command, "NAME=value ...".
    Result Run(const std::string& args, const std::string& env = "") {
        // The -u drops a password inherited from the developer's shell before the assignments in
        // env apply, so a case without one really runs without one. HOME points at dir_, which
        // makes ~/.netrc the test's own file and keeps the real one out. args goes in unquoted and
        // may hold several words.
        return RunInFolder(dir_, "env -u OVCONV_CALDAV_PASSWORD HOME='" + dir_.path().string() + "' " + env + " '" +
                                     OVCONV_PATH + "' " + args);
    }

    // Builds the sample with its maker tool and returns the bare file name, which Run can use
    // because it starts the converter in dir_. A failing maker is recorded but does not stop the
    // test, so later failures may just follow from this one.
    std::string Make(const SampleSource& s) {
        std::string cmd = std::string("cd '") + dir_.path().string() + "' && '" + s.maker + "' '" + SAMPLES_DIR + "/" +
                          s.description + "' " + s.file + " >/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return s.file;
    }

    // What the file export of the same source holds.
    std::vector<Sent> FileExport(const SampleSource& s, const std::string& source) {
        // Named after the type, not the source: two classic sources both export to classic.ics.
        // That is why --overwrite is given, and why the components are read into memory before
        // returning; the prune test exports WORK.APP and then OTHER.APP this way.
        const std::string file = std::string(s.type) + ".ics";
        Result r =
            Run(std::string("export --type ") + s.type + " --today 07/04/1996 --overwrite " + source + " " + file);
        EXPECT_EQ(r.exit, 0) << r.err;
        RecordingSink components;
        caldav::ReadIcsFile(dir_.file(file), components);
        return components.got;
    }

    // An assignment ready for Run's env argument. It enters the command unquoted, so the password
    // must hold no blanks or shell characters.
    static std::string Password() { return std::string("OVCONV_CALDAV_PASSWORD=") + RadicaleServer::kPassword; }

    // Holds sources, exports and .netrc. The test framework constructs a new fixture for each
    // test, so a .netrc written by one test cannot supply a login to another.
    TempDir dir_;
};

// The second upload repeats the first command without --overwrite, so the same number has to move
// from "created" to "already there" while the calendar's content stays the same.
TEST_F(CalDavCli, EachSampleArrivesAsItsFileExportAndOnlyOnce) {
    for (const auto& s : kSamples) {
        SCOPED_TRACE(s.type);
        const std::string source = Make(s);
        const auto expected = FileExport(s, source);
        // With nothing exported, an empty calendar would match and the checks below would prove
        // nothing, so the test stops here.
        ASSERT_FALSE(expected.empty());
        const std::string cal = std::string("sample-") + s.type;
        server_->makeCalendar(cal, {"VEVENT", "VTODO"});
        const std::string upload = std::string("export --type ") + s.type + " --today 07/04/1996 " + source +
                                   " --caldav " + server_->calendarUrl(cal) + " --user " + RadicaleServer::kUser;
        const std::string n = std::to_string(expected.size());

        Result first = Run(upload, Password());
        EXPECT_EQ(first.exit, 0) << first.err;
        EXPECT_NE(first.err.find("caldav: " + n + " created, 0 already there, 0 replaced, 0 failed\n"),
                  std::string::npos)
            << first.err;
        ExpectHoldsExactly(server_->report(cal), expected);

        Result second = Run(upload, Password());
        EXPECT_EQ(second.exit, 0) << second.err;
        EXPECT_NE(second.err.find("caldav: 0 created, " + n + " already there, 0 replaced, 0 failed\n"),
                  std::string::npos)
            << second.err;
        ExpectHoldsExactly(server_->report(cal), expected);

        // Both output streams of both runs are searched, since the password must not show on
        // success either.
        for (const Result* r : {&first, &second}) {
            EXPECT_EQ((r->out + r->err).find(RadicaleServer::kPassword), std::string::npos);
        }
    }
}

// Neither --user nor a password variable is given, so login and password both have to come from
// the .netrc in HOME. The second run then replaces what the first created.
TEST_F(CalDavCli, PasswordFromNetrcAndOverwrite) {
    const SampleSource& s = kSamples[0];
    const std::string source = Make(s);
    const auto expected = FileExport(s, source);
    server_->makeCalendar("netrc", {"VEVENT", "VTODO"});
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // complete before the converter starts.
    std::ofstream(dir_.file(".netrc")) << "machine 127.0.0.1 login " << RadicaleServer::kUser << " password "
                                       << RadicaleServer::kPassword << "\n";
    const std::string upload =
        "export --type classic --today 07/04/1996 " + source + " --caldav " + server_->calendarUrl("netrc");
    Result first = Run(upload);
    EXPECT_EQ(first.exit, 0) << first.err;
    Result replaced = Run(upload + " --overwrite --quiet");
    EXPECT_EQ(replaced.exit, 0) << replaced.err;
    // --quiet drops the lines about single components, while the summary checked next still has to
    // appear.
    EXPECT_EQ(replaced.err.find(": UID "), std::string::npos) << "quiet, yet a line per component: " << replaced.err;
    EXPECT_NE(replaced.err.find("0 created, 0 already there, " + std::to_string(expected.size()) + " replaced"),
              std::string::npos)
        << replaced.err;
    ExpectHoldsExactly(server_->report("netrc"), expected);
}

// With --user, the password of the netrc line with that login, whatever
// other lines the server's host has.
TEST_F(CalDavCli, PasswordFromNetrcForTheGivenLogin) {
    const SampleSource& s = kSamples[0];
    const std::string source = Make(s);
    const auto expected = FileExport(s, source);
    server_->makeCalendar("netrc-user", {"VEVENT", "VTODO"});
    // Bob's line comes first on purpose: taking the first entry for the host, without comparing
    // logins, would send a wrong password and fail the upload.
    std::ofstream(dir_.file(".netrc")) << "machine 127.0.0.1 login bob password not-alices\n"
                                       << "machine 127.0.0.1 login " << RadicaleServer::kUser << " password "
                                       << RadicaleServer::kPassword << "\n";
    Result r = Run("export --type classic --today 07/04/1996 " + source + " --caldav " +
                   server_->calendarUrl("netrc-user") + " --user " + RadicaleServer::kUser);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.err.find(std::to_string(expected.size()) + " created"), std::string::npos) << r.err;
    ExpectHoldsExactly(server_->report("netrc-user"), expected);
    EXPECT_EQ((r.out + r.err).find(RadicaleServer::kPassword), std::string::npos);
}

// What a server sends is never a way to show the password, nor to keep an
// upload going for ever.
TEST_F(CalDavCli, HostileServersGetNoSecretShownAndAnEnd) {
    const std::string source = Make(kSamples[0]);
    const std::string password = "h0stile-Pw";
    // "alice:h0stile-Pw" in Basic authentication.
    const std::string basic = "YWxpY2U6aDBzdGlsZS1Qdw==";
    // behaviour is handed to HostileServer as its arguments; message is a part of the error output
    // that shows the run ended for the expected reason. In the second case the sample's 14
    // components all count as failed: 5 were tried before the upload gave up, and 14 - 5 = 9 were
    // not sent.
    struct Case {
        std::vector<std::string> behaviour;
        const char* message;
    } cases[] = {
        {{"echo-authorization"}, "PUT: HTTP 403 Forbidden\n"},
        // Retry-After 0: no waits, so the four tries of each of the five
        // components run at once.
        {{"put", "503", "0"}, "14 failed (9 not sent)"},
    };
    for (const auto& c : cases) {
        HostileServer server(c.behaviour);
        Result r = Run("export --type classic --today 07/04/1996 " + source + " --caldav " + server.calendarUrl() +
                           " --user alice",
                       "OVCONV_CALDAV_PASSWORD=" + password);
        EXPECT_EQ(r.exit, 3) << c.behaviour[0] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.behaviour[0] << ": " << r.err;
        // The password is looked for in plain and in encoded form. The bare scheme name catches an
        // echoed header even if its value was changed, and the raw byte 0x9b must not get through
        // from the server's answer to the output.
        for (const std::string& secret : {password, basic, std::string("Basic "), std::string("\x9b")})
            EXPECT_EQ((r.out + r.err).find(secret), std::string::npos) << c.behaviour[0] << ": " << r.err;
    }
}

// The upload's scratch file is removed after it: no line names it.
TEST_F(CalDavCli, NamesNoFileItRemoves) {
    const std::string source = Make(kSamples[0]);
    server_->makeCalendar("no-file", {"VEVENT", "VTODO"});
    Result r = Run("export --type classic --today 07/04/1996 " + source + " --caldav " +
                       server_->calendarUrl("no-file") + " --user " + RadicaleServer::kUser,
                   Password());
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err.find("ovconv-caldav-"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("File Written"), std::string::npos) << r.err;
}

// An edited calendar uploaded with --overwrite --prune: the resources of
// its edited and removed appointments go, the rest is updated in place, and
// another calendar's resources in the same collection stay as they were.
TEST_F(CalDavCli, PruneRemovesOnlyWhatThisCalendarNoLongerHolds) {
    // Like Make, but from lines written in the test. Calling it again with the same name rebuilds
    // that source in place, which is how WORK.APP becomes the edited calendar while keeping its
    // name.
    auto make = [&](const std::string& name, const std::string& lines) {
        std::ofstream(dir_.file(name + ".txt")) << lines;
        const std::string cmd = std::string("cd '") + dir_.path().string() + "' && '" + MAKE_CLASSIC_PATH + "' " +
                                name + ".txt " + name + " >/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return name;
    };
    // From before to after, Meeting is renamed and Dentist dropped, New Year is added and Holiday
    // stays. A renamed appointment counts as a new one, so the upload creates 2 (New Year, Team
    // meeting), replaces 1 (Holiday) and removes 2 (Meeting, Dentist).
    const std::string before = "1995-01-02 10:00 Meeting\n1995-01-03 08:00 Dentist\n1995-01-04 - Holiday\n";
    const std::string after = "1995-01-01 - New Year\n1995-01-02 10:00 Team meeting\n1995-01-04 - Holiday\n";
    server_->makeCalendar("prune", {"VEVENT", "VTODO"});
    auto upload = [&](const std::string& source, const std::string& more) {
        return Run("export --type classic --today 07/04/1996 " + source + " --caldav " + server_->calendarUrl("prune") +
                       " --user " + RadicaleServer::kUser + " " + more,
                   Password());
    };
    // Fatal checks, because the counts further down hold only if both calendars arrived in full.
    ASSERT_EQ(upload(make("WORK.APP", before), "").exit, 0);
    ASSERT_EQ(upload(make("OTHER.APP", before), "").exit, 0);
    // Three appointments from each source. The lines are identical, so six resources also show
    // that equal appointments of two sources do not collide.
    ASSERT_EQ(server_->report("prune").size(), 6u);

    Result pruned = upload(make("WORK.APP", after), "--overwrite --prune");
    EXPECT_EQ(pruned.exit, 0) << pruned.err;
    EXPECT_NE(pruned.err.find("caldav: 2 created, 0 already there, 1 replaced, 0 failed, 2 removed\n"),
              std::string::npos)
        << pruned.err;
    // Only the type of kSamples[0] is used here; the source is the edited WORK.APP. OTHER.APP is
    // rebuilt from its first lines, so what is expected of it is what was uploaded before the
    // pruning.
    std::vector<Sent> expected = FileExport(kSamples[0], "WORK.APP");
    const std::vector<Sent> other = FileExport(kSamples[0], make("OTHER.APP", before));
    expected.insert(expected.end(), other.begin(), other.end());
    ExpectHoldsExactly(server_->report("prune"), expected);

    // Again: nothing left to remove.
    Result again = upload("WORK.APP", "--prune");
    EXPECT_EQ(again.exit, 0) << again.err;
    EXPECT_NE(again.err.find(", 0 removed\n"), std::string::npos) << again.err;
    EXPECT_EQ(server_->report("prune").size(), 6u);
}

// Several sources go into one collection, each as its own file export,
// and none takes another's resources: their UIDs carry their names.
TEST_F(CalDavCli, SeveralSourcesShareOneCollection) {
    std::vector<Sent> expected;
    std::string sources;
    for (const auto& s : kSamples) {
        const std::string source = Make(s);
        const auto one = FileExport(s, source);
        expected.insert(expected.end(), one.begin(), one.end());
        sources += " " + source;
    }
    server_->makeCalendar("together", {"VEVENT", "VTODO"});
    // No --type is given: the sources differ in format, so one type could not fit them all and
    // each has to be recognised by itself.
    Result r = Run("export --today 07/04/1996" + sources + " --caldav " + server_->calendarUrl("together") +
                       " --user " + RadicaleServer::kUser,
                   Password());
    EXPECT_EQ(r.exit, 0) << r.err;
    for (const auto& s : kSamples) EXPECT_NE(r.out.find(s.file), std::string::npos) << r.out;
    ExpectHoldsExactly(server_->report("together"), expected);
}

// Exit status 2 stands for choices refused before any upload, 3 for an upload that failed at the
// server. Each case adds its arguments to the same valid export, so the added part alone causes
// the failure.
TEST_F(CalDavCli, FailuresSendNothing) {
    const std::string source = Make(kSamples[0]);
    server_->makeCalendar("untouched", {"VEVENT", "VTODO"});
    const std::string good = server_->calendarUrl("untouched");
    const std::string base = "export --type classic --today 07/04/1996 " + source + " ";
    struct Case {
        const char* what;
        std::string args, env;
        int exit;
        const char* message;
    } cases[] = {
        {"wrong password", "--caldav " + good + " --user alice", "OVCONV_CALDAV_PASSWORD=wrong", 3,
         "401 Unauthorized; nothing sent"},
        {"not a calendar", "--caldav " + server_->principalUrl() + " --user alice", Password(), 3,
         "is not a calendar collection; nothing sent"},
        {"password in the URL", "--caldav http://alice:pw@127.0.0.1:1/alice/untouched/", "", 2,
         "must not hold a user name or password"},
        {"password without login", "--caldav " + good, Password(), 2, "--user NAME"},
        {"login without password", "--caldav " + good + " --user alice", "", 2,
         "no password for --user alice on 127.0.0.1: set OVCONV_CALDAV_PASSWORD, or give it in ~/.netrc"},
        {"password beside the login", "--caldav " + good + " --user alice:s3cr3t-x", Password(), 2,
         "--user takes the login alone, without ':'"},
        {"no password at all", "--caldav " + good, "", 3,
         "401 Unauthorized; nothing sent; no password was sent: set OVCONV_CALDAV_PASSWORD (with --user NAME) or "
         "give the server's login in ~/.netrc"},
        {"no such collection", "--caldav " + server_->calendarUrl("nowhere") + " --user alice", Password(), 3,
         "404 Not Found; nothing sent; the calendar collection must exist first"},
        {"login without upload", "--user alice", Password(), 2, "--user goes with --caldav"},
        {"time-out not a number", "--caldav " + good + " --user alice --timeout 5s", Password(), 2, "--timeout"},
        {"too many connections", "--caldav " + good + " --user alice --jobs 9", Password(), 2,
         "--jobs needs a number of connections from 1 to 8"},
        {"a target too", "--caldav " + good + " --user alice out.ics", Password(), 2, "TARGET"},
    };
    for (const auto& c : cases) {
        Result r = Run(base + c.args, c.env);
        EXPECT_EQ(r.exit, c.exit) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        // The text occurs in one case, where a password is typed after the login; the message may
        // explain the mistake but not repeat it. Checking it in every case costs nothing.
        EXPECT_EQ(r.err.find("s3cr3t-x"), std::string::npos) << c.what << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir_.file("out.ics"))) << c.what;
    }
    // One look after the loop is enough, as a component sent by any case aimed at this calendar
    // would still be there.
    EXPECT_TRUE(server_->report("untouched").empty());
}

}  // namespace
}  // namespace ovw::test
