// ovconv-gui: the windowed conversion program.
//   ovconv-gui [--today MM/DD/YYYY]
// --today fixes the date the program takes as today. Hidden options for the
// documentation and the tests: --screenshot FILE saves the first window shown
// as a PNG file and ends; --picker first enters the start date field, so that
// the picture shows the calendar panel.

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <optional>

#include "converter/appt/dates.h"
#include "converter/support/clock.h"
#include "converter/ui/window/messages.h"
#include "converter/ui/window/single_instance.h"
#include "converter/ui/window/tmain.h"

namespace {

using namespace ovw;

constexpr int kExitOtherCopy = 1;
constexpr int kExitUsage = 2;
constexpr int kExitScreenshotFailed = 3;

struct Options {
    std::optional<CivilDate> today;
    QString screenshot;
    bool picker = false;
};

int Usage(const QString& problem) {
    std::fprintf(stderr, "ovconv-gui: %s\n\nUsage: ovconv-gui [--today MM/DD/YYYY]\n", qPrintable(problem));
    return kExitUsage;
}

// Returns the exit status on a usage error.
std::optional<int> ParseOptions(QStringList args, Options& options) {
    args.removeFirst();
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        bool hasValue = i + 1 < args.size();
        if (a == "--today") {
            if (!hasValue) return Usage("--today needs a date MM/DD/YYYY");
            std::string text = args[++i].toStdString();
            PictureDate d = PictureToDMY("mm/dd/yyyy", text);
            if (text.size() != 10 || !d.valid) return Usage("--today needs a date MM/DD/YYYY");
            options.today = CivilDate {d.date.year, d.date.month, d.date.day};
        } else if (a == "--screenshot") {
            if (!hasValue) return Usage("--screenshot needs a file name");
            options.screenshot = args[++i];
        } else if (a == "--picker") {
            options.picker = true;
        } else {
            return Usage("unknown argument '" + a + "'");
        }
    }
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
    QApplication app(argc, argv);
    app.setApplicationName("ovconv-gui");
    Options options;
    if (auto status = ParseOptions(app.arguments(), options)) return *status;
    if (options.today) SetFixedToday(*options.today);

    // Before any window: a second copy only says so and ends.
    InstanceCheck instance = AcquireInstanceLock(InstanceLockPath());
    if (instance.otherCopyRunning) return OtherCopyRunning(app, options);

    TMain Main;
    QObject::connect(&Main, &TMain::exitRequested, &app, [&app] { app.exit(0); });
    Main.show();
    if (options.picker) {
        Main.activateWindow();
        Main.fld_StartDate->setFocus(Qt::OtherFocusReason);
    }
    if (!options.screenshot.isEmpty()) GrabWhenShown(app, Main, options.screenshot, 0);
    return app.exec();
}
