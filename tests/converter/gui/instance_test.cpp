// ovconv-gui as a program: one copy at a time, and its window as a picture.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace {

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A runtime directory of our own keeps the lock away from every
        // other copy on this machine.
        ::chmod(dir.path().c_str(), 0700);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.path().string()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    }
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
        QFile lock(QString::fromStdString(dir.path().string()) + QString("/ovconv-gui-%1.lock").arg(::getuid()));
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
    EXPECT_NE(box.size(), QSize(541, 413)) << "the message box, not the main window";

    // A copy that dies without cleaning up releases the lock with it.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(Run({"--today", "07/04/1995", "--screenshot", Picture("third.png")}), 0);
    EXPECT_EQ(QImage(Picture("third.png")).size(), QSize(541, 413));
}

TEST_F(ProgramTest, BadArgumentsAreUsageErrors) {
    for (const QStringList& args : {QStringList {"--today"}, QStringList {"--today", "13/01/1995"},
                                    QStringList {"--today", "7/4/95"}, QStringList {"--frobnicate"}})
        EXPECT_EQ(Run(args), 2) << args.join(' ').toStdString();
}

}  // namespace
