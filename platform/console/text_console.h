#pragma once
// A plain text console window: output is appended at the end, a line end
// starts the next line and the view follows the output; input is taken one
// line at a time, each typed character echoed where the output stands. A
// line longer than the window is wide goes on in the next row, so that no
// part of it is out of sight, whatever the window's width.

#include <QPlainTextEdit>
#include <QString>

namespace ovw {

class TextConsole : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TextConsole(const QString& title, QWidget* parent = nullptr);

    // The size a new window has: 80 columns and 25 rows of its font.
    static QSize standardSize();

    void writeText(const QString& text);
    void newLine();

    // Starts taking one line; lineEntered follows when the user presses Enter.
    void beginLine();
    bool readingLine() const { return reading_; }

    // The program has ended without this window: the title becomes
    // "(Inactive <title>)" and no more input is taken.
    void setInactive();
    bool inactive() const { return inactive_; }

signals:
    void lineEntered(const QString& line);
    // Input will not come: the window was closed or became inactive.
    void inputEnded();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Typing goes to the end, whatever the mouse did to the cursor.
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void moveCursorToEnd();
    void stopReading();

    bool reading_ = false;
    bool inactive_ = false;
    QString line_;
};

}  // namespace ovw
