/*
 * Stacks two arrow buttons and passes their clicks on as upClick and downClick.
 */
#include "converter/ui/window/spin_button.h"

#include <QToolButton>

namespace ovw {
namespace {

QToolButton* MakeArrow(QWidget* parent, Qt::ArrowType type) {
    auto* arrow = new QToolButton(parent);
    arrow->setArrowType(type);
    arrow->setFocusPolicy(Qt::NoFocus);
    // Holding an arrow down repeats its click.
    arrow->setAutoRepeat(true);
    return arrow;
}

}  // namespace

SpinButton::SpinButton(QWidget* parent)
    : QWidget(parent), up_(MakeArrow(this, Qt::UpArrow)), down_(MakeArrow(this, Qt::DownArrow)) {
    setFocusPolicy(Qt::NoFocus);
    connect(up_, &QToolButton::clicked, this, &SpinButton::upClick);
    connect(down_, &QToolButton::clicked, this, &SpinButton::downClick);
}

void SpinButton::resizeEvent(QResizeEvent*) {
    // The lower arrow takes the odd pixel: a height of 21 gives 10 and 11, leaving no gap.
    int upper = height() / 2;
    up_->setGeometry(0, 0, width(), upper);
    down_->setGeometry(0, upper, width(), height() - upper);
}

}  // namespace ovw
