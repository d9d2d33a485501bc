#pragma once

#include <QString>

class QWidget;

namespace lindrel::widgets {

// Sets what a screen reader says of the widget beyond its name, when it differs from what it says
// now. Below Qt 6.5 the change itself is not read out (Qt's event lacks the text); announce() is
// what speaks.
void setAccessibleDescription(QWidget* widget, const QString& description);

} // namespace lindrel::widgets
