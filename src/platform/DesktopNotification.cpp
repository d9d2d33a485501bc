#include "DesktopNotification.h"

#include "ConsoleLog.h"
#include "MainThread.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QThreadPool>
#include <QVariantMap>

#include <memory>
#include <mutex>

namespace lindrel::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr int kReplyLimitMs = 10000;

void sayNoNotice(const QString& why) {
    consoleLog(QStringLiteral("No desktop notice: ") + why);
}

// A connection of its own, by name: one that failed is dropped, so that the next notice tries
// afresh. It goes the way libdbus opens the session bus: Qt's way by address aborts the program
// when a bus takes the connection but does not answer Hello.
const QString kConnectionName = QStringLiteral("lindrel-notice");

// Where the pool thread hands the connection back: a child of the context, unless the context (and
// with it the child) has gone meanwhile.
struct Handover {
    std::mutex mutex;
    QObject* receiver = nullptr;
};

// The handler runs on the context's thread once the answer is in; not at all once the context is gone.
template <typename Handler>
void whenAnswered(const QDBusPendingCall& call, QObject* context, Handler handler) {
    auto* watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [handler](QDBusPendingCallWatcher* answer) {
                         answer->deleteLater();
                         handler(*answer);
                     });
}

void sendNotice(const QDBusConnection& bus, const DesktopNotice& notice, QObject* context) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    call.setAutoStartService(false); // its owner may have gone since it was asked for
    call << notice.applicationName << uint(0) << notice.iconName << notice.summary << notice.body
         << QStringList() << QVariantMap() << int(-1);
    whenAnswered(bus.asyncCall(call, kReplyLimitMs), context, [](const QDBusPendingCall& answer) {
        if (answer.isError())
            sayNoNotice(
                QStringLiteral("the notification service refused it: %1").arg(answer.error().message()));
    });
}

void sendIfServiceRuns(const QDBusConnection& bus, const DesktopNotice& notice, QObject* context) {
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << kService;
    whenAnswered(
        bus.asyncCall(ask, kReplyLimitMs), context, [bus, notice, context](const QDBusPendingCall& answer) {
            const QDBusPendingReply<bool> owned(answer);
            if (owned.isError())
                sayNoNotice(QStringLiteral("cannot ask the session bus for %1: %2")
                                .arg(kService, owned.error().message()));
            else if (!owned.value())
                sayNoNotice(
                    QStringLiteral("there is no notification service (nothing owns %1)").arg(kService));
            else
                sendNotice(bus, notice, context);
        });
}

} // namespace

void postDesktopNotice(const DesktopNotice& notice, QObject* context) {
    // Looked at here first: without it, libdbus would launch a bus of its own.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) {
        sayNoNotice(QStringLiteral("there is no session bus (DBUS_SESSION_BUS_ADDRESS is not set)"));
        return;
    }

    auto handover = std::make_shared<Handover>();
    auto* receiver = new QObject(context);
    handover->receiver = receiver;
    QObject::connect(receiver, &QObject::destroyed, [handover] {
        std::lock_guard lock(handover->mutex);
        handover->receiver = nullptr;
    });

    // Connecting waits for the bus's answer to Hello, so it is done off the caller's thread.
    QThreadPool::globalInstance()->start([handover, address, notice] {
        const QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName);
        const bool connected = bus.isConnected();
        const QString failure = connected ? QString() : bus.lastError().message();
        if (!connected)
            QDBusConnection::disconnectFromBus(kConnectionName);
        std::lock_guard lock(handover->mutex);
        if (!handover->receiver)
            return;
        performOnMainThread(
            handover->receiver, [receiver = handover->receiver, bus, connected, failure, address, notice] {
                QObject* context = receiver->parent();
                receiver->deleteLater();
                if (!connected)
                    sayNoNotice(
                        QStringLiteral("cannot connect to the session bus at %1: %2").arg(address, failure));
                else
                    sendIfServiceRuns(bus, notice, context);
            });
    });
}

} // namespace lindrel::platform
