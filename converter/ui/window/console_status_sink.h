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
    // that window's controls where the screen has room (StatusWindowPlace).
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
    // Whether the next output starts a line of its own: nothing has been
    // written since the last line end (or nothing at all).
    bool atLineStart() const;
    bool waiting() const { return waitLoop_ != nullptr; }

private:
    TextConsole* ensureWindow();

    QString title_;
    QPointer<TextConsole> window_;
    QPointer<QWidget> anchor_;
    QEventLoop* waitLoop_ = nullptr;
    bool ended_ = false;
};

// Where the status window goes beside the main window's frame `anchor`, and
// how large it is, on the screen's free area. Its own size, no larger than
// the screen: to the right of the anchor when the screen has room there,
// else to its left, else below it, moved up or aside only as far as it
// must to stay on the screen. When no side has room for the whole window,
// it is narrowed to the wider room on the right or left (its lines wrap),
// or else cut short to the room below (it scrolls), as long as that keeps
// at least half of it; failing that it stands to the right as far as the
// screen allows, over part of the anchor.
QRect StatusWindowPlace(const QRect& anchor, const QSize& size, const QRect& screen);

// Where the main window's frame goes so that it and a status window of the
// given size fit on the screen together: the two centred as a pair, side by
// side when the screen is wide enough, else the main window above the
// other, their left edges in line; on a screen too small for either, the
// main window at the left edge, in the middle of its height, which leaves
// the status window the most room on its right. StatusWindowPlace then puts
// the status window where this left room for it.
QPoint MainWindowPlace(const QSize& main, const QSize& status, const QRect& screen);

}  // namespace ovw
