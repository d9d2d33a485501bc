// The installation run as the user sees it, on test hosts with a stand-in installer: the progress
// panel while it runs, the result panel for each way an installation ends, the request for rights,
// the mirror of the system install log, and the child processes left behind.
#include "Box.h"
#include "Button.h"
#include "CVGlobalConstants.h"
#include "CVViewController.h"
#include "ImageView.h"
#include "MainInterface.h"
#include "ProcessWatch.h"
#include "TestHost.h"
#include "TestInterface.h"
#include "engine/InstallerOutput.h"
#include "platform/Bundle.h"
#include "platform/ConsoleLog.h"
#include "platform/Foundation.h"
#include "platform/NotificationCenter.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMutex>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <atomic>
#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using lindrel::MainInterface;
using lindrel::platform::Bundle;

namespace {

const QString kMirror = QStringLiteral("/var/tmp/corvane_install.log");
const QString kInstallLog = QStringLiteral("/var/log/install.log");
const QString kTool = QStringLiteral("/usr/sbin/installer");
const QString kUnreadableMirror =
    QStringLiteral("Error: Can not find Installation Log file at /var/tmp/corvane_install.log!");
const QString kMirrorNotThisRuns = QStringLiteral(
    "Install log mirror was not started: the file at /var/tmp/corvane_install.log is not this run's log");
constexpr int kRunTimeoutMs = 20000;

QString localized(const char* key) {
    return Bundle::localizedString(QString::fromLatin1(key));
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every console message, from whichever thread wrote it.
class ConsoleWatch {
public:
    ConsoleWatch() {
        lindrel::platform::setConsoleObserver([this](const QString& message) {
            QMutexLocker lock(&mutex_);
            messages_ << message;
        });
    }
    ~ConsoleWatch() { lindrel::platform::setConsoleObserver(nullptr); }
    QStringList messages() const {
        QMutexLocker lock(&mutex_);
        return messages_;
    }

private:
    mutable QMutex mutex_;
    QStringList messages_;
};

// The processes whose parent is this one, by name ("tail", "lindrel-relay").
QMultiMap<QString, pid_t> childProcesses() {
    QMultiMap<QString, pid_t> children;
    const QString self = QString::number(getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(entry));
        // "pid (name) state ppid ..."; the name may hold blanks and parentheses.
        const qsizetype open = stat.indexOf('(');
        const qsizetype close = stat.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest[0] != "Z" && rest[1] == self.toLatin1())
            children.insert(QString::fromUtf8(stat.mid(open + 1, close - open - 1)), pid);
    }
    return children;
}

using processwatch::hasEnded;
using processwatch::noneLeftNaming;

enum class Tool { StandIn, Missing, NotExecutable };

// A test host with the stand-in installer, set up through the files it reads.
class RunHost : public TestHost {
public:
    explicit RunHost(Tool tool = Tool::StandIn) {
        QDir(root()).mkpath(QStringLiteral("standin"));
        QDir(root()).mkpath(QStringLiteral("usr/sbin"));
        writeFile(kInstallLog,
                  "2024-06-10 09:00:00+02 Simulated-Mac installd[402]: an earlier installation\n");
        if (tool == Tool::Missing)
            return;
        const QString installed = path(kTool);
        QVERIFY(QFile::copy(QStringLiteral(LINDREL_STANDIN_INSTALLER), installed));
        QVERIFY(::chmod(QFile::encodeName(installed).constData(), tool == Tool::StandIn ? 0755 : 0644) == 0);
    }

    void standin(const QString& name, const QByteArray& bytes) {
        writeFile(QStringLiteral("/standin/") + name, bytes);
    }
    QByteArray standinFile(const QString& name) const {
        return readAll(path(QStringLiteral("/standin/") + name));
    }
    void release() { standin(QStringLiteral("release"), "go"); }
};

bool isShownPanel(const MainInterface& ui, QWidget* panel) {
    return lindrel::widgets::superviewBox(panel) == ui.controller()->installationBox &&
           panel->isVisibleTo(ui.mainWindow());
}

bool hasCloseButton(const QWidget* window) {
    return window->windowFlags().testFlag(Qt::WindowCloseButtonHint) ||
           !window->windowFlags().testFlag(Qt::CustomizeWindowHint);
}

// The drop of the package icon on the destination icon.
void drop() {
    lindrel::platform::NotificationCenter::defaultCenter().post(PerformDragOperationNotification);
}

// The result panel, and the log window filled after it (so that no call from the retrieval is still
// on its way when a test ends).
bool waitForResult(const MainInterface& ui) {
    const CVViewController* c = ui.controller();
    auto done = [&] {
        return isShownPanel(ui, c->installationResultView) && c->showLogMenuItem->isVisible();
    };
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < kRunTimeoutMs)
        QTest::qWait(5);
    return done();
}

QStringList logLines(const CVViewController* c) {
    return c->internalLogSnapshot().split(QLatin1Char('\n'));
}

const QByteArray kSuccessOutput = "installer: Package name is Lindrel\n"
                                  "installer:PHASE:Preparing for installation…\n"
                                  "installer:%0.1\n"
                                  "installer:STATUS:Writing files…\n"
                                  "installer:%55.5\n"
                                  "installer:%40\n"
                                  "installer:STATUS:\n"
                                  "installer:PHASE:The software was successfully installed\n"
                                  "installer: The install was successful.\n";

// What the stand-in appends to the install log: one line after each of its first output lines.
const QByteArray kStandinLog = "09:00:01 installer: one\n09:00:02 installer: two\n"
                               "09:00:03 installer: three\n09:00:04 installer: The install was successful.\n";

// What a screen reader is told: the accessibility events, with what the object said at that moment.
struct AccessibleEvent {
    QAccessible::Event type;
    QString object;      // its object name
    QString description; // its accessible description then
    QString phase;       // the phase text shown then
};

class AccessibleEvents {
public:
    explicit AccessibleEvents(const QLabel* phaseLabel) {
        phaseLabel_ = phaseLabel;
        events_.clear();
        QAccessible::installUpdateHandler(&AccessibleEvents::handle);
        platform()->setActive(true);
    }
    ~AccessibleEvents() {
        platform()->setActive(false);
        QAccessible::installUpdateHandler(nullptr);
    }
    static QPlatformAccessibility* platform() {
        return QGuiApplicationPrivate::platformIntegration()->accessibility();
    }
    QList<AccessibleEvent> of(QAccessible::Event type, const QString& object) const {
        QList<AccessibleEvent> found;
        for (const AccessibleEvent& event : events_)
            if (event.type == type && event.object == object)
                found << event;
        return found;
    }

private:
    static void handle(QAccessibleEvent* event) {
        QObject* object = event->object();
        if (!object ||
            (event->type() != QAccessible::Focus && event->type() != QAccessible::DescriptionChanged))
            return;
        QAccessibleInterface* node = event->accessibleInterface();
        events_ << AccessibleEvent{event->type(), object->objectName(),
                                   node ? node->text(QAccessible::Description) : QString(),
                                   phaseLabel_ ? phaseLabel_->text() : QString()};
    }
    static inline QList<AccessibleEvent> events_; // main thread only
    static inline const QLabel* phaseLabel_ = nullptr;
};

} // namespace

class TestInstallRun : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Orphans of a program run in a child process come to this one, so they can be seen ending.
        QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    }

    // Each way an installation ends, with what the result panel and the logs then say.
    void outcomes_data() {
        QTest::addColumn<Tool>("tool");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("exit");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("errorLine"); // the application log's reason, before the result
        QTest::addColumn<int>("barValue");
        QTest::addColumn<QString>("labelKey"); // empty: the heading stays
        // The reason under the result: a format key with its argument, or the tool's own words.
        QTest::addColumn<QString>("reasonKey");
        QTest::addColumn<QString>("reasonText");

        QTest::newRow("success") << Tool::StandIn << kSuccessOutput << QByteArray("0") << false << QString()
                                 << 55 << "PHASE_WriteFiles" << QString() << QString();
        QTest::newRow("no progress lines")
            << Tool::StandIn << QByteArray("installer: The install was successful.\n") << QByteArray("0")
            << false << QString() << 10 << QString() << QString() << QString();
        QTest::newRow("past the bar's end")
            << Tool::StandIn << QByteArray("installer:%0\ninstaller:%2\n") << QByteArray("0") << false
            << QString() << 100 << QString() << QString() << QString();
        QTest::newRow("failure line, then success")
            << Tool::StandIn
            << QByteArray("installer:%40\ninstaller: The install failed (no space left)\n"
                          "installer:PHASE:Validating packages…\ninstaller: The install was successful.\n")
            << QByteArray("0") << true << QString() << 40 << "PHASE_ValidatePkgs"
            << "FailureToolSaid"
            << "no space left";
        QTest::newRow("failure text past 127 bytes")
            << Tool::StandIn
            << QByteArray("installer:STATUS:" + QByteArray(150, 'x') +
                          " installer: The install failed (a long reason)\n")
            << QByteArray("0") << true << QString() << 10 << QString() << "FailureToolSaid"
            << "a long reason";
        QTest::newRow("exit status alone")
            << Tool::StandIn << kSuccessOutput << QByteArray("1") << true
            << "/usr/sbin/installer exited with status 1" << 55 << "PHASE_WriteFiles"
            << "FailureExitStatus"
            << "1";
        QTest::newRow("killed halfway")
            << Tool::StandIn << kSuccessOutput.first(kSuccessOutput.indexOf("installer:%55"))
            << QByteArray("kill") << true << "/usr/sbin/installer was ended by signal 9 (SIGKILL)" << 10
            << "PHASE_WriteFiles"
            << "FailureSignal"
            << "9";
        // A reason on every failed panel: the tool's words where it gave them, in any language, else
        // the most that is known.
        QTest::newRow("failure line without words, status 0")
            << Tool::StandIn << QByteArray("installer:%30\ninstaller: The install failed.\n")
            << QByteArray("0") << true << QString() << 30 << QString() << "FailureReported" << QString();
        QTest::newRow("failure line without words, status 1")
            << Tool::StandIn << QByteArray("installer:%30\ninstaller: The install failed.\n")
            << QByteArray("1") << true << "/usr/sbin/installer exited with status 1" << 30 << QString()
            << "FailureExitStatus"
            << "1";
        QTest::newRow("failure line in German, status 1")
            << Tool::StandIn
            << QByteArray(
                   "installer:%30\ninstaller: Die Installation ist fehlgeschlagen. (Beim Ausführen der "
                   "Skripte ist ein Fehler aufgetreten.)\n")
            << QByteArray("1") << true << "/usr/sbin/installer exited with status 1" << 30 << QString()
            << "FailureToolSaid"
            << "Beim Ausführen der Skripte ist ein Fehler aufgetreten.";
        QTest::newRow("failure line in German without words, status 2")
            << Tool::StandIn << QByteArray("installer:%30\ninstaller: Die Installation ist fehlgeschlagen.\n")
            << QByteArray("2") << true << "/usr/sbin/installer exited with status 2" << 30 << QString()
            << "FailureExitStatus"
            << "2";
        QTest::newRow("missing tool") << Tool::Missing << QByteArray() << QByteArray() << true
                                      << "Could not start %1/usr/sbin/installer: No such file or directory"
                                      << 10 << QString() << "FailureLaunch"
                                      << "No such file or directory";
        QTest::newRow("tool not executable") << Tool::NotExecutable << QByteArray() << QByteArray() << true
                                             << "Could not start %1/usr/sbin/installer: Permission denied"
                                             << 10 << QString() << "FailureLaunch"
                                             << "Permission denied";
    }

    void outcomes() {
        QFETCH(Tool, tool);
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, exit);
        QFETCH(bool, failed);
        QFETCH(QString, errorLine);
        QFETCH(int, barValue);
        QFETCH(QString, labelKey);
        QFETCH(QString, reasonKey);
        QFETCH(QString, reasonText);

        RunHost host(tool);
        host.standin(QStringLiteral("output"), output);
        host.standin(QStringLiteral("exit"), exit);
        ConsoleWatch console;
        auto ui = startInterface(host);
        CVViewController* c = ui->controller();
        // A run meant for German must have the German table: else the texts below prove nothing.
        if (qEnvironmentVariable("LINDREL_TEST_LANGUAGE") == u"de")
            QCOMPARE(localized("InstallFailed"), QStringLiteral("Die Installation ist fehlgeschlagen"));
        QVERIFY(isShownPanel(*ui, c->installationView));
        const QString heading =
            lindrel::platform::stringWithFormat(localized("Installing"), {c->appDisplayName});
        const qsizetype logStart = logLines(c).size() - 1;

        drop();
        QVERIFY(waitForResult(*ui));

        // The result panel.
        QVERIFY(!installationInProgress);
        QCOMPARE(bool(c->installFailed), failed);
        QCOMPARE(
            c->installationResultImageView->image(),
            Bundle::main().imageNamed(failed ? QStringLiteral("Alert.png") : QStringLiteral("Success.png")));
        QCOMPARE(c->installationResultImageView->image()->size(),
                 QSizeF(c->installationResultImageView->size()));
        QCOMPARE(c->installationResultLabel->text(),
                 localized(failed ? "InstallFailed" : "InstallSuccessful"));
        QCOMPARE(c->installationResultImageView->accessibleName(), c->installationResultLabel->text());
        QCOMPARE(c->installationSubResultLabel->text(),
                 localized(failed ? "InstallFailedSubResult" : "InstallSuccessfulSubResult"));
        QVERIFY(c->closeButton->isEnabled() && c->closeButton->isVisibleTo(ui->mainWindow()));
        QVERIFY(hasCloseButton(ui->mainWindow()));
        QVERIFY(ui->mainWindow()->isVisible());

        // Why it failed, under the outcome; Close carries both for a screen reader, and Show Log
        // comes with the log window's menu item.
        const QString reason = reasonKey.isEmpty()
                                   ? reasonText
                                   : lindrel::platform::stringWithFormat(
                                         localized(reasonKey.toLatin1().constData()), {reasonText});
        QCOMPARE(c->failureReasonLabel->text(), reason);
        QCOMPARE(c->failureReasonLabel->isVisibleTo(ui->mainWindow()), failed);
        QCOMPARE(reason.isEmpty(), !failed);
        // Close carries the outcome, the reason and the detail line, in reading order.
        const QString description = c->closeButton->accessibleDescription();
        QVERIFY2(description.startsWith(c->installationResultLabel->text()), qPrintable(description));
        QVERIFY2(description.contains(reason), qPrintable(description));
        QVERIFY2(description.endsWith(c->installationSubResultLabel->text()), qPrintable(description));
        QVERIFY(c->showLogButton->isEnabled() && c->showLogButton->isVisibleTo(ui->mainWindow()));

        // The bar and the label where the last records left them.
        QCOMPARE(c->installProgressIndicator->value(), barValue);
        QCOMPARE(c->progressInfoLabel->text(),
                 labelKey.isEmpty() ? heading : localized(labelKey.toLatin1().constData()));

        // The application log, in order; the reason of a failure comes before the result.
        const QString packagePath = host.path(QStringLiteral("/Volumes/Lindrel/Setup.pkg"));
        QStringList expected{QStringLiteral("Asking User Credentials"),
                             QStringLiteral("Stored User Credentials"),
                             QStringLiteral("Preparing for Installation!!!"),
                             QStringLiteral("Installing %1").arg(packagePath)};
        if (!errorLine.isEmpty())
            expected << QStringLiteral("Error: ") + (errorLine.contains(u"%1") ? errorLine.arg(host.root())
                                                                               : host.root() + errorLine);
        expected << (failed ? QStringLiteral("Installation failed...")
                            : QStringLiteral("Installation successful..."));
        QCOMPARE(logLines(c).mid(logStart, expected.size()), expected);
        QCOMPARE(c->packagePath, packagePath);

        // Every output line reached the console, in order.
        QStringList written;
        for (const QByteArray& line : output.split('\n'))
            if (!line.isEmpty())
                written << lindrel::engine::prepareLine(line);
        QStringList seen;
        for (const QString& message : console.messages())
            if (!written.isEmpty() && seen.size() < written.size() && message == written[seen.size()])
                seen << message;
        QCOMPARE(seen, written);

        // The tool had exactly the argument vector, and the log window was filled.
        if (tool == Tool::StandIn)
            QCOMPARE(QString::fromUtf8(host.standinFile(QStringLiteral("args"))),
                     QStringLiteral("%1\n-pkg\n%2\n-target\n%3\n-verboseR\n")
                         .arg(host.path(kTool), packagePath, host.root()));
    }

    // While the tool runs: the progress panel, its controls switched off, and no way to close.
    void whileRunning() {
        RunHost host;
        host.standin(QStringLiteral("output"), kSuccessOutput);
        host.standin(QStringLiteral("hold"), "4");
        auto ui = startInterface(host);
        CVViewController* c = ui->controller();
        QMainWindow* window = ui->mainWindow();
        const QRect geometry = window->geometry();
        drop();

        QTRY_COMPARE(c->progressInfoLabel->text(), localized("PHASE_WriteFiles"));
        QVERIFY(isShownPanel(*ui, c->installationProgressView));
        QVERIFY(!isShownPanel(*ui, c->installationView));
        QVERIFY(installationInProgress);
        QVERIFY(!isTermsAndConditionsAccepted);
        QVERIFY(!c->checkBoxButton->isEnabled());
        QVERIFY(c->termsOfServiceButton->isHidden());
        for (lindrel::widgets::Button* button : {c->multipleActionsButton, c->cancelButton})
            QVERIFY(button->isTransparent() && !button->isEnabled());
        QCOMPARE(c->installationInProgressImageView->image(), sourceIconImage);
        QCOMPARE(c->installProgressIndicator->value(), 10);
        QCOMPARE(c->installProgressViewBoldLabel->text(),
                 lindrel::platform::stringWithFormat(localized("Installing"), {c->appDisplayName}));

        // The close button is gone from a window that stays where it was, and closing is refused.
        QVERIFY(!hasCloseButton(window));
        QVERIFY(window->isVisible());
        QCOMPARE(window->geometry().size(), geometry.size());
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());

        // A second drop changes nothing.
        drop();
        QCOMPARE(logLines(c).count(QStringLiteral("Asking User Credentials")), 1);

        const auto children = childProcesses();
        QCOMPARE(children.count(QStringLiteral("tail")), 1);
        QCOMPARE(children.count(QStringLiteral("lindrel-relay")), 1); // the tool runs beside it
        const pid_t tool = host.standinFile(QStringLiteral("pid")).trimmed().toInt();
        QVERIFY(tool > 0 && !hasEnded(tool));
        host.release();
        QVERIFY(waitForResult(*ui));
        QVERIFY(hasCloseButton(window));
        QVERIFY(window->isVisible());
        QVERIFY(!lindrel::platform::terminationRequested());

        // Nothing of the run is left running, and rights are held from now on.
        const QList<pid_t> started = children.values() << tool;
        for (pid_t pid : started)
            QVERIFY2(hasEnded(pid), qPrintable(QString::number(pid)));
        QCOMPARE(c->registerUser(), 1);
        QCOMPARE(logLines(c).count(QStringLiteral("Asking User Credentials")), 1);
    }

    // A screen reader follows the run: the bar has the focus and says the phase; at the end Close
    // takes the focus once and says how it went and why, and keeps it once the log is ready.
    void screenReaderFollowsTheRun() {
        RunHost host;
        host.standin(QStringLiteral("output"),
                     "installer:PHASE:Preparing for installation…\ninstaller:%20\n"
                     "installer:PHASE:Writing files…\ninstaller:%60\n"
                     "installer:PHASE:Running package scripts…\n"
                     "installer: The install failed. (An error occurred while running scripts.)\n");
        host.standin(QStringLiteral("exit"), "1");
        auto ui = startInterface(host);
        CVViewController* c = ui->controller();
        ui->mainWindow()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(ui->mainWindow()));
        if (!AccessibleEvents::platform())
            QSKIP("this platform has no accessibility");
        AccessibleEvents events(c->progressInfoLabel);
        drop();
        QVERIFY(waitForResult(*ui));

        const QString bar = c->installProgressIndicator->objectName();
        QVERIFY(!events.of(QAccessible::Focus, bar).isEmpty());
        const QList<AccessibleEvent> phases = events.of(QAccessible::DescriptionChanged, bar);
        QVERIFY(phases.size() >= 2); // the heading, then at least the last phase
        for (const AccessibleEvent& event : phases)
            QCOMPARE(event.description, event.phase);
        QCOMPARE(phases.last().description, localized("PHASE_RunScripts"));

        const QList<AccessibleEvent> close = events.of(QAccessible::Focus, c->closeButton->objectName());
        QCOMPARE(close.size(), 1);
        QVERIFY2(
            close[0].description.contains(localized("InstallFailed")) &&
                close[0].description.contains(QStringLiteral("An error occurred while running scripts.")),
            qPrintable(close[0].description));
        // The focus stays where the result is, also once the log is ready.
        QTRY_VERIFY(c->showLogButton->isEnabled());
        QTest::qWait(100);
        QVERIFY(events.of(QAccessible::Focus, c->showLogButton->objectName()).isEmpty());
        QVERIFY(c->closeButton->hasFocus());
    }

    // While neither the bar nor the phase moves, the panel says so in steps of ten seconds and that
    // the installer still runs, and shows no time remaining, however many lines the installer
    // writes that change nothing on the panel; the next change clears it.
    void signOfLife_data() {
        QTest::addColumn<QByteArray>("chatter");
        QTest::newRow("silent") << QByteArray();
        QTest::newRow("lines that move nothing")
            << QByteArray("installer:STATUS:\ninstaller:%55.5\ninstaller:STATUS:Writing files…\n");
    }

    void signOfLife() {
        QFETCH(QByteArray, chatter);
        RunHost host;
        host.standin(QStringLiteral("output"), kSuccessOutput);
        host.standin(QStringLiteral("hold"), "5");
        host.standin(QStringLiteral("chatter"), chatter);
        ConsoleWatch console;
        auto ui = startInterface(host);
        CVViewController* c = ui->controller();
        drop();
        QTRY_COMPARE(c->installProgressIndicator->value(), 55);
        QCOMPARE(c->progressInfoLabel->text(), localized("PHASE_WriteFiles"));
        QVERIFY(c->progressStatusLabel->text().isEmpty());
        const QString tenSeconds =
            lindrel::platform::stringWithFormat(localized("StillWorking"), {QStringLiteral("10")});
        QTRY_COMPARE_WITH_TIMEOUT(c->progressStatusLabel->text(), tenSeconds, 15000);
        QVERIFY(c->progressStatusLabel->isVisibleTo(ui->mainWindow()));
        QVERIFY(c->timeRemainingLabel->text().isEmpty());
        QVERIFY(installationInProgress); // standing still is not failure
        if (!chatter.isEmpty()) {
            // The lines kept coming all along, and they did not count as progress.
            const qsizetype heard = console.messages().count(QStringLiteral("installer:STATUS:"));
            QVERIFY2(heard >= 15, qPrintable(QString::number(heard)));
        }
        host.release();
        QTRY_VERIFY(c->progressStatusLabel->text().isEmpty());
        QVERIFY(waitForResult(*ui));
        QVERIFY(!c->installFailed);
    }

    // Rights refused or cancelled leave the installation panel as it was; the next drop asks again.
    void rightsNotGranted_data() {
        QTest::addColumn<lindrel::platform::Rights>("answer");
        QTest::newRow("refused") << lindrel::platform::Rights::Refused;
        QTest::newRow("cancelled") << lindrel::platform::Rights::Cancelled;
    }

    void rightsNotGranted() {
        QFETCH(lindrel::platform::Rights, answer);
        RunHost host;
        host.config.rights = answer;
        ConsoleWatch console;
        auto ui = startInterface(host);
        CVViewController* c = ui->controller();
        const QStringList before = logLines(c);

        drop();
        QCOMPARE(logLines(c).mid(before.size() - 1),
                 QStringList({QStringLiteral("Asking User Credentials"), QString()}));
        QVERIFY(console.messages().contains(QStringLiteral("Authorization Copy Rights Failed\n")));
        QVERIFY(!c->myAuthorization);
        QVERIFY(isShownPanel(*ui, c->installationView));
        QVERIFY(!installationInProgress);
        QVERIFY(c->checkBoxButton->isEnabled());
        QVERIFY(!c->multipleActionsButton->isTransparent());
        QVERIFY(hasCloseButton(ui->mainWindow()));

        drop();
        QCOMPARE(logLines(c).count(QStringLiteral("Asking User Credentials")), 2);
        QVERIFY(host.standinFile(QStringLiteral("pid")).isEmpty()); // the tool never started

        // Granted at the third attempt: the installation goes ahead.
        host.config.rights = lindrel::platform::Rights::Granted;
        lindrel::platform::Host::configure(host.config);
        drop();
        QVERIFY(waitForResult(*ui));
        QCOMPARE(logLines(c).count(QStringLiteral("Asking User Credentials")), 3);
        QVERIFY(!c->installFailed);
    }

    // The mirror holds exactly what the system appended to its install log during the run, up to the
    // last lines that come just after the tool has ended.
    void mirrorHoldsTheRunsLines() {
        RunHost host;
        host.writeFile(kMirror, "a stale line of an earlier run\n");
        const QByteArray appended = "09:00:01 installd: PackageKit: Extracting Setup.pkg\n"
                                    "09:00:02 installd: PackageKit: Writing receipt\n"
                                    "09:00:03 installer: Install succeeded\n"
                                    "09:00:04 installer: The install was successful.\n"
                                    "09:00:05 installer: last line, written as the tool ends\n";
        const QByteArray late = "09:00:05 installd: PackageKit: Removing client PKInstallDaemonClient\n";
        host.standin(QStringLiteral("output"), "installer:%0.5\ninstaller:%1\n");
        host.standin(QStringLiteral("install-log"), appended);
        host.standin(QStringLiteral("late-log"), late);
        auto ui = startInterface(host);
        drop();
        QVERIFY(waitForResult(*ui));
        QCOMPARE(readAll(host.path(kMirror)), appended + late);
        QVERIFY(!childProcesses().contains(QStringLiteral("tail")));
        // The log window shows it as the install log.
        const QString shown = ui->controller()->logTextView->toPlainText();
        QVERIFY2(shown.endsWith(QStringLiteral("Installer Logs:\n") + QString::fromUtf8(appended + late)),
                 qPrintable(shown));
    }

    // The mirror goes on with the system install log as the system turns it over, and with a log
    // that only appears during the run, from its first line.
    void mirrorFollowsTheLog_data() {
        QTest::addColumn<bool>("logAtStart");
        QTest::addColumn<QByteArray>("rotate"); // the stand-in's rotate file; empty: the log stays
        QTest::newRow("renamed and created anew") << true << QByteArray("2");
        QTest::newRow("truncated") << true << QByteArray("2 truncate");
        QTest::newRow("no install log at the start") << false << QByteArray();
        QTest::newRow("no install log at the start, then renamed") << false << QByteArray("2");
    }

    void mirrorFollowsTheLog() {
        QFETCH(bool, logAtStart);
        QFETCH(QByteArray, rotate);
        // Lines 1 and 2 go to the log as it was, 3 and 4 after it was turned over. Those are shorter:
        // tail tells a truncation by the file having shrunk.
        const QByteArray before = "09:00:01 installd: PackageKit: Extracting Setup.pkg onto the volume\n"
                                  "09:00:02 installd: PackageKit: Writing the receipt of Setup.pkg\n";
        const QByteArray after = "09:00:03 installer: ok\n09:00:04 installer: done\n";
        RunHost host;
        if (!logAtStart)
            QVERIFY(QFile::remove(host.path(kInstallLog)));
        host.standin(QStringLiteral("output"),
                     "installer:%10\ninstaller:%20\ninstaller:%30\ninstaller:%40\n");
        host.standin(QStringLiteral("install-log"), before + after);
        if (!rotate.isEmpty()) {
            // Turned over some time into the run, once the mirror has the lines before: lines
            // emptied away before anyone read them are gone for any reader.
            host.standin(QStringLiteral("rotate"), rotate);
            host.standin(QStringLiteral("hold"), "2");
        }
        auto ui = startInterface(host);
        QElapsedTimer clock;
        clock.start();
        drop();
        while (host.standinFile(QStringLiteral("pid")).isEmpty() && clock.elapsed() < kRunTimeoutMs)
            QTest::qWait(1);
        qInfo("the tool started %lld ms after the drop", clock.elapsed()); // shown, never asserted
        if (!rotate.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(readAll(host.path(kMirror)), before, kRunTimeoutMs);
            host.release();
        }
        QVERIFY(waitForResult(*ui));

        QCOMPARE(readAll(host.path(kMirror)), before + after);
        if (!rotate.isEmpty()) // the log was indeed turned over
            QCOMPARE(readAll(host.path(kInstallLog)), after);
    }

    // Whatever is planted at the mirror's path is left alone, without a hang; the installation
    // goes on without a mirror and the application log says why.
    void plantedMirrorPath_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("symbolic link") << "link"
                                       << "is a symbolic link";
        QTest::newRow("FIFO") << "fifo"
                              << "is a FIFO";
        QTest::newRow("folder") << "folder"
                                << "Is a directory";
        QTest::newRow("second name of a file") << "hardlink"
                                               << "has other names (hard links)";
        QTest::newRow("another user's file") << "foreign"
                                             << "belongs to another user";
    }

    void plantedMirrorPath() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        RunHost host;
        const QString mirror = host.path(kMirror);
        const QString precious = host.path(QStringLiteral("/precious.txt"));
        host.writeFile(QStringLiteral("/precious.txt"), "precious\n");
        const QByteArray path = QFile::encodeName(mirror);
        if (kind == u"link") {
            QVERIFY(QFile::link(precious, mirror));
        } else if (kind == u"fifo") {
            QVERIFY(::mkfifo(path.constData(), 0666) == 0);
        } else if (kind == u"folder") {
            QVERIFY(QDir().mkpath(mirror));
        } else if (kind == u"hardlink") {
            QVERIFY(::link(QFile::encodeName(precious).constData(), path.constData()) == 0);
        } else {
            if (::geteuid() != 0)
                QSKIP("only root can give a file to another user");
            host.writeFile(kMirror, "someone else's\n");
            QVERIFY(::chown(path.constData(), 65534, 65534) == 0);
        }
        host.standin(QStringLiteral("output"), "installer:%1\n");
        host.standin(QStringLiteral("install-log"), "appended during the run\n");
        auto ui = startInterface(host);
        CVViewController* c = ui->controller();
        drop();
        QVERIFY(waitForResult(*ui));

        QVERIFY(!c->installFailed);
        QVERIFY(!c->fileMonitoringtask);
        const QString line = QStringLiteral("Install log mirror not started: ");
        const QStringList lines = logLines(c).filter(line);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(reason), qPrintable(lines[0]));
        QCOMPARE(readAll(precious), QByteArray("precious\n"));
        if (kind == u"foreign")
            QCOMPARE(readAll(mirror), QByteArray("someone else's\n"));

        // What lies there is not this run's log: the log window says the install log cannot be read.
        QCOMPARE(c->logTextView->toPlainText(), kUnreadableMirror);
        const QStringList after =
            logLines(c).mid(logLines(c).indexOf(QStringLiteral("Installation successful...")));
        QVERIFY2(after.contains(kMirrorNotThisRuns), qPrintable(after.join(u'\n')));
        QCOMPARE(after.indexOf(QStringLiteral("Error: Could not find corvane_install.log")),
                 after.indexOf(kMirrorNotThisRuns) + 1);
    }

    // The program going away during a run stops the mirror at once; the tool, which runs as root,
    // finishes its work, also when it writes after its reader has gone.
    void endingMidRun() {
        RunHost host;
        host.standin(QStringLiteral("output"), kSuccessOutput);
        host.standin(QStringLiteral("install-log"), kStandinLog);
        host.standin(QStringLiteral("hold"), "2");
        auto ui = startInterface(host);
        drop();
        QTRY_COMPARE(ui->controller()->progressInfoLabel->text(), localized("PHASE_PrepareInstall"));
        const pid_t tail = childProcesses().value(QStringLiteral("tail"));
        const pid_t relay = childProcesses().value(QStringLiteral("lindrel-relay"));
        QVERIFY(tail > 0 && relay > 0);
        ui.reset();
        QVERIFY(hasEnded(tail));
        QVERIFY(!hasEnded(relay));
        host.release();
        int status = 0;
        QCOMPARE(::waitpid(relay, &status, 0), relay);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(QString::number(status, 16)));
        QVERIFY(readAll(host.path(kInstallLog)).endsWith(kStandinLog));
        QVERIFY(noneLeftNaming(host.root()));
    }

    // A package script that starts a daemon leaves it holding the tool's output: the run still ends
    // when the tool does, and the daemon, which belongs to the package, is left alone.
    void packageDaemonHoldsTheOutput() {
        RunHost host;
        host.standin(QStringLiteral("output"), kSuccessOutput);
        host.standin(QStringLiteral("daemon"), "");
        auto ui = startInterface(host);
        drop();
        QVERIFY(waitForResult(*ui));
        QVERIFY(!ui->controller()->installFailed);
        QCOMPARE(ui->controller()->installationResultLabel->text(), localized("InstallSuccessful"));
        const pid_t daemon = host.standinFile(QStringLiteral("daemon-pid")).trimmed().toInt();
        QVERIFY(daemon > 0);
        QVERIFY2(!hasEnded(daemon), "the daemon should still run");
        QVERIFY(!childProcesses().contains(QStringLiteral("lindrel-relay")));
        ::kill(daemon, SIGKILL);
        QVERIFY(noneLeftNaming(host.root()));
    }

    // A quit just after the tool has ended, while the mirror catches up: the wait for the mirror's
    // last lines is called off, tail is stopped with the run, and the log says how it went.
    void quitJustAfterTheToolEnds() {
        RunHost host;
        host.standin(QStringLiteral("output"), kSuccessOutput);
        host.standin(QStringLiteral("busy-log"), "3000"); // the mirror cannot catch up for a while
        auto ui = startInterface(host);
        CVViewController* c = ui->controller();
        drop();
        QVERIFY(installationInProgress);
        QTRY_VERIFY_WITH_TIMEOUT(!installationInProgress, kRunTimeoutMs); // the tool has ended
        QVERIFY(isShownPanel(*ui, c->installationProgressView));          // the result panel is not up yet
        const pid_t tail = childProcesses().value(QStringLiteral("tail"));
        QVERIFY(tail > 0);
        c->exitApplication();
        QElapsedTimer clock;
        clock.start();
        ui.reset();
        qInfo("the program ended %lld ms after the quit", clock.elapsed()); // shown, never asserted
        QVERIFY(hasEnded(tail));
        const QByteArray log = readAll(host.path(QStringLiteral("/var/tmp/corvane/Lindrel_Installer.log")));
        QVERIFY2(log.contains(" : Installation successful...\n"), log.constData());
        QVERIFY(noneLeftNaming(host.root()));
    }

    // Last of all: QProcess starts its child in a way that leaves ThreadSanitizer believing this
    // process has forked, after which it refuses to let a thread start.
    // The same for the program as its own process: it ends normally, or is killed; the mirror's tail
    // never outlives it for long.
    void programEnds_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("tailGoneWithinMs");
        QTest::newRow("ends normally") << "normal" << 0;
        QTest::newRow("killed") << "crash" << 5000; // tail looks for the program at every check
    }

    void programEnds() {
        QFETCH(QString, how);
        QFETCH(int, tailGoneWithinMs);
        RunHost host;
        host.standin(QStringLiteral("output"), kSuccessOutput);
        host.standin(QStringLiteral("install-log"), kStandinLog);
        host.standin(QStringLiteral("hold"), "2");
        host.writeFile(QStringLiteral("/simulated-host.ini"), "cpu-type = 7\nfree-bytes = 500000000000\n");

        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--program-run"), how, host.root()});
        QVERIFY(program.waitForFinished(kRunTimeoutMs));
        if (how == u"crash") {
            QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        } else {
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
        }
        const QList<QByteArray> pids = host.standinFile(QStringLiteral("children")).trimmed().split(' ');
        QCOMPARE(pids.size(), 2);
        const pid_t tail = pids[0].toInt();
        const pid_t relay = pids[1].toInt();

        QElapsedTimer clock;
        clock.start();
        while (!hasEnded(tail) && clock.elapsed() < tailGoneWithinMs)
            QTest::qWait(20);
        QVERIFY2(hasEnded(tail), "the mirror's tail outlived the program");
        QVERIFY(!hasEnded(relay));
        // The tool now writes with no one to read: it still completes, with the tool's status.
        host.release();
        // The orphans came to this process: collect them.
        int status = 0;
        QCOMPARE(::waitpid(relay, &status, 0), relay);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(QString::number(status, 16)));
        QVERIFY(readAll(host.path(kInstallLog)).endsWith(kStandinLog));
        ::waitpid(tail, nullptr, WNOHANG);
        QVERIFY(noneLeftNaming(host.root()));
    }

    void cleanupTestCase() {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
};

// The program for programEnds: starts an installation on the host, records its children, then ends
// as asked.
static int programRun(int argc, char** argv) {
    QApplication application(argc, argv);
    const QString how = QString::fromLocal8Bit(argv[2]);
    const QString root = QString::fromLocal8Bit(argv[3]);
    QString error;
    const auto config = lindrel::platform::Host::forSimulatedHost(root, &error);
    if (!config) {
        qWarning("%s", qPrintable(error));
        return 2;
    }
    lindrel::platform::Host::configure(*config);
    Bundle::main().loadLocalizations();
    auto ui = std::make_unique<MainInterface>();
    ui->mainWindow()->show();
    drop();
    QElapsedTimer clock;
    clock.start();
    QMultiMap<QString, pid_t> children;
    while (clock.elapsed() < kRunTimeoutMs) {
        QCoreApplication::processEvents();
        children = childProcesses();
        if (children.contains(QStringLiteral("tail")) && children.contains(QStringLiteral("lindrel-relay")))
            break;
        QThread::msleep(5);
    }
    QFile record(root + QStringLiteral("/standin/children"));
    if (!record.open(QIODevice::WriteOnly))
        return 3;
    record.write(QByteArray::number(children.value(QStringLiteral("tail"))) + ' ' +
                 QByteArray::number(children.value(QStringLiteral("lindrel-relay"))) + '\n');
    record.close();
    if (how == u"crash")
        ::kill(::getpid(), SIGKILL); // no destructor, no exit handler: as sudden as an end can be
    ui.reset();
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && qstrcmp(argv[1], "--program-run") == 0)
        return programRun(argc, argv);
    QApplication application(argc, argv);
    TestInstallRun test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_installrun.moc"
