// A run stopped by a signal: the files it created and did not finish go,
// nothing else does, and the process ends by that signal.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/files.h"
#include "common/signal_cleanup.h"
#include "tests/support/temp_dir.h"

namespace ovw {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const test::TempDir& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    return names;
}

// What a child's `prepare` creates lives on while the child waits.
template <class T, class... Args>
void Keep(Args&&... args) {
    static std::vector<std::unique_ptr<T>> kept;
    kept.push_back(std::make_unique<T>(std::forward<Args>(args)...));
}

// Runs `prepare` in a child that has the cleanup installed, lets the test
// change the folder once the child is ready, then stops the child with
// `signal`; returns how the child ended.
int StopChild(int signal, const std::function<void()>& prepare, const std::function<void()>& meanwhile) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        InstallSignalCleanup();
        prepare();
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
        for (;;) ::pause();
    }
    char byte = 0;
    ::close(ready[1]);
    const bool isReady = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (isReady) meanwhile();
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

TEST(SignalCleanupTest, StagedAndScratchFilesGoAndTheSignalEndsTheProcess) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        test::TempDir dir;
        std::ofstream(dir.file("OLD.OVW")) << "the calendar as it was";
        const int status = StopChild(
            signal,
            [&] {
                Keep<StagedFile>(dir.file("OLD.OVW"), ExistingFile::Replace);
                Keep<StagedFile>(dir.file("NEW.OVW"), ExistingFile::Keep);
                Keep<ScratchFile>(dir.file("NEW.~OV"));
            },
            [&] { EXPECT_EQ(Names(dir).size(), 4u); });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(Names(dir), (std::set<std::string> {"OLD.OVW"}));
    }
}

// A name the run registered but that another program has taken since holds
// that program's file: it stays.
TEST(SignalCleanupTest, AFileAnotherProgramPutAtTheNameStays) {
    test::TempDir dir;
    const std::string scratch = dir.file("WORK.~OV");
    const int status = StopChild(
        SIGTERM, [&] { Keep<ScratchFile>(scratch); },
        [&] {
            fs::remove(scratch);
            std::ofstream(scratch) << "someone else's";
        });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Names(dir), (std::set<std::string> {"WORK.~OV"}));
}

// A folder goes after the file in it, whatever the order they were
// registered in.
TEST(SignalCleanupTest, AFolderGoesAfterItsFile) {
    test::TempDir dir;
    const std::string folder = dir.file("upload");
    const int status = StopChild(
        SIGINT,
        [&] {
            fs::create_directory(folder);
            std::ofstream(folder + "/export.ics") << "BEGIN:VCALENDAR";
            Keep<RemoveOnSignal>(folder, RemoveOnSignal::Kind::Folder);
            Keep<RemoveOnSignal>(folder + "/export.ics", RemoveOnSignal::Kind::File);
        },
        [] {});
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(Names(dir).empty());
}

}  // namespace
}  // namespace ovw
