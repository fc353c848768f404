// ovconv-gui: the windowed conversion program.
//   ovconv-gui [--today DATE] [FILE] | --help | --version
// --today fixes the date the program takes as today; FILE, as a file manager
// passes it, becomes the source and its content chooses the conversion type.
// Hidden options for the documentation and the tests: --screenshot FILE saves
// the first window shown as a PNG file and ends; --picker first enters the
// start date field, so that the picture shows the calendar panel.

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/signal_cleanup.h"
#include "common/standard_streams.h"
#include "converter/frontend/options.h"
#include "converter/support/clock.h"
#include "converter/ui/window/messages.h"
#include "converter/ui/window/single_instance.h"
#include "converter/ui/window/tmain.h"

namespace {

using namespace ovw;

constexpr std::string_view kProgram = "ovconv-gui";

constexpr int kExitOtherCopy = 1;
constexpr int kExitScreenshotFailed = 3;

const OptionSpec kGuiOptions[] = {
    kTodayOption, {"screenshot", 0, "FILE", ""}, {"picker", 0, "", ""}, kHelpOption, kVersionOption,
};

constexpr std::string_view kHelpHead =
    "Usage: ovconv-gui [OPTION]... [FILE]\n"
    "\n"
    "Opens the window that converts a DOS calendar of the organiser into the\n"
    "Windows edition's calendar file. One copy runs at a time for each user.\n"
    "FILE becomes the source, and its content chooses the conversion type.\n";
constexpr std::string_view kHelpTail = "\nDATE is MM/DD/YYYY or YYYY-MM-DD.\n";

struct Options {
    std::optional<CivilDate> today;
    QString screenshot;
    bool picker = false;
    std::optional<QString> source;
};

// Read before any window exists, so that --help, --version and usage errors
// need no display. Returns the exit status when the program ends here.
std::optional<int> ParseGuiOptions(int argc, char** argv, Options& options) {
    ParsedOptions parsed;
    auto error = ParseOptions(kGuiOptions, std::vector<std::string>(argv + 1, argv + argc), parsed);
    if (!error && parsed.operands.size() > 1) error = UsageError {"unexpected argument '" + parsed.operands[1] + "'"};
    if (!error) error = ReadTodayOption(parsed, options.today);
    if (error) return ReportUsageError(kProgram, *error);
    if (parsed.has(kHelpOption.longName)) {
        std::printf("%s%s%s", std::string(kHelpHead).c_str(), OptionsHelp(kGuiOptions).c_str(),
                    std::string(kHelpTail).c_str());
        return 0;
    }
    if (parsed.has(kVersionOption.longName)) {
        PrintVersion(kProgram);
        return 0;
    }
    if (auto file = parsed.value("screenshot")) options.screenshot = QString::fromStdString(*file);
    options.picker = parsed.has("picker");
    // The name as the system spells it, as the file dialog would give it.
    if (!parsed.operands.empty()) options.source = QFile::decodeName(QByteArray::fromStdString(parsed.operands[0]));
    return std::nullopt;
}

// Saves what the window shows once it has been laid out and painted, then
// ends the program with the given status.
void GrabWhenShown(QApplication& app, QWidget& window, const QString& file, int status) {
    QTimer::singleShot(300, &window, [&app, &window, file, status] {
        bool saved = window.grab().save(file, "PNG");
        if (!saved) std::fprintf(stderr, "ovconv-gui: cannot write %s\n", qPrintable(file));
        app.exit(saved ? status : kExitScreenshotFailed);
    });
}

int OtherCopyRunning(QApplication& app, const Options& options) {
    std::fprintf(stderr, "ovconv-gui:%s\n", kAlreadyRunning);
    if (options.screenshot.isEmpty()) {
        ShowMessage(nullptr, QMessageBox::Information, kAlreadyRunning);
        return kExitOtherCopy;
    }
    QMessageBox box(QMessageBox::Information, MessageCaption(QMessageBox::Information), kAlreadyRunning,
                    QMessageBox::Ok);
    box.show();
    GrabWhenShown(app, box, options.screenshot, kExitOtherCopy);
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    GuardStandardStreams();
    InstallSignalCleanup();
    Options options;
    if (auto status = ParseGuiOptions(argc, argv, options)) return *status;
    if (options.today) SetFixedToday(*options.today);
    QApplication app(argc, argv);
    app.setApplicationName("ovconv-gui");

    // Before any window: a second copy only says so and ends.
    InstanceCheck instance = AcquireInstanceLock(InstanceLockPath());
    if (instance.otherCopyRunning) return OtherCopyRunning(app, options);

    TMain Main;
    if (options.source) Main.TakeSourceFile(*options.source);
    QObject::connect(&Main, &TMain::exitRequested, &app, [&app] { app.exit(0); });
    Main.show();
    if (options.picker) {
        Main.activateWindow();
        Main.fld_StartDate->setFocus(Qt::OtherFocusReason);
    }
    if (!options.screenshot.isEmpty()) GrabWhenShown(app, Main, options.screenshot, 0);
    return app.exec();
}
