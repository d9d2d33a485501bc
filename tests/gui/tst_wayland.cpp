// The wizard under Wayland, driven through the accessibility tree alone: a headless weston, a
// session bus and an accessibility bus of the test's own, the wizard on Qt's wayland platform, and a
// small AT-SPI client (atspi_drive.py) that finds each control by its role and accessible name,
// does its named action and waits for what the wizard shows next. No pointer and no keyboard:
// xdotool cannot reach a Wayland client, and every step a screen reader's user takes must be an
// action the tree offers. The test ends each process it started by its pid, and none may be left.
#include "WizardDriver.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/prctl.h>

using gui::Wizard;

namespace {

using gui::commandOf;
using gui::endByPid;
using gui::expectedStart;
using gui::kInstalledFile;
using gui::program;

const QString kDriver = QStringLiteral(LINDREL_ATSPI_DRIVER);
// Debian's own interpreter: python3-pyatspi is installed for it alone.
const QString kPython = QStringLiteral(LINDREL_DEBIAN_PYTHON3);
const QString kBusLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
const QString kSocket = QStringLiteral("lindrel-wayland");
constexpr int kDriverSkips = 77; // the driver's status when pyatspi cannot be imported
constexpr const char* kSeeAbove = "the driver's output is above";

bool writeText(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
}

// A headless weston, a session bus and the accessibility bus launcher, all in a runtime folder of
// the test's own (mode 0700, as Wayland and D-Bus want it).
class Session {
public:
    explicit Session(QString folder) : folder_(std::move(folder)) {}
    ~Session() {
        if (QTest::currentTestFailed())
            qInfo().noquote() << QStringLiteral("weston:\n%1\ndbus-daemon:\n%2\nat-spi-bus-launcher:\n%3")
                                     .arg(QString::fromUtf8(weston_.log()), QString::fromUtf8(bus_.log()),
                                          QString::fromUtf8(launcher_.log()));
        stop();
    }

    QString busAddress() const { return QStringLiteral("unix:path=%1/bus").arg(folder_); }

    // What the wizard and the driver run with: this session alone, no X display, English names.
    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"DISPLAY", "WAYLAND_SOCKET", "AT_SPI_BUS_ADDRESS", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_);
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), kSocket);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress());
        return environment;
    }

    // Empty once all three run; otherwise why not.
    QString start() {
        if (!QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return QStringLiteral("cannot make %1 private").arg(folder_);
        // No on-screen keyboard: weston would start one as a client of its own.
        const QString westonConfig = folder_ + QStringLiteral("/weston.ini");
        // A bus that starts nothing by itself: every daemon on it is one the test knows of.
        const QString busConfig = folder_ + QStringLiteral("/session.conf");
        if (!writeText(westonConfig, QStringLiteral("[core]\nidle-time=0\n[input-method]\npath=\n")) ||
            !writeText(busConfig, QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                                                 "Configuration 1.0//EN\"\n"
                                                 " \"http://www.freedesktop.org/standards/dbus/1.0/"
                                                 "busconfig.dtd\">\n"
                                                 "<busconfig>\n"
                                                 "  <type>session</type>\n"
                                                 "  <listen>%1</listen>\n"
                                                 "  <auth>EXTERNAL</auth>\n"
                                                 "  <policy context=\"default\">\n"
                                                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                                 "    <allow eavesdrop=\"true\"/>\n"
                                                 "    <allow own=\"*\"/>\n"
                                                 "  </policy>\n"
                                                 "</busconfig>\n")
                                      .arg(busAddress())))
            return QStringLiteral("cannot write the configuration files");

        if (!weston_.start({program("weston"), QStringLiteral("--backend=headless-backend.so"),
                            QStringLiteral("--socket=") + kSocket, QStringLiteral("--config=") + westonConfig,
                            QStringLiteral("--idle-time=0"), QStringLiteral("--width=1280"),
                            QStringLiteral("--height=1024")},
                           folder_ + QStringLiteral("/weston.log"), {}, environment()))
            return QStringLiteral("cannot start weston");
        QDeadlineTimer deadline(20000);
        while (!QFileInfo(folder_ + QLatin1Char('/') + kSocket).exists()) {
            if (deadline.hasExpired() || !weston_.running())
                return QStringLiteral("weston opened no socket");
            QThread::msleep(20);
        }

        const QString addressFile = folder_ + QStringLiteral("/bus-address");
        if (!bus_.start({program("dbus-daemon"), QStringLiteral("--nofork"),
                         QStringLiteral("--config-file=") + busConfig, QStringLiteral("--print-address")},
                        folder_ + QStringLiteral("/dbus-daemon.log"), addressFile, environment()))
            return QStringLiteral("cannot start dbus-daemon");
        while (!gui::readFile(addressFile).endsWith('\n')) {
            if (deadline.hasExpired() || !bus_.running())
                return QStringLiteral("dbus-daemon printed no address");
            QThread::msleep(20);
        }

        // It starts the accessibility bus, whose registry daemon the bus starts when first asked.
        if (!launcher_.start({kBusLauncher, QStringLiteral("--launch-immediately")},
                             folder_ + QStringLiteral("/at-spi-bus-launcher.log"), {}, environment()))
            return QStringLiteral("cannot start at-spi-bus-launcher");
        // A client that asks before the launcher holds its name settles for the session bus and
        // never finds the registry.
        while (!nameOwned(QStringLiteral("org.a11y.Bus"))) {
            if (deadline.hasExpired() || !launcher_.running())
                return QStringLiteral("at-spi-bus-launcher did not take its name on the bus");
            QThread::msleep(50);
        }
        return {};
    }

    // Ends every daemon of the session, each by its pid, the last started first. Returns those that
    // did not end when asked.
    QStringList stop() {
        QStringList stubborn;
        // The registry daemon and the accessibility bus came from the launcher; they run below this
        // test.
        for (qint64 pid : gui::runningDescendantsOf(::getpid()))
            if (commandOf(pid) == QLatin1String("at-spi2-registryd") && !endByPid(pid))
                stubborn << QStringLiteral("at-spi2-registryd");
        if (!launcher_.stop())
            stubborn << QStringLiteral("at-spi-bus-launcher");
        const qint64 sessionBus = bus_.pid();
        for (qint64 pid : gui::runningDescendantsOf(::getpid()))
            if (pid != sessionBus && commandOf(pid) == QLatin1String("dbus-daemon") && !endByPid(pid))
                stubborn << QStringLiteral("the accessibility bus");
        if (!bus_.stop())
            stubborn << QStringLiteral("dbus-daemon");
        if (!weston_.stop())
            stubborn << QStringLiteral("weston");
        return stubborn;
    }

private:
    bool nameOwned(const QString& name) const { return gui::nameOwned(busAddress(), name); }

    QString folder_;
    gui::Daemon weston_;
    gui::Daemon bus_;
    gui::Daemon launcher_;
};

} // namespace

class TestWayland : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    int hosts_ = 0;
    int sessions_ = 0;

    QString newHost(const QHash<QString, QString>& settings) {
        const QString host = dir_.filePath(QStringLiteral("H%1").arg(++hosts_));
        return gui::makeHost(host, settings) ? host : QString();
    }

    QString newSessionFolder() {
        const QString folder = dir_.filePath(QStringLiteral("runtime%1").arg(++sessions_));
        return QDir().mkdir(folder) ? folder : QString();
    }

    // Why this machine cannot run the test, or empty.
    static QString whyNotHere() {
        for (const char* name : {"weston", "dbus-daemon", "dbus-send"})
            if (program(name).isEmpty())
                return QStringLiteral("%1 is missing (scripts/setup.sh installs it)")
                    .arg(QLatin1String(name));
        if (!QFileInfo(kBusLauncher).isExecutable())
            return QStringLiteral("%1 is missing (at-spi2-core; scripts/setup.sh installs it)")
                .arg(kBusLauncher);
        const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                               QStringLiteral("/platforms/libqwayland-generic.so");
        if (!QFile::exists(plugin))
            return QStringLiteral("Qt's wayland platform is missing: no %1 (qt6-wayland; scripts/setup.sh "
                                  "installs it)")
                .arg(plugin);
        if (!QFileInfo(kPython).isExecutable())
            return QStringLiteral("%1 is missing").arg(kPython);
        QProcess probe; // the driver with no steps: it only imports pyatspi
        probe.start(kPython, {kDriver, QStringLiteral("0")});
        if (!probe.waitForFinished(30000)) {
            probe.kill();
            probe.waitForFinished();
            return {}; // not a missing program: the test goes on and says what fails
        }
        if (probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == kDriverSkips)
            return QStringLiteral("python3-pyatspi is missing (scripts/setup.sh installs it): %1")
                .arg(QString::fromLocal8Bit(probe.readAllStandardError()).trimmed());
        return {};
    }

    // One step of the driver: its verb and its arguments (see atspi_drive.py).
    using Step = std::initializer_list<const char*>;

    // Runs the driver's steps against the process `pid`; prints what it said when it failed.
    static bool drive(const Session& session, qint64 pid, std::initializer_list<Step> steps) {
        QStringList arguments = {kDriver, QStringLiteral("--timeout"), QStringLiteral("30"),
                                 QString::number(pid)};
        for (const Step& step : steps)
            for (const char* word : step)
                arguments << QString::fromUtf8(word);
        QProcess driver;
        driver.setProcessEnvironment(session.environment());
        driver.start(kPython, arguments);
        if (!driver.waitForFinished(240000)) {
            driver.kill();
            driver.waitForFinished();
        }
        const bool done = driver.exitStatus() == QProcess::NormalExit && driver.exitCode() == 0;
        // Printed whole: QtTest cuts a failure's message short.
        if (!done)
            qInfo().noquote() << QStringLiteral("the driver said:\n%1%2")
                                     .arg(QString::fromUtf8(driver.readAllStandardOutput()),
                                          QString::fromUtf8(driver.readAllStandardError()));
        return done;
    }

    // The wizard on Qt's wayland platform in this session, its accessibility bridge on.
    static Wizard::Launch waylandLaunch(const Session& session) {
        Wizard::Launch launch;
        launch.environment = session.environment();
        launch.environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        launch.platform = QStringLiteral("wayland");
        return launch;
    }

    // The end of every road: the wizard has quit by itself; then the session ends, and nothing of
    // either is left running.
    void checkEnded(Wizard& wizard, Session& session) {
        QVERIFY2(wizard.waitForExit(), qPrintable(wizard.diagnostics()));
        QCOMPARE(wizard.exitCode(), 0);
        const QStringList stubborn = session.stop();
        QVERIFY2(stubborn.isEmpty(),
                 qPrintable(QStringLiteral("needed SIGKILL: ") + stubborn.join(QStringLiteral(", "))));
        const QSet<qint64> left = gui::leftProcesses();
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("%1 process(es) still ran").arg(left.size())));
    }

private slots:
    void initTestCase() {
        QVERIFY(QFile::exists(gui::kSandbox));
        QVERIFY(QFile::exists(kDriver));
        QVERIFY(dir_.isValid());
        // Processes whose parent ends are handed to this test, so none hides.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
        if (const QString reason = whyNotHere(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
    }

    void cleanup() { gui::leftProcesses(0); }

    // Tick the box, read the terms and come back, install, watch the run, read the result, open the
    // log window, and close: each a named action on a named control.
    void accessibleRoad() {
        const QString folder = newSessionFolder();
        QVERIFY(!folder.isEmpty());
        Session session(folder);
        const QString failure = session.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(drive(session, 0, {{"bus"}}), kSeeAbove);

        // Long enough a run for the progress panel to be read, also on a busy machine.
        const QString host = newHost({{QStringLiteral("installer-seconds"), QStringLiteral("5")}});
        QVERIFY(!host.isEmpty());
        Wizard wizard(host);
        QVERIFY(wizard.start(waylandLaunch(session)));
        const qint64 pid = wizard.pid();

        // Install waits for the box; ticking it through its Toggle action makes Install available,
        // as a click does.
        QVERIFY2(drive(session, pid,
                       {{"state", "check box", "Accept the licence", "!checked"},
                        {"state", "push button", "Install Now", "!sensitive"},
                        {"do", "check box", "Accept the licence", "Toggle"},
                        {"state", "check box", "Accept the licence", "checked"},
                        {"state", "push button", "Install Now", "sensitive"}}),
                 kSeeAbove);

        // The terms, and back.
        QVERIFY2(drive(session, pid,
                       {{"do", "push button", "Read the Licence Agreement", "Press"},
                        {"text", "text", "Licence agreement text", "1. Definitions"},
                        {"do", "push button", "Go Back", "Press"},
                        {"gone", "text", "Licence agreement text"},
                        {"state", "check box", "Accept the licence", "checked"}}),
                 kSeeAbove);
        QVERIFY2(!wizard.log().contains("Asking User Credentials"), wizard.log().constData());

        // Install; the bar moves, then the result panel says how it went.
        QVERIFY2(drive(session, pid,
                       {{"do", "push button", "Install Now", "Press"},
                        {"value", "progress bar", "Installation progress", "1"},
                        {"showing", "label", "The installation was successful"},
                        {"showing", "label",
                         "Lindrel is installed and ready. Start Tessarin 5 to begin using it."}}),
                 kSeeAbove);
        QVERIFY2(wizard.waitForLog(expectedStart(host) << QStringLiteral("Installation successful")),
                 qPrintable(wizard.diagnostics()));
        QVERIFY(QFile::exists(host + kInstalledFile));

        // Show Log opens the log window wherever the compositor puts it, with the joined log in it;
        // Close Installer then ends the wizard.
        QVERIFY2(drive(session, pid,
                       {{"do", "push button", "Show Log", "Press"},
                        {"showing", "frame", "Installer Log"},
                        {"text", "text", "Log text", "Installation successful"},
                        {"do", "push button", "Close Installer", "Press"}}),
                 kSeeAbove);
        checkEnded(wizard, session);
    }

    // A failed installation: the result panel says so, and Close, where a screen reader lands,
    // carries the installer's reason.
    void failureRoad() {
        const QString folder = newSessionFolder();
        QVERIFY(!folder.isEmpty());
        Session session(folder);
        const QString failure = session.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(drive(session, 0, {{"bus"}}), kSeeAbove);

        const QString host = newHost({{QStringLiteral("installer-seconds"), QStringLiteral("1")},
                                      {QStringLiteral("installer-outcome"), QStringLiteral("failure")}});
        QVERIFY(!host.isEmpty());
        Wizard wizard(host);
        QVERIFY(wizard.start(waylandLaunch(session)));
        QVERIFY2(
            drive(session, wizard.pid(),
                  {{"do", "check box", "Accept the licence", "Toggle"},
                   {"do", "push button", "Install Now", "Press"},
                   {"showing", "label", "The installation failed"},
                   // The reason's label is read as what it says: the tool's words, introduced.
                   {"showing", "label",
                    "The installer said: “The Installer encountered an error that caused the installation to "
                    "fail. Contact the software manufacturer for assistance. An error occurred while running "
                    "scripts from the package “Setup.pkg”.”"},
                   {"description", "push button", "Close Installer",
                    "An error occurred while running scripts from the package"}}),
            kSeeAbove);
        QVERIFY2(wizard.waitForLog(expectedStart(host) << QStringLiteral("Installation failed")),
                 qPrintable(wizard.diagnostics()));
        QVERIFY(!wizard.log().contains("Installation successful"));
        QVERIFY(!QFile::exists(host + kInstalledFile));
        QVERIFY2(drive(session, wizard.pid(), {{"do", "push button", "Close Installer", "Press"}}),
                 kSeeAbove);
        checkEnded(wizard, session);
    }
};

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
