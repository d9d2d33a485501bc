#pragma once

#include <QString>

class QWidget;

namespace lindrel::widgets {

// Sets what a screen reader says of the widget beyond its name, and tells the screen reader that it
// changed (Qt 6.4's own setter changes it silently).
void setAccessibleDescription(QWidget* widget, const QString& description);

} // namespace lindrel::widgets
