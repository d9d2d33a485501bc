// The desktop notice: through the notification service on the session bus when its name has an
// owner, never by starting it, and otherwise no notice and one console line that says why. The
// notice is posted by a child process (this program with the argument "post"), so that each case
// has a session bus of its own choosing: none, an address with no bus behind it, or a bus daemon of
// the test's own, on which the test itself may serve the notification service.
#include "platform/ConsoleLog.h"
#include "platform/DesktopNotification.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>

using lindrel::platform::DesktopNotice;
using lindrel::platform::postDesktopNotice;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QByteArray kNoNotice = "No desktop notice: ";

DesktopNotice sampleNotice() {
    return {QStringLiteral("Lindrel"), QString(), QStringLiteral("Lindrel is installed"),
            QStringLiteral("Start Tessarin 5 to begin using it.")};
}

// The child: posts the notice (after one whose context goes at once, with "gone-first"), says on
// standard error that the call has returned, and runs its event loop until the test ends it.
int post(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    lindrel::platform::connectSessionBusForNotices();
    {
        QObject gone;
        if (argc > 2 && std::strcmp(argv[2], "gone-first") == 0)
            postDesktopNotice(sampleNotice(), &gone);
    }
    QObject context;
    postDesktopNotice(sampleNotice(), &context);
    std::fputs("returned\n", stderr);
    std::fflush(stderr);
    return application.exec();
}

// The child as a program at its end: connected at start-up, it waits for a line on standard input,
// posts the notice, and returns from its event loop 100 ms later, as Quit does.
int postAndQuit(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    lindrel::platform::connectSessionBusForNotices();
    std::fputs("connected\n", stderr);
    std::fflush(stderr);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 2;
    QObject context;
    postDesktopNotice(sampleNotice(), &context);
    std::fputs("returned\n", stderr);
    std::fflush(stderr);
    QTimer::singleShot(100, &application, &QCoreApplication::quit);
    return application.exec();
}

// A bus daemon of the test's own, on a socket in `dir`. Its service folder offers the notification
// service for activation: starting it only leaves the file "activated" behind.
class PrivateBus {
public:
    explicit PrivateBus(const QString& dir) : dir_(dir) {}
    ~PrivateBus() { stopProcess(daemon_); }

    bool start() {
        const QString config =
            QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                           "<servicedir>%1/services</servicedir><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n")
                .arg(dir_);
        const QString service = QStringLiteral("[D-BUS Service]\nName=%1\nExec=/usr/bin/touch %2\n")
                                    .arg(kService, activatedPath());
        if (!QDir(dir_).mkpath(QStringLiteral("services")) ||
            !write(dir_ + QStringLiteral("/services/notifications.service"), service) ||
            !write(dir_ + QStringLiteral("/bus.conf"), config))
            return false;
        daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon_.start(QStringLiteral(LINDREL_DBUS_DAEMON),
                      {QStringLiteral("--config-file=") + dir_ + QStringLiteral("/bus.conf"),
                       QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted())
            return false;
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        return !address_.isEmpty();
    }

    QString address() const { return address_; }
    qint64 pid() const { return daemon_.processId(); }
    QString activatedPath() const { return dir_ + QStringLiteral("/activated"); }

    // Ends a process of the test's by its pid.
    static void stopProcess(QProcess& process) {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }

private:
    static bool write(const QString& path, const QString& text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
    }

    QString dir_;
    QString address_;
    QProcess daemon_;
};

// The notification service as far as this test needs it: it keeps the arguments of each Notify.
class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    bool refuse = false;
    QList<QVariantList> calls;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        calls.append({appName, replacesId, icon, summary, body, actions, hints, timeout});
        if (refuse)
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("no notices today"));
        return 7;
    }
};

// Every message on a bus, as busctl monitor sees it: one JSON object a line.
class BusMonitor {
public:
    ~BusMonitor() { PrivateBus::stopProcess(monitor_); }

    bool start(const QString& address) {
        monitor_.start(QStringLiteral(LINDREL_BUSCTL),
                       {QStringLiteral("--address=") + address, QStringLiteral("monitor"),
                        QStringLiteral("--json=short")});
        // It says so once the bus has made it a monitor.
        monitor_.setReadChannel(QProcess::StandardError);
        QByteArray said;
        while (!said.contains("Monitoring bus message stream") && monitor_.waitForReadyRead(10000))
            said += monitor_.readAll();
        monitor_.setReadChannel(QProcess::StandardOutput);
        if (said.contains("Monitoring bus message stream"))
            return true;
        qWarning("busctl monitor: %s", said.constData());
        return false;
    }

    // The flags of each Notify call seen so far.
    QList<int> notifyFlags() {
        seen_ += monitor_.readAllStandardOutput();
        QList<int> flags;
        for (const QByteArray& line : seen_.split('\n')) {
            const QJsonObject message = QJsonDocument::fromJson(line).object();
            if (message.value(QLatin1String("member")) == QLatin1String("Notify"))
                flags << message.value(QLatin1String("flags")).toInt();
        }
        return flags;
    }

private:
    QProcess monitor_;
    QByteArray seen_;
};

QList<QByteArray> noNoticeLines(const QByteArray& console) {
    QList<QByteArray> found;
    for (const QByteArray& line : console.split('\n'))
        if (line.contains(kNoNotice))
            found << line.mid(line.indexOf(kNoNotice));
    return found;
}

} // namespace

class TestDesktopNotification : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // QtDBus's connection thread starts before the first child does: ThreadSanitizer takes a
        // thread started after QProcess's fork for one started in the child, and stops.
        QDBusConnection::disconnectFromBus(QStringLiteral("test-server"));
    }

    void postsOnlyThroughARunningService_data() {
        QTest::addColumn<QString>("bus");     // none, missing (an address with no bus), private
        QTest::addColumn<QString>("service"); // none, serving, refusing
        QTest::addColumn<QString>("mode");    // of the child: "" or gone-first
        QTest::addColumn<QString>("line");    // the start of its one console line; empty: none

        QTest::newRow("no session bus") << "none"
                                        << "none"
                                        << ""
                                        << "No desktop notice: there is no session bus";
        QTest::newRow("no bus at the address")
            << "missing"
            << "none"
            << ""
            << "No desktop notice: cannot connect to the session bus at unix:path=";
        QTest::newRow("no service, one to activate") << "private"
                                                     << "none"
                                                     << ""
                                                     << "No desktop notice: there is no notification service";
        QTest::newRow("service shows it") << "private"
                                          << "serving"
                                          << ""
                                          << "";
        QTest::newRow("service refuses it")
            << "private"
            << "refusing"
            << ""
            << "No desktop notice: the notification service refused it: no notices today";
        QTest::newRow("context gone, service shows the other") << "private"
                                                               << "serving"
                                                               << "gone-first"
                                                               << "";
        QTest::newRow("context gone, no service") << "private"
                                                  << "none"
                                                  << "gone-first"
                                                  << "No desktop notice: there is no notification service";
    }

    void postsOnlyThroughARunningService() {
        QFETCH(QString, bus);
        QFETCH(QString, service);
        QFETCH(QString, mode);
        QFETCH(QString, line);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        PrivateBus daemon(dir.path());
        BusMonitor monitor;
        FakeNotifications fake;
        fake.refuse = service == u"refusing";
        const QString serverName = QStringLiteral("test-server");
        const auto disconnectServer = qScopeGuard([&] { QDBusConnection::disconnectFromBus(serverName); });

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (bus == u"missing") {
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
        } else if (bus == u"private") {
            QVERIFY(daemon.start());
            QVERIFY(monitor.start(daemon.address()));
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), daemon.address());
            if (service != u"none") {
                QDBusConnection server = QDBusConnection::connectToBus(daemon.address(), serverName);
                QVERIFY2(server.isConnected(), qPrintable(server.lastError().message()));
                QVERIFY(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                              QDBusConnection::ExportAllSlots));
                QVERIFY(server.registerService(kService));
            }
        }

        QProcess child;
        const auto endChild = qScopeGuard([&] { PrivateBus::stopProcess(child); });
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("post"), mode});
        QVERIFY(child.waitForStarted());
        QByteArray console;
        const auto read = [&] {
            return console += child.readAllStandardError();
        };

        if (service != u"none")
            QTRY_COMPARE(fake.calls.size(), 1);
        if (!line.isEmpty())
            QTRY_VERIFY(!noNoticeLines(read()).isEmpty());
        QTRY_VERIFY(read().contains("returned\n"));
        QTest::qWait(300); // room for a second line or call, which must not come
        read();
        QVERIFY2(child.state() == QProcess::Running, console.constData());

        const QList<QByteArray> lines = noNoticeLines(console);
        QCOMPARE(lines.size(), line.isEmpty() ? 0 : 1);
        if (!line.isEmpty()) {
            QVERIFY2(lines.first().startsWith(line.toUtf8()), lines.first().constData());
            // The call returned first, unless the answer needed no one (the start-up connection
            // already knew): the reply came later.
            if (bus == u"private")
                QVERIFY2(console.indexOf("returned\n") < console.indexOf(kNoNotice), console.constData());
        }
        QCOMPARE(fake.calls.size(), service == u"none" ? 0 : 1);
        if (service != u"none")
            QCOMPARE(fake.calls.first(), QVariantList({QStringLiteral("Lindrel"), 0u, QString(),
                                                       QStringLiteral("Lindrel is installed"),
                                                       QStringLiteral("Start Tessarin 5 to begin using it."),
                                                       QStringList(), QVariantMap(), -1}));
        // Notify went out only to a service that was there, and with auto-start forbidden (flag 0x2).
        if (bus == u"private")
            QCOMPARE(monitor.notifyFlags(), service == u"none" ? QList<int>() : QList<int>{2});
        QVERIFY2(!QFile::exists(daemon.activatedPath()), "the notification service was started");
    }

    // A bus that stops answering after start-up (SIGSTOP) delays neither the post nor the end of the
    // program: Quit ends it within a second. The bus is resumed and ended by its pid afterwards.
    void stoppedBusDelaysNothing() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        PrivateBus daemon(dir.path());
        QVERIFY(daemon.start());
        FakeNotifications fake;
        const QString serverName = QStringLiteral("test-server");
        const auto disconnectServer = qScopeGuard([&] { QDBusConnection::disconnectFromBus(serverName); });
        QDBusConnection server = QDBusConnection::connectToBus(daemon.address(), serverName);
        QVERIFY(server.isConnected());
        QVERIFY(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                      QDBusConnection::ExportAllSlots));
        QVERIFY(server.registerService(kService));

        QProcess child;
        const auto endChild = qScopeGuard([&] { PrivateBus::stopProcess(child); });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), daemon.address());
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("post-and-quit")});
        QVERIFY(child.waitForStarted());
        QByteArray console;
        const auto read = [&] {
            return console += child.readAllStandardError();
        };
        QTRY_VERIFY(read().contains("connected\n"));

        const pid_t bus = pid_t(daemon.pid());
        QVERIFY(bus > 0 && ::kill(bus, SIGSTOP) == 0);
        const auto resumeBus = qScopeGuard([bus] { ::kill(bus, SIGCONT); });
        QCOMPARE(child.write("post\n"), qint64(5));
        QTRY_VERIFY(read().contains("returned\n"));
        QElapsedTimer sinceReturned;
        sinceReturned.start();
        QVERIFY2(child.waitForFinished(1100), console.constData()); // 100 ms, then Quit's end
        QVERIFY2(sinceReturned.elapsed() <= 1100, qPrintable(QString::number(sinceReturned.elapsed())));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(fake.calls.size(), 0); // the bus never passed it on
    }

    // The private bus does start its service for a call that allows it, so the check above that it
    // was not started means something.
    void privateBusActivatesOnRequest() {
        QTemporaryDir dir;
        PrivateBus daemon(dir.path());
        QVERIFY(daemon.start());
        const QString name = QStringLiteral("test-activation");
        const auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(name); });
        QDBusConnection client = QDBusConnection::connectToBus(daemon.address(), name);
        QVERIFY(client.isConnected());
        // Not waited for: touch never takes the name, and the bus waits for that a long time.
        client.asyncCall(QDBusMessage::createMethodCall(kService,
                                                        QStringLiteral("/org/freedesktop/Notifications"),
                                                        kService, QStringLiteral("GetCapabilities")));
        QTRY_VERIFY(QFile::exists(daemon.activatedPath()));
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "post") == 0)
        return post(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "post-and-quit") == 0)
        return postAndQuit(argc, argv);
    QCoreApplication application(argc, argv);
    TestDesktopNotification test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktopnotification.moc"
