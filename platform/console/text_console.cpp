#include "platform/console/text_console.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextCursor>

namespace ovw {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
// Rows kept for scrolling back; older ones are dropped so that a long
// session cannot grow without bound.
constexpr int kRowsKept = 5000;

}  // namespace

TextConsole::TextConsole(const QString& title, QWidget* parent) : QPlainTextEdit(parent) {
    setWindowFlag(Qt::Window);
    setWindowTitle(title);
    setObjectName("StatusWindow");
    // Read-only keeps the editor from changing the text by itself; typing is
    // handled here so that only the current input line can change.
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    // Status lines may be longer than the 80 columns (file names, the
    // export's counts): they wrap at the window's edge instead of running
    // past it.
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setMaximumBlockCount(kRowsKept);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setFont(font);
    QFontMetrics metrics(font);
    int frame = 2 * frameWidth() + 2 * static_cast<int>(document()->documentMargin());
    resize(metrics.horizontalAdvance(QLatin1Char('M')) * kColumns + frame + verticalScrollBar()->sizeHint().width(),
           metrics.lineSpacing() * kRows + frame);
}

QSize TextConsole::standardSize() {
    // The frame and margins come from the style: a window not shown tells.
    const TextConsole probe {QString()};
    return probe.size();
}

void TextConsole::moveCursorToEnd() {
    QTextCursor end = textCursor();
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
}

void TextConsole::writeText(const QString& text) {
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    moveCursorToEnd();
    ensureCursorVisible();
}

void TextConsole::newLine() {
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertBlock();
    moveCursorToEnd();
    ensureCursorVisible();
}

void TextConsole::beginLine() {
    if (inactive_) {
        emit inputEnded();
        return;
    }
    line_.clear();
    reading_ = true;
    moveCursorToEnd();
}

void TextConsole::stopReading() {
    if (!reading_) return;
    reading_ = false;
    emit inputEnded();
}

void TextConsole::setInactive() {
    if (!inactive_) setWindowTitle("(Inactive " + windowTitle() + ")");
    inactive_ = true;
    stopReading();
}

void TextConsole::keyPressEvent(QKeyEvent* event) {
    if (!reading_) {
        // Keys that only move the view or copy still work between reads.
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        reading_ = false;
        newLine();
        QString line = line_;
        line_.clear();
        emit lineEntered(line);
        return;
    }
    case Qt::Key_Backspace:
        if (!line_.isEmpty()) {
            line_.chop(1);
            QTextCursor end(document());
            end.movePosition(QTextCursor::End);
            end.deletePreviousChar();
            moveCursorToEnd();
        }
        return;
    default: break;
    }
    QString typed = event->text();
    bool printable = !typed.isEmpty();
    for (QChar c : typed)
        if (!c.isPrint()) printable = false;
    if (printable) {
        line_ += typed;
        writeText(typed);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TextConsole::closeEvent(QCloseEvent* event) {
    // Closing the window while the program runs hides it with its text; a
    // wait for Enter that was pending ends as if Enter had been pressed.
    event->accept();
    stopReading();
}

void TextConsole::mouseReleaseEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseReleaseEvent(event);
    if (reading_ && !textCursor().hasSelection()) moveCursorToEnd();
}

}  // namespace ovw
