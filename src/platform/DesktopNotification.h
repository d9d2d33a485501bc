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

// Opens the session bus at $DBUS_SESSION_BUS_ADDRESS for later notices: Qt's shared connection,
// which the platform theme may have opened already. Called once at start-up, on the main thread;
// this is the one moment the program waits on D-Bus (for the bus's answer to Hello). Without an
// address nothing is opened: libdbus would launch a bus of its own.
void connectSessionBusForNotices();

// Shows the notice through the desktop's notification service: Notify of
// org.freedesktop.Notifications on the connection opened at start-up, and never on a new one.
//
// Returns at once and never waits on D-Bus: the calls are asynchronous, and their replies are
// handled on context's thread by its event loop; a bus that stops answering delays nothing, not even
// the program's end. The service is never started: it is called only while its name has an owner,
// and without auto-start. Without a session bus or a service there is no notice, and the console
// says why in one line. Once context is gone, nothing more happens.
void postDesktopNotice(const DesktopNotice& notice, QObject* context);

} // namespace lindrel::platform
