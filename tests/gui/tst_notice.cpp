// The notice on the desktop when a run ends while the wizard is in the background, seen by a real
// notification daemon (dunst) on the test's own session bus (dbus-run-session, see CMakeLists.txt)
// and X display. A small window of the test's own takes the focus from the wizard.
#include "TranslationTable.h"
#include "WizardDriver.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <csignal>
#include <memory>
#include <optional>

using gui::Wizard;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
// What the simulated tool says when it fails.
const QString kToolsReason = QStringLiteral(
    "The Installer encountered an error that caused the installation to fail. Contact the software "
    "manufacturer for assistance. An error occurred while running scripts from the package “Setup.pkg”.");

// dunstctl with these arguments; its standard output, or a null array when it fails.
QByteArray dunstctl(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral(LINDREL_DUNSTCTL), arguments);
    if (!tool.waitForFinished(10000)) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        qWarning("dunstctl %s failed: %s", qPrintable(arguments.join(u' ')),
                 tool.readAllStandardError().constData());
        return {};
    }
    const QByteArray output = tool.readAllStandardOutput();
    return output.isNull() ? QByteArray("") : output;
}

struct Notice {
    QString appName;
    QString summary;
    QString body;
};

// The notices dunst holds in its history: {"type": "aa{sv}", "data": [[{"summary": {"type": "s",
// "data": "..."}, ...}, ...]]}. Null when the history cannot be read.
std::optional<QList<Notice>> history() {
    const QByteArray output = dunstctl({QStringLiteral("history")});
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(output, &error);
    if (output.isNull() || error.error != QJsonParseError::NoError) {
        qWarning("dunstctl history: %s", output.constData());
        return std::nullopt;
    }
    QList<Notice> notices;
    const auto text = [](const QJsonObject& entry, const char* key) {
        return entry.value(QLatin1String(key)).toObject().value(QLatin1String("data")).toString();
    };
    for (const QJsonValue& value : document.object().value(QLatin1String("data")).toArray().at(0).toArray()) {
        const QJsonObject entry = value.toObject();
        notices.append({text(entry, "appname"), text(entry, "summary"), text(entry, "body")});
    }
    return notices;
}

// The text of a key of the string table in this language; the reason when there is none.
QString tableText(const QString& language, const char* key) {
    QString error;
    const auto table =
        testfiles::readTable(QStringLiteral(LINDREL_TRANSLATIONS_DIR "/Lindrel_%1.ts").arg(language), &error);
    if (!table)
        return error;
    const auto context = table->find(QStringLiteral("Localizable"));
    if (context == table->end() || !context->second.count(QString::fromLatin1(key)))
        return QStringLiteral("no %1 in the %2 table").arg(QString::fromLatin1(key), language);
    return context->second.at(QString::fromLatin1(key)).text;
}

// dunst with its built-in settings, on the test's display and session bus; ended by its pid.
class Daemon {
public:
    ~Daemon() { stop(); }

    bool start(const QString& emptyConfig) {
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(QStringLiteral(LINDREL_DUNST), {QStringLiteral("-config"), emptyConfig});
        if (!process_.waitForStarted())
            return false;
        // Ours, and the owner of the service's name, before the wizard may ask for it.
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
            if (bus->isServiceRegistered(kService) &&
                bus->servicePid(kService).value() == process_.processId())
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }

private:
    QProcess process_;
};

// A session bus of the test's own that it can stop, started and ended by its pid.
class PrivateBus {
public:
    ~PrivateBus() { stop(); }

    bool start(const QString& dir) {
        const QString config = dir + QStringLiteral("/bus.conf");
        QFile file(config);
        const QByteArray text = QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                               "<auth>EXTERNAL</auth><policy context=\"default\">"
                                               "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                                               "</busconfig>\n")
                                    .arg(dir)
                                    .toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return false;
        file.close();
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(LINDREL_DBUS_DAEMON),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!process_.waitForStarted())
            return false;
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
        }
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
        return !address_.isEmpty();
    }
    QString address() const { return address_; }
    bool signal(int number) const {
        return process_.processId() > 0 && ::kill(pid_t(process_.processId()), number) == 0;
    }
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        signal(SIGCONT);
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }

private:
    QProcess process_;
    QString address_;
};

} // namespace

class TestNotice : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    int hosts_ = 0;
    std::unique_ptr<QWidget> elsewhere_; // the test's own window, where the focus goes

private slots:
    void initTestCase() {
        const QString problem = gui::setUpProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY2(QDBusConnection::sessionBus().isConnected(),
                 "run under dbus-run-session: there is no session bus");
        QVERIFY(dir_.isValid());
        QVERIFY(QFile(dir_.filePath(QStringLiteral("dunstrc"))).open(QIODevice::WriteOnly));
        // The bus could start dunst for whoever calls: the checks that nothing was started mean something.
        QVERIFY(
            QDBusConnection::sessionBus().interface()->activatableServiceNames().value().contains(kService));

        elsewhere_ = std::make_unique<QWidget>();
        elsewhere_->setWindowTitle(QStringLiteral("Elsewhere"));
        elsewhere_->setGeometry(20, 860, 200, 100);
        elsewhere_->show();
        QVERIFY(QTest::qWaitForWindowExposed(elsewhere_.get()));
    }

    void cleanup() { gui::leftProcesses(0); }

    // The session bus stops answering during the run (SIGSTOP), and the run ends while the wizard is
    // in the background, so it posts its notice: Quit still ends the program within a second.
    void quitWithAStoppedBus() {
        PrivateBus bus;
        QVERIFY(bus.start(dir_.path()));
        const QString host = dir_.filePath(QStringLiteral("H%1").arg(++hosts_));
        QVERIFY(gui::makeHost(host, {{QStringLiteral("installer-seconds"), QStringLiteral("3")},
                                     {QStringLiteral("installer-outcome"), QStringLiteral("failure")}}));
        Wizard::Launch launch;
        launch.environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        Wizard wizard(host);
        QVERIFY(wizard.start(launch));

        QVERIFY2(wizard.click(QStringLiteral("checkBoxButton")), qPrintable(wizard.diagnostics()));
        QVERIFY(wizard.drag(QStringLiteral("sourceIconView"), QStringLiteral("destinationView")));
        QVERIFY2(wizard.geometry(QStringLiteral("installProgressIndicator")).isValid(),
                 qPrintable(wizard.diagnostics()));
        QVERIFY(bus.signal(SIGSTOP));
        QVERIFY(gui::xdotool(
            {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(elsewhere_->winId())}));
        QVERIFY2(wizard.waitForLog({QStringLiteral("Installation failed")}),
                 qPrintable(wizard.diagnostics()));
        QTest::qWait(200); // the notice is on its way to a bus that does not read it

        QVERIFY(wizard.focusWindow());
        QElapsedTimer quitting;
        quitting.start();
        QVERIFY(wizard.key(QStringLiteral("ctrl+q")));
        QVERIFY2(wizard.waitForExit(1000), qPrintable(wizard.diagnostics()));
        QVERIFY2(quitting.elapsed() <= 1000, qPrintable(QString::number(quitting.elapsed())));
        QCOMPARE(wizard.exitCode(), 0);
        bus.stop();
    }

    void noticeOnlyInBackground_data() {
        QTest::addColumn<QString>("outcome");     // installer-outcome
        QTest::addColumn<QString>("language");    // the wizard's
        QTest::addColumn<bool>("inBackground");   // the focus on the test's window when the run ends
        QTest::addColumn<bool>("daemon");         // dunst runs
        QTest::addColumn<QString>("noticeKey");   // of the one notice; empty for none
        QTest::addColumn<QString>("bodyKey");     // a format of one argument on failure: the reason
        QTest::addColumn<QString>("consoleLine"); // that the wizard writes instead of a notice

        QTest::newRow("success in the background") << "success"
                                                   << "en" << true << true << "NoticeInstallSuccessful"
                                                   << "InstallSuccessfulSubResult"
                                                   << "";
        QTest::newRow("failure in the background") << "failure"
                                                   << "en" << true << true << "NoticeInstallFailed"
                                                   << "FailureToolSaid"
                                                   << "";
        QTest::newRow("German, in the background") << "failure"
                                                   << "de" << true << true << "NoticeInstallFailed"
                                                   << "FailureToolSaid"
                                                   << "";
        QTest::newRow("in front") << "success"
                                  << "en" << false << true << ""
                                  << ""
                                  << "No desktop notice: a window of the wizard is active";
        QTest::newRow("no daemon") << "success"
                                   << "en" << true << false << ""
                                   << ""
                                   << "No desktop notice: there is no notification service";
    }

    void noticeOnlyInBackground() {
        QFETCH(QString, outcome);
        QFETCH(QString, language);
        QFETCH(bool, inBackground);
        QFETCH(bool, daemon);
        QFETCH(QString, noticeKey);
        QFETCH(QString, bodyKey);
        QFETCH(QString, consoleLine);

        Daemon dunst;
        if (daemon)
            QVERIFY(dunst.start(dir_.filePath(QStringLiteral("dunstrc"))));

        const QString host = dir_.filePath(QStringLiteral("H%1").arg(++hosts_));
        QVERIFY(gui::makeHost(host, {{QStringLiteral("installer-seconds"), QStringLiteral("2")},
                                     {QStringLiteral("installer-outcome"), outcome}}));
        const QString locale =
            language == u"de" ? QStringLiteral("de_DE.UTF-8") : QStringLiteral("en_GB.UTF-8");
        qputenv("LC_ALL", locale.toUtf8());
        qputenv("LANGUAGE", language.toUtf8());
        Wizard wizard(host);
        QVERIFY(wizard.start());

        QVERIFY2(wizard.click(QStringLiteral("checkBoxButton")), qPrintable(wizard.diagnostics()));
        QVERIFY(wizard.drag(QStringLiteral("sourceIconView"), QStringLiteral("destinationView")));
        QVERIFY2(wizard.geometry(QStringLiteral("installProgressIndicator")).isValid(),
                 qPrintable(wizard.diagnostics()));
        if (inBackground)
            QVERIFY(gui::xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                  QString::number(elsewhere_->winId())}));
        else
            QVERIFY(wizard.focusWindow());

        const QString result = outcome == u"success" ? QStringLiteral("Installation successful")
                                                     : QStringLiteral("Installation failed");
        QVERIFY2(wizard.waitForLog({QStringLiteral("Preparing for Installation!!!"), result}),
                 qPrintable(wizard.diagnostics()));
        if (!consoleLine.isEmpty())
            QTRY_VERIFY2_WITH_TIMEOUT(wizard.errors().contains(consoleLine.toUtf8()),
                                      qPrintable(wizard.diagnostics()), 10000);
        if (daemon) {
            if (!noticeKey.isEmpty()) // shown, then closed: dunst keeps a notice in its history once closed
                QTRY_COMPARE_WITH_TIMEOUT(
                    dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}).trimmed(),
                    QByteArray("1"), 10000);
            QVERIFY(!dunstctl({QStringLiteral("close-all")}).isNull());
            const auto notices = history();
            QVERIFY(notices);
            qInfo().noquote() << "dunstctl history:" << dunstctl({QStringLiteral("history")});
            QCOMPARE(notices->size(), noticeKey.isEmpty() ? 0 : 1);
            if (!noticeKey.isEmpty()) {
                QCOMPARE(notices->first().appName, QStringLiteral("Lindrel"));
                QCOMPARE(notices->first().summary,
                         tableText(language, noticeKey.toLatin1().constData())
                             .replace(QStringLiteral("%@"), QStringLiteral("Lindrel")));
                // On failure, the reason the panel gives: the simulated tool's own words.
                QCOMPARE(
                    notices->first().body,
                    tableText(language, bodyKey.toLatin1().constData())
                        .replace(QStringLiteral("%@"), outcome == u"success" ? QString() : kToolsReason));
            }
        }
        if (!noticeKey.isEmpty())
            QVERIFY2(!wizard.errors().contains("No desktop notice"), wizard.errors().constData());

        QVERIFY(wizard.focusWindow());
        QVERIFY(wizard.key(QStringLiteral("ctrl+q")));
        QVERIFY2(wizard.waitForExit(), qPrintable(wizard.diagnostics()));
        QCOMPARE(wizard.exitCode(), 0);
        dunst.stop();
        if (!daemon) // the wizard started none
            QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value());
        const QSet<qint64> left = gui::leftProcesses();
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("%1 process(es) still ran").arg(left.size())));
    }
};

int main(int argc, char** argv) {
    // The test's own window goes on the wizard's display.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    TestNotice test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_notice.moc"
