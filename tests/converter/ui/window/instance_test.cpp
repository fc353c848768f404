// ovconv-gui as a program: one copy at a time for each user, and its window
// as a picture.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "converter/ui/window/single_instance.h"
#include "tests/support/temp_dir.h"

namespace {

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A lock file of our own keeps these copies apart from every other
        // copy on this machine, tests running beside them included.
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("OVW_INSTANCE_LOCK", LockPath());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    }
    QString LockPath() const { return QString::fromStdString(dir.file("instance.lock")); }
    void Start(QProcess& process, const QStringList& args) {
        process.setProcessEnvironment(environment);
        process.start(OVCONV_GUI_PROGRAM, args);
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    // Runs a copy to its end and returns its exit status.
    int Run(const QStringList& args, QByteArray* errors = nullptr) {
        QProcess process;
        Start(process, args);
        EXPECT_TRUE(process.waitForFinished(60000));
        if (errors) *errors = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    // True once the lock file names the process as its holder.
    bool WaitForLockHolder(const QProcess& holder) {
        QFile lock(LockPath());
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            if (lock.open(QIODevice::ReadOnly)) {
                bool holds = lock.readAll().trimmed() == QByteArray::number(holder.processId());
                lock.close();
                if (holds) return true;
            }
            QTest::qWait(20);
        }
        return false;
    }
    QString Picture(const char* name) const { return QString::fromStdString(dir.file(name)); }

    ovw::test::TempDir dir;
    QProcessEnvironment environment;
};

TEST_F(ProgramTest, ASecondCopySaysSoAndEndsAndACrashedCopyBlocksNothing) {
    QProcess first;
    Start(first, {"--today", "07/04/1995"});
    ASSERT_TRUE(WaitForLockHolder(first));

    QByteArray errors;
    EXPECT_EQ(Run({"--screenshot", Picture("second.png")}, &errors), 1);
    EXPECT_TRUE(errors.contains(" You Already Have a Copy of the OVW Conversion Program Running!")) << errors.data();
    QImage box(Picture("second.png"));
    EXPECT_FALSE(box.isNull());
    EXPECT_NE(box.size(), QSize(541, 461)) << "the message box, not the main window";

    // A copy that dies without cleaning up releases the lock with it.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(Run({"--today", "07/04/1995", "--screenshot", Picture("third.png")}), 0);
    EXPECT_EQ(QImage(Picture("third.png")).size(), QSize(541, 461));
}

TEST_F(ProgramTest, BadArgumentsAreUsageErrors) {
    for (const QStringList& args :
         {QStringList {"--today"}, QStringList {"--today", "13/01/1995"}, QStringList {"--today", "7/4/95"},
          QStringList {"--frobnicate"}, QStringList {"one.APP", "two.APP"}})
        EXPECT_EQ(Run(args), 2) << args.join(' ').toStdString();
    // A year the to-do file cannot hold is refused as on the command line.
    QByteArray errors;
    EXPECT_EQ(Run({"--today", "07/04/0095"}, &errors), 2);
    EXPECT_EQ(errors.toStdString(),
              "ovconv-gui: --today must lie in the years 1900 to 2078\n"
              "Try 'ovconv-gui --help'.\n");
}

// Help and version come before any window, so they work where no display
// can be reached; the platform named here would fail if one were opened.
TEST_F(ProgramTest, HelpAndVersionNeedNoDisplay) {
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    struct Case {
        QStringList args;
        const char* begins;
    };
    const Case cases[] = {
        {{"--help"}, "Usage: ovconv-gui [OPTION]... [FILE]\n"},
        {{"-h"}, "Usage: ovconv-gui [OPTION]... [FILE]\n"},
        {{"--version"}, "ovconv-gui 1.00\n"},
        {{"-V", "--today", "07/04/1995"}, "ovconv-gui 1.00\n"},
    };
    for (const Case& c : cases) {
        QProcess process;
        Start(process, c.args);
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitCode(), 0) << c.args.join(' ').toStdString();
        EXPECT_TRUE(process.readAllStandardOutput().startsWith(c.begins)) << c.args.join(' ').toStdString();
    }
}

// The lock file is the user's own: whoever creates it keeps it to
// themselves, and only a plain file of the user's own is used. A path that
// cannot be used lets the program start.
TEST(InstanceLockTest, OnlyAPlainFileOfTheUsersOwnHoldsTheLock) {
    namespace fs = std::filesystem;
    ovw::test::TempDir dir;
    struct Case {
        const char* what;
        std::string path;
        std::optional<fs::perms> existing;  // a file there before, with these rights
        bool locked;
        fs::perms after;
    };
    fs::create_symlink(dir / "elsewhere", dir / "link.lock");
    ASSERT_EQ(::mkfifo(dir.file("fifo.lock").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.lock");
    const Case cases[] = {
        {"missing file", dir.file("new.lock"), std::nullopt, true, fs::perms(0600)},
        {"existing file", dir.file("old.lock"), fs::perms(0640), true, fs::perms(0640)},
        {"planted link", dir.file("link.lock"), std::nullopt, false, fs::perms::none},
        {"planted FIFO", dir.file("fifo.lock"), std::nullopt, false, fs::perms::none},
        {"a folder", dir.file("folder.lock"), std::nullopt, false, fs::perms::none},
        {"no such folder", dir.file("none/x.lock"), std::nullopt, false, fs::perms::none},
    };
    // A lax umask must not open a new lock file to other users.
    mode_t oldMask = ::umask(0);
    for (const Case& c : cases) {
        if (c.existing) {
            std::ofstream(c.path).put('x');
            fs::permissions(c.path, *c.existing);
        }
        ovw::InstanceCheck first = ovw::AcquireInstanceLock(c.path);
        EXPECT_FALSE(first.otherCopyRunning) << c.what;
        EXPECT_EQ(first.lock != nullptr, c.locked) << c.what;
        if (!c.locked) continue;
        EXPECT_EQ(fs::status(c.path).permissions(), c.after) << c.what;
        // Another copy finds the lock taken, and takes it once it is free.
        EXPECT_TRUE(ovw::AcquireInstanceLock(c.path).otherCopyRunning) << c.what;
        first.lock.reset();
        EXPECT_NE(ovw::AcquireInstanceLock(c.path).lock, nullptr) << c.what;
    }
    ::umask(oldMask);
    EXPECT_FALSE(fs::exists(dir / "elsewhere")) << "the planted link was followed";

    // A file another user put there first is not used: that user could
    // otherwise hold the lock. Only root can make such a file here.
    if (::geteuid() == 0) {
        const std::string planted = dir.file("planted.lock");
        std::ofstream(planted).put('x');
        ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
        fs::permissions(planted, fs::perms(0666));
        ovw::InstanceCheck check = ovw::AcquireInstanceLock(planted);
        EXPECT_FALSE(check.otherCopyRunning);
        EXPECT_EQ(check.lock, nullptr);
    }
}

// Sets an environment variable for one scope and puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (saved_) ::setenv(name_, saved_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(InstanceLockTest, TheLockLivesInTheUsersRuntimeFolder) {
    const std::string own = "/tmp/ovconv-gui-" + std::to_string(::getuid()) + ".lock";
    struct Case {
        const char* what;
        const char* named;    // OVW_INSTANCE_LOCK
        const char* runtime;  // XDG_RUNTIME_DIR
        std::string path;
    };
    const Case cases[] = {
        {"the runtime folder", nullptr, "/run/user/1234", "/run/user/1234/ovconv-gui.lock"},
        {"no runtime folder", nullptr, nullptr, own},
        {"an empty runtime folder", nullptr, "", own},
        {"a relative runtime folder", nullptr, "run", own},
        {"a lock named", "/somewhere/test.lock", "/run/user/1234", "/somewhere/test.lock"},
    };
    for (const Case& c : cases) {
        ScopedVariable named("OVW_INSTANCE_LOCK", c.named);
        ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(ovw::InstanceLockPath(), c.path) << c.what;
    }
}

}  // namespace
