/*
 * Keeps the title as given beside the escaped text that Qt shows, and skips painting while
 * transparent.
 */
#include "Button.h"

namespace lindrel::widgets {

Button::Button(QWidget* parent) : QPushButton(parent) {}

void Button::setTransparent(bool transparent) {
    transparent_ = transparent;
    update();
}

void Button::setTitle(const QString& title) {
    title_ = title;
    setText(withLiteralAmpersands(title));
}

QString withLiteralAmpersands(const QString& text) {
    QString escaped = text;
    // "R&D" becomes "R&&D", which Qt draws as "R&D".
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void Button::sizeToFit() {
    adjustSize();
    // Keeps a layout from squeezing the button below its title.
    setMinimumWidth(sizeHint().width());
}

void Button::paintEvent(QPaintEvent* event) {
    if (transparent_)
        return;
    QPushButton::paintEvent(event);
}

} // namespace lindrel::widgets
