#include "DesktopNotification.h"

#include "ConsoleLog.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QVariantMap>

#include <optional>

namespace lindrel::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr int kReplyLimitMs = 10000;

void sayNoNotice(const QString& why) {
    consoleLog(QStringLiteral("No desktop notice: ") + why);
}

// The connection opened at start-up, or why there is none. Main thread only.
struct StartUpBus {
    std::optional<QDBusConnection> bus;
    QString failure;
};
StartUpBus& startUpBus() {
    // Never destroyed: the connection is Qt's, and QtDBus tears it down itself at the end.
    static auto* const state = new StartUpBus;
    return *state;
}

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

void connectSessionBusForNotices() {
    StartUpBus& state = startUpBus();
    if (state.bus || !state.failure.isEmpty())
        return;
    // Looked at here first: without it, libdbus would launch a bus of its own.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) {
        state.failure = QStringLiteral("there is no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
        return;
    }
    // The way libdbus opens the session bus: Qt's way by address aborts the program when a bus takes
    // the connection but does not answer Hello.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        state.failure = QStringLiteral("cannot connect to the session bus at %1: %2")
                            .arg(address, bus.lastError().message());
        return;
    }
    state.bus = bus;
}

void postDesktopNotice(const DesktopNotice& notice, QObject* context) {
    const StartUpBus& state = startUpBus();
    if (!state.bus) {
        sayNoNotice(state.failure.isEmpty() ? QStringLiteral("the session bus was not opened at start-up")
                                            : state.failure);
        return;
    }
    if (!state.bus->isConnected()) {
        sayNoNotice(QStringLiteral("the session bus has closed the connection"));
        return;
    }
    sendIfServiceRuns(*state.bus, notice, context);
}

} // namespace lindrel::platform
