#pragma once
// A panel with an outer and an inner bevel around its children, each raised,
// lowered or absent, with a gap of the border width between them.

#include <QWidget>

namespace ovw {

enum class Bevel { None, Raised, Lowered };

class BevelPanel : public QWidget {
public:
    BevelPanel(Bevel outer, Bevel inner, int borderWidth, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Bevel outer_;
    Bevel inner_;
    int borderWidth_;
};

}  // namespace ovw
