#pragma once
// The status window of the windowed program: a StatusSink on a TextConsole.
// The window is created, with the title set last, by the first output and
// then collects the lines of every run below the earlier ones.

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <exception>
#include <string_view>

#include "common/status.h"
#include "platform/console/text_console.h"

class QEventLoop;

namespace ovw {

// A wait for Enter ended because the program is ending: the run stops there.
// The readers and the writer clean up what they began as the exception passes
// through them, and the front end catches it and writes nothing more.
class RunAbandoned : public std::exception {
public:
    const char* what() const noexcept override { return "the conversion run was abandoned"; }
};

class ConsoleStatusSink : public StatusSink {
public:
    ConsoleStatusSink() = default;
    ~ConsoleStatusSink() override;
    ConsoleStatusSink(const ConsoleStatusSink&) = delete;
    ConsoleStatusSink& operator=(const ConsoleStatusSink&) = delete;

    // The title of the window; an open window takes it at once.
    void setTitle(std::string_view title);
    // The window the status window opens beside, so that it covers none of
    // that window's controls.
    void placeBeside(QWidget* anchor) { anchor_ = anchor; }

    void write(std::string_view text) override;
    void endLine() override;
    // Runs the event loop until Enter is pressed in the window, so that every
    // window keeps repainting and responding meanwhile. Throws RunAbandoned
    // when the program is ending, or ends while it waits: nothing of the run
    // may happen after the user chose to leave.
    void waitForEnter() override;

    // The program ends through Exit: the window goes, and later output does
    // not open it again.
    void destroyWindow();
    // The program ends some other way: an open window stays with the title
    // "(Inactive %s)" until the user closes it.
    void programEnding();

    // The window, or none before the first output and after destroyWindow.
    TextConsole* window() const { return window_.data(); }
    bool waiting() const { return waitLoop_ != nullptr; }

private:
    TextConsole* ensureWindow();

    QString title_;
    QPointer<TextConsole> window_;
    QPointer<QWidget> anchor_;
    QEventLoop* waitLoop_ = nullptr;
    bool ended_ = false;
};

// Where a window of the given size goes beside the anchor's frame: to its
// right when the screen has room there, else to its left, else below it;
// when no side has room, to the right as far as the screen allows.
QPoint BesidePosition(const QRect& anchor, const QSize& size, const QRect& screen);

}  // namespace ovw
