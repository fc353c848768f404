#pragma once
// An up/down spin button: two arrows stacked in one narrow control, each with
// its own click event. Holding an arrow repeats its clicks. It takes no
// focus, so stepping never moves the focus away from the field it serves.

#include <QWidget>

class QToolButton;

namespace ovw {

class SpinButton : public QWidget {
    Q_OBJECT
public:
    explicit SpinButton(QWidget* parent = nullptr);
    QToolButton* upArrow() const { return up_; }
    QToolButton* downArrow() const { return down_; }

signals:
    void upClick();
    void downClick();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* up_;
    QToolButton* down_;
};

}  // namespace ovw
