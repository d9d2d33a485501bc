#include "Accessible.h"

#include <QAccessible>
#include <QWidget>

namespace lindrel::widgets {

void setAccessibleDescription(QWidget* widget, const QString& description) {
    if (widget->accessibleDescription() == description)
        return;
    widget->setAccessibleDescription(description);
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    QAccessibleEvent event(widget, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
#endif
}

} // namespace lindrel::widgets
