#include "Accessible.h"

#include <QWidget>

namespace lindrel::widgets {

void setAccessibleDescription(QWidget* widget, const QString& description) {
    // Qt's setter tells the screen reader itself, also when nothing changed.
    if (widget->accessibleDescription() != description)
        widget->setAccessibleDescription(description);
}

} // namespace lindrel::widgets
