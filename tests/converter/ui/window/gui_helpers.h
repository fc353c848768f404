#pragma once
// Driving the main window in tests: a fresh window on a fixed "today", and
// answers for the modal dialogs it opens.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "converter/support/clock.h"
#include "converter/ui/window/bevel_panel.h"
#include "converter/ui/window/tmain.h"
#include "tests/support/temp_dir.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace ovw::test {

// Polls until `ready` holds, then runs `act` once; gives up after half a
// minute (a loaded machine is slow) so that a dialog that never comes fails
// the test instead of hanging it. `done` tells afterwards whether `act` ran.
inline std::shared_ptr<bool> WhenReady(std::function<bool()> ready, std::function<void()> act) {
    auto done = std::make_shared<bool>(false);
    auto* timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, done, ready, act] {
        if (ready()) {
            timer->stop();
            timer->deleteLater();
            *done = true;
            act();
        } else if (clock->elapsed() > 30000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "the awaited dialog or state never came";
        }
    });
    timer->start();
    return done;
}

// Answers the next modal dialog of type Dialog with `answer`.
template <class Dialog>
std::shared_ptr<bool> AnswerNext(std::function<void(Dialog&)> answer) {
    return WhenReady([] { return qobject_cast<Dialog*>(QApplication::activeModalWidget()) != nullptr; },
                     [answer] { answer(*qobject_cast<Dialog*>(QApplication::activeModalWidget())); });
}

// Types a name into Qt's own file dialog and confirms it, as a user does.
inline void ChooseFile(QFileDialog& dialog, const QString& path) {
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(path);
    QMetaObject::invokeMethod(&dialog, "accept");
}

// What a message box showed before the test answered it.
struct SeenMessage {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

inline std::shared_ptr<std::optional<SeenMessage>> AnswerMessage(QMessageBox::StandardButton answer) {
    auto seen = std::make_shared<std::optional<SeenMessage>>();
    AnswerNext<QMessageBox>([seen, answer](QMessageBox& box) {
        *seen = SeenMessage {box.windowTitle(), box.text(), box.icon(), box.standardButtons()};
        box.button(answer)->click();
    });
    return seen;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { Open({1995, 7, 4}); }
    void TearDown() override {
        window.reset();
        ClearFixedToday();
    }
    // A fresh window whose "today" is the given date.
    void Open(CivilDate today) {
        window.reset();
        SetFixedToday(today);
        window = std::make_unique<TMain>();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Moves the focus as the keyboard would, so that enter handlers run.
    void Enter(QWidget* control) {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        control->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }
    // The focus lands once the window is active again after a dialog.
    bool FocusLandsOn(QWidget* control) {
        return QTest::qWaitFor([control] { return QApplication::focusWidget() == control; }, 20000);
    }
    std::string File(const std::string& name) const { return dir.file(name); }

    TempDir dir;
    std::unique_ptr<TMain> window;
};

}  // namespace ovw::test
