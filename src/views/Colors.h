#pragma once

#include <QColor>
#include <QWidget>

namespace lindrel::widgets {

// The red of warning texts and of the terms box mark.
inline QColor alertRed() {
    return QColor(215, 0, 21);
}

// setTextColor: on labels and other text controls.
void setTextColor(QWidget* widget, const QColor& color);
QColor textColor(const QWidget* widget);

} // namespace lindrel::widgets
