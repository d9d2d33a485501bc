#pragma once

#include <QString>

class QWidget;

namespace lindrel::widgets {

// Tells the screen reader that the widget's description is now `text`, as an event that carries the
// text itself. False when no screen reader bridge is running.
bool sendDescriptionChange(QWidget* widget, const QString& text);

} // namespace lindrel::widgets
