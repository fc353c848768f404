#include "converter/ui/window/console_status_sink.h"

#include <QEventLoop>
#include <QScreen>
#include <QStringDecoder>
#include <QTextBlock>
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
        if (anchor_ && anchor_->screen()) {
            const QRect place =
                StatusWindowPlace(anchor_->frameGeometry(), window_->size(), anchor_->screen()->availableGeometry());
            window_->resize(place.size());
            window_->move(place.topLeft());
        }
    }
    // A window the user closed comes back, with its text, at the next output.
    if (window_->isHidden()) {
        if (ended_) return nullptr;
        window_->show();
    }
    return window_.data();
}

bool ConsoleStatusSink::atLineStart() const { return !window_ || window_->document()->lastBlock().text().isEmpty(); }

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

namespace {

// Between the two windows: room for the frame a window manager puts around
// a window, which the sizes do not include yet.
constexpr int kGap = 12;

}  // namespace

QRect StatusWindowPlace(const QRect& anchor, const QSize& wanted, const QRect& screen) {
    const QSize size = wanted.boundedTo(screen.size());
    // The nearest place to `at` where a window of this size is wholly on the
    // screen.
    const auto onScreen = [&](QPoint at, QSize s) {
        return QRect(QPoint(std::clamp(at.x(), screen.left(), screen.right() + 1 - s.width()),
                            std::clamp(at.y(), screen.top(), screen.bottom() + 1 - s.height())),
                     s);
    };
    const int rightX = anchor.right() + 1 + kGap;
    const int belowY = anchor.bottom() + 1 + kGap;
    const int roomRight = screen.right() + 1 - rightX;
    const int roomLeft = anchor.left() - kGap - screen.left();
    const int roomBelow = screen.bottom() + 1 - belowY;
    if (roomRight >= size.width()) return onScreen({rightX, anchor.top()}, size);
    if (roomLeft >= size.width()) return onScreen({anchor.left() - kGap - size.width(), anchor.top()}, size);
    if (roomBelow >= size.height()) return onScreen({anchor.left(), belowY}, size);
    if (std::max(roomRight, roomLeft) >= size.width() / 2) {
        const QSize narrowed(std::max(roomRight, roomLeft), size.height());
        const int x = roomRight >= roomLeft ? rightX : anchor.left() - kGap - narrowed.width();
        return onScreen({x, anchor.top()}, narrowed);
    }
    if (roomBelow >= size.height() / 2) return onScreen({anchor.left(), belowY}, QSize(size.width(), roomBelow));
    return onScreen({rightX, anchor.top()}, size);
}

QPoint MainWindowPlace(const QSize& main, const QSize& status, const QRect& screen) {
    // The top left corner of a block of this size in the middle of the
    // screen, or at its top left when it is larger.
    const auto centred = [&](QSize block) {
        return screen.topLeft() + QPoint(std::max(0, (screen.width() - block.width()) / 2),
                                         std::max(0, (screen.height() - block.height()) / 2));
    };
    const QSize sideBySide(main.width() + kGap + status.width(), std::max(main.height(), status.height()));
    if (screen.width() >= sideBySide.width() && screen.height() >= sideBySide.height()) return centred(sideBySide);
    const QSize stacked(std::max(main.width(), status.width()), main.height() + kGap + status.height());
    if (screen.width() >= stacked.width() && screen.height() >= stacked.height()) return centred(stacked);
    return {screen.left(), centred(main).y()};
}

}  // namespace ovw
