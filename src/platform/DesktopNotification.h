#pragma once

#include <QString>

class QObject;

namespace lindrel::platform {

// What a notice on the desktop shows.
struct DesktopNotice {
    QString applicationName;
    QString iconName; // from the icon theme; may be empty
    QString summary;
    QString body;
};

// Shows the notice through the desktop's notification service: Notify of
// org.freedesktop.Notifications on the session bus at $DBUS_SESSION_BUS_ADDRESS.
//
// Returns at once and never waits on D-Bus: the connection is made on a pool thread, the calls are
// asynchronous, and their replies are handled on context's thread by its event loop. The service is
// never started: it is called only while its name has an owner, and without auto-start. Without a
// session bus or a service there is no notice, and the console says why in one line. Once context
// is gone, nothing more happens.
void postDesktopNotice(const DesktopNotice& notice, QObject* context);

} // namespace lindrel::platform
