#include "converter/ui/window/console_status_sink.h"

#include <QEventLoop>
#include <QScreen>
#include <QStringDecoder>
#include <algorithm>

namespace ovw {
namespace {

// Status lines carry file names of this system, which are UTF-8, and the
// bytes of DOS texts, which are not: a text that is not valid UTF-8 is shown
// as Latin-1, one character for each byte, which never fails.
QString ConsoleText(std::string_view text) {
    QByteArrayView bytes(text.data(), static_cast<qsizetype>(text.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(bytes);
    if (!utf8.hasError()) return decoded;
    return QString::fromLatin1(bytes);
}

}  // namespace

ConsoleStatusSink::~ConsoleStatusSink() { delete window_.data(); }

void ConsoleStatusSink::setTitle(std::string_view title) {
    title_ = ConsoleText(title);
    if (window_ && !window_->inactive()) window_->setWindowTitle(title_);
}

TextConsole* ConsoleStatusSink::ensureWindow() {
    // Once the program is ending, output no longer opens a window.
    if (!window_) {
        if (ended_) return nullptr;
        window_ = new TextConsole(title_);
        if (anchor_ && anchor_->screen())
            window_->move(
                BesidePosition(anchor_->frameGeometry(), window_->size(), anchor_->screen()->availableGeometry()));
    }
    // A window the user closed comes back, with its text, at the next output.
    if (window_->isHidden()) {
        if (ended_) return nullptr;
        window_->show();
    }
    return window_.data();
}

void ConsoleStatusSink::write(std::string_view text) {
    if (TextConsole* w = ensureWindow()) w->writeText(ConsoleText(text));
}

void ConsoleStatusSink::endLine() {
    if (TextConsole* w = ensureWindow()) w->newLine();
}

void ConsoleStatusSink::waitForEnter() {
    if (ended_) throw RunAbandoned();
    if (waitLoop_) return;
    TextConsole* w = ensureWindow();
    if (!w) return;
    w->raise();
    w->activateWindow();
    w->setFocus(Qt::OtherFocusReason);

    QEventLoop loop;
    QObject::connect(w, &TextConsole::lineEntered, &loop, &QEventLoop::quit);
    QObject::connect(w, &TextConsole::inputEnded, &loop, &QEventLoop::quit);
    QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
    w->beginLine();
    waitLoop_ = &loop;
    // beginLine may already have ended the input (an inactive window).
    if (w->readingLine()) loop.exec();
    waitLoop_ = nullptr;
    if (ended_) throw RunAbandoned();
}

void ConsoleStatusSink::destroyWindow() {
    ended_ = true;
    if (waitLoop_) waitLoop_->quit();
    if (window_) {
        window_->hide();
        // Later: the window may be the one whose event is being handled.
        window_->deleteLater();
        window_.clear();
    }
}

void ConsoleStatusSink::programEnding() {
    ended_ = true;
    if (window_ && window_->isVisible()) {
        window_->setInactive();
    } else if (window_) {
        window_->deleteLater();
        window_.clear();
    }
    if (waitLoop_) waitLoop_->quit();
}

QPoint BesidePosition(const QRect& anchor, const QSize& size, const QRect& screen) {
    // Room for the window frame, which the size does not include yet.
    constexpr int kGap = 12;
    const auto fits = [&](QPoint at) { return screen.contains(QRect(at, size)); };
    const QPoint right(anchor.right() + 1 + kGap, anchor.top());
    const QPoint left(anchor.left() - kGap - size.width(), anchor.top());
    const QPoint below(anchor.left(), anchor.bottom() + 1 + kGap);
    for (QPoint at : {right, left, below})
        if (fits(at)) return at;
    return {std::clamp(right.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())),
            std::clamp(right.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()))};
}

}  // namespace ovw
