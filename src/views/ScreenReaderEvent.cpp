// Qt's AT-SPI bridge before 6.5 sends a description or name change with the object in place of the
// new text, and Orca then says nothing ("bad content sent to speak()"). This file sends the event
// that the bridge should have sent: the same signal, on the bridge's own connection (so that the
// screen reader knows the sender as this application), with the text. It needs Qt's private bridge
// class, so it is kept alone here; it goes once Qt 6.8, whose announcement event replaces it, is the
// oldest Qt supported.
#include "ScreenReaderEvent.h"

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QWidget>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/private/qspiaccessiblebridge_p.h>
#include <qpa/qplatformintegration.h>

namespace lindrel::widgets {

namespace {

// The object paths of Qt's bridge: the application's root, and each object by its unique id.
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kObjectPathPrefix = QStringLiteral("/org/a11y/atspi/accessible/");

} // namespace

bool sendDescriptionChange(QWidget* widget, const QString& text) {
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    auto* bridge = integration ? dynamic_cast<QSpiAccessibleBridge*>(integration->accessibility()) : nullptr;
    QAccessibleInterface* object = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    if (!bridge || !object || !QAccessible::isActive())
        return false;
    QDBusConnection connection = bridge->dBusConnection();
    if (!connection.isConnected())
        return false;
    const QString path = kObjectPathPrefix + QString::number(QAccessible::uniqueId(object));
    QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"),
                                                     QStringLiteral("PropertyChange"));
    QDBusArgument application;
    application.beginStructure();
    application << connection.baseService() << QDBusObjectPath(kRootPath);
    application.endStructure();
    signal << QStringLiteral("accessible-description") << 0 << 0 << QVariant::fromValue(QDBusVariant(text))
           << QVariant::fromValue(application);
    return connection.send(signal);
}

} // namespace lindrel::widgets
