/*
 * Writes one colour to both palette roles that draw text and reads it back from WindowText; a null
 * widget gives an invalid colour.
 */
#include "Colors.h"

#include <QPalette>

namespace lindrel::widgets {

void setTextColor(QWidget* widget, const QColor& color) {
    if (!widget)
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QColor textColor(const QWidget* widget) {
    return widget ? widget->palette().color(QPalette::WindowText) : QColor();
}

} // namespace lindrel::widgets
