#include "Button.h"

namespace lindrel::widgets {

Button::Button(QWidget* parent) : QPushButton(parent) {}

void Button::setTransparent(bool transparent) {
    transparent_ = transparent;
    update();
}

void Button::sizeToFit() {
    adjustSize();
    setMinimumWidth(sizeHint().width());
}

void Button::paintEvent(QPaintEvent* event) {
    if (transparent_)
        return;
    QPushButton::paintEvent(event);
}

} // namespace lindrel::widgets
