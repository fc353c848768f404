// Where ovconv-gui's two windows open on a real X server (Xvfb) of a given
// size, driven by xdotool: both wholly on the screen, and apart.
#include <gtest/gtest.h>

#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "converter/ui/window/tmain.h"
#include "tests/support/temp_dir.h"
#include "tools/samplegen/classic_file.h"

namespace ovw {
namespace {

const QString kMainTitle = "^Orvella DOS to Orvella Windows Calendar Conversion Utility$";
const QString kStatusWindowTitle = "^Orvella DOS to Orvella Windows Calendar Conversion Status$";

// A program this test started, ended with the test however it ends.
class Child {
public:
    Child(const QString& program, const QStringList& args, const QProcessEnvironment& environment) {
        process_.setProcessEnvironment(environment);
        process_.start(program, args);
    }
    ~Child() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    QProcess& process() { return process_; }

private:
    QProcess process_;
};

class PlacementOnXTest : public ::testing::Test {
protected:
    // Starts an X server with one screen of the given size.
    void StartServer(QSize screen) {
        const QString size = QString("%1x%2x24").arg(screen.width()).arg(screen.height());
        server_ = std::make_unique<Child>(XVFB_PROGRAM,
                                          QStringList {"-displayfd", "1", "-screen", "0", size, "-nolisten", "tcp"},
                                          QProcessEnvironment::systemEnvironment());
        QProcess& x = server_->process();
        while (!x.canReadLine() && x.waitForReadyRead(30000)) {}
        display_ = ":" + QString::fromUtf8(x.readLine()).trimmed();
        ASSERT_NE(display_, ":") << "Xvfb did not start";
    }
    QProcessEnvironment Environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display_);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("OVW_INSTANCE_LOCK", QString::fromStdString(dir_.file("instance.lock")));
        return environment;
    }
    // Runs xdotool to its end (half a minute at most: a window that never
    // comes fails the test) and returns what it printed.
    QString Xdotool(const QStringList& args) {
        Child tool(XDOTOOL_PROGRAM, args, Environment());
        EXPECT_TRUE(tool.process().waitForFinished(30000)) << args.join(' ').toStdString();
        EXPECT_EQ(tool.process().exitCode(), 0) << args.join(' ').toStdString();
        return QString::fromUtf8(tool.process().readAllStandardOutput()).trimmed();
    }
    // The id of the visible window with the title, once it is there.
    QString WindowWithTitle(const QString& title) {
        return Xdotool({"search", "--sync", "--onlyvisible", "--name", title}).section('\n', 0, 0);
    }
    QRect Geometry(const QString& window) {
        const QString shell = Xdotool({"getwindowgeometry", "--shell", window});
        auto value = [&](const char* name) {
            QRegularExpressionMatch m =
                QRegularExpression(QString("^%1=(-?\\d+)$").arg(name), QRegularExpression::MultilineOption)
                    .match(shell);
            EXPECT_TRUE(m.hasMatch()) << name << " in " << shell.toStdString();
            return m.captured(1).toInt();
        };
        return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
    }
    std::string MakeSource() {
        std::istringstream in("1995-03-10 10:00 Dentist\n1995-06-01 -     Summer fair\n");
        auto bytes = samples::EncodeClassicFile(samples::ParseClassicDescription(in));
        const std::string path = dir_.file("CAL.APP");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    test::TempDir dir_;
    std::unique_ptr<Child> server_;
    QString display_;
};

// The main window opens where the status window, at the first Convert, has
// room beside it: at 1280x900 they stand side by side; at 1024x768 the
// status window is narrowed to the room left, and its lines wrap.
TEST_F(PlacementOnXTest, BothWindowsAreWhollyOnTheScreenAndApart) {
    const std::string source = MakeSource();
    // The form places Convert at the same spot on every display.
    const QPoint convert = [] {
        TMain form;
        return form.pb_Convert->geometry().center();
    }();
    for (QSize size : {QSize(1280, 900), QSize(1024, 768)}) {
        const std::string what = std::to_string(size.width()) + "x" + std::to_string(size.height());
        StartServer(size);
        if (HasFatalFailure()) return;
        std::filesystem::remove(dir_.file("CALEVEN.OVW"));
        Child program(OVCONV_GUI_PROGRAM, {"--today", "07/04/1995", QString::fromStdString(source)}, Environment());
        const QString main = WindowWithTitle(kMainTitle);
        ASSERT_FALSE(main.isEmpty()) << what;
        Xdotool({"mousemove", "--window", main, "--sync", QString::number(convert.x()), QString::number(convert.y()),
                 "click", "1"});
        const QString status = WindowWithTitle(kStatusWindowTitle);
        ASSERT_FALSE(status.isEmpty()) << what;

        const QRect screen(QPoint(0, 0), size);
        const QRect mainPlace = Geometry(main);
        const QRect statusPlace = Geometry(status);
        EXPECT_TRUE(screen.contains(mainPlace)) << what;
        EXPECT_TRUE(screen.contains(statusPlace)) << what;
        EXPECT_FALSE(mainPlace.intersects(statusPlace)) << what;
        EXPECT_EQ(mainPlace.size(), QSize(541, 461)) << what;

        // Enter ends the run's wait in the status window, and Esc in the
        // main window ends the program.
        Xdotool({"windowfocus", "--sync", status, "key", "Return"});
        Xdotool({"windowfocus", "--sync", main, "key", "Escape"});
        ASSERT_TRUE(program.process().waitForFinished(30000)) << what;
        EXPECT_EQ(program.process().exitCode(), 0) << what;
        EXPECT_TRUE(std::filesystem::exists(dir_.file("CALEVEN.OVW"))) << what;
        server_.reset();
    }
}

}  // namespace
}  // namespace ovw
