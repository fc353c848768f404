/*
 * Paints the panel's frame from the outside in: DrawBevel draws a line one pixel wide and returns
 * the rectangle inside it, which paintEvent narrows by the border width before it draws the inner
 * bevel.
 */
#include "converter/ui/window/bevel_panel.h"

#include <QPainter>
#include <qdrawutil.h>

namespace ovw {
namespace {

// Draws one bevel line around rect and returns the rect inside it.
QRect DrawBevel(QPainter& painter, QRect rect, Bevel bevel, const QPalette& palette) {
    if (bevel == Bevel::None) return rect;
    qDrawShadePanel(&painter, rect, palette, bevel == Bevel::Lowered, 1, nullptr);
    return rect.adjusted(1, 1, -1, -1);
}

}  // namespace

BevelPanel::BevelPanel(Bevel outer, Bevel inner, int borderWidth, QWidget* parent)
    : QWidget(parent), outer_(outer), inner_(inner), borderWidth_(borderWidth) {
    // The bevels are drawn without a fill, so the background has to come from here.
    setAutoFillBackground(true);
}

void BevelPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect inside = DrawBevel(painter, rect(), outer_, palette());
    // An absent outer bevel takes no room, so the gap then starts at the panel's edge.
    inside.adjust(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_);
    DrawBevel(painter, inside, inner_, palette());
}

}  // namespace ovw
