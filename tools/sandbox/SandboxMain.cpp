#include "SandboxMain.h"

#include "ApplicationMain.h"
#include "CommandLine.h"
#include "ContactSheet.h"
#include "FirstPaintReport.h"
#include "SandboxHost.h"
#include "platform/Host.h"
#include "platform/HostPaths.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace lindrel::sandbox {

namespace {

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

int failure(const QString& message) {
    print(stderr, QStringLiteral("lindrel-sandbox: %1\n").arg(message));
    return 1;
}

QString absolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void printApplicationLog(const QString& hostDir) {
    const QString path = hostDir + QLatin1String(paths::AppLogFile);
    print(stdout, QStringLiteral("\n===== Application log (%1) =====\n").arg(path));
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly)) {
        print(stdout, QStringLiteral("(not readable: %1)\n").arg(log.errorString()));
        return;
    }
    QByteArray text = log.readAll();
    if (!text.endsWith('\n'))
        text += '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    print(stdout, QStringLiteral("===== End of the application log =====\n"));
}

int initCommand(int argc, char** argv, const Command& command) {
    // The build lays out the bundle, the package and the installer tool beside this executable.
    QCoreApplication application(argc, argv);
    const QDir buildDir(QCoreApplication::applicationDirPath());
    const QString hostDir = absolute(command.hostDir);
    const bool existing = isHost(hostDir);
    QString error;
    if (!initHost(hostDir,
                  {buildDir.filePath(QStringLiteral("Lindrel.app")),
                   buildDir.filePath(QStringLiteral("Setup.pkg")),
                   buildDir.filePath(QStringLiteral("lindrel-installer"))},
                  &error))
        return failure(error);
    print(stdout,
          existing ? QStringLiteral(
                         "Simulated host %1: bundle, package and installer tool replaced, the rest kept.\n")
                         .arg(hostDir)
                   : QStringLiteral("Simulated host ready at %1\n").arg(hostDir));
    print(stdout, QStringLiteral("Run the wizard on it with: lindrel-sandbox run %1\n").arg(hostDir));
    return 0;
}

struct ScreenshotState {
    QString file;
    QString hostDir;
    int delayMs = 0;
    bool mainWindowUp = false;
    bool saved = false;
};

// The window in front: the active one, else a modal one, else the main window; null while none
// is shown.
QWidget* frontWindow() {
    for (QWidget* candidate : {QApplication::activeWindow(), QApplication::activeModalWidget()})
        if (candidate && candidate->isVisible())
            return candidate;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        if (qobject_cast<QMainWindow*>(window) && window->isVisible())
            return window;
    return nullptr;
}

// What the user sees of the wizard: the window in front (a sheet together with the window it
// belongs to; `widget` when no other is in front), taken from the screen where there is one, else
// rendered.
QPixmap shotOf(QWidget* widget) {
    QWidget* front = frontWindow();
    if (!front || !front->isVisible())
        front = widget;
    QRect area = front->frameGeometry();
    if (front->parentWidget() && front->parentWidget()->window()->isVisible())
        area |= front->parentWidget()->window()->frameGeometry();
    if (QGuiApplication::platformName() == QLatin1String("xcb") && front->screen()) {
        const QPixmap shot = front->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        if (!shot.isNull())
            return shot;
    }
    // grab() renders at the widget's device pixel ratio, that of its screen.
    return front->grab();
}

// Saves what the wizard shows as PNG and prints the application log; on failure ends the running
// loop with 1.
void takeScreenshot(QWidget* widget, ScreenshotState& state) {
    const QPixmap shot = shotOf(widget);
    if (!shot.save(state.file, "PNG")) {
        print(stderr, QStringLiteral("lindrel-sandbox: cannot save the screenshot to %1\n").arg(state.file));
        QCoreApplication::exit(1);
        return;
    }
    state.saved = true;
    print(stdout, QStringLiteral("Screenshot saved to %1\n").arg(state.file));
    printApplicationLog(state.hostDir);
}

// The screenshot of this run, for the start-up hook below, which takes no arguments.
std::weak_ptr<ScreenshotState> pendingScreenshot;

void shootStartupAlert(const std::shared_ptr<ScreenshotState>& state) {
    if (state->mainWindowUp || state->saved)
        return;
    QWidget* alert = QApplication::activeModalWidget();
    if (!alert) { // not yet: start-up is still on its way to the alert or to the main window
        QTimer::singleShot(200, qApp, [state] { shootStartupAlert(state); });
        return;
    }
    takeScreenshot(alert, *state);
    // Ends the alert's own loop; the wizard then ends as it does once the alert is dismissed.
    if (state->saved)
        QCoreApplication::exit(0);
}

// Start-up can hold the wizard in a modal alert (the hardware alert) before the main window is
// up; the screenshot then shows that alert, so that a run without a display always ends.
void watchForStartupAlert() {
    if (const std::shared_ptr<ScreenshotState> state = pendingScreenshot.lock())
        QTimer::singleShot(state->delayMs, qApp, [state] { shootStartupAlert(state); });
}
Q_COREAPP_STARTUP_FUNCTION(watchForStartupAlert)

// Pictures on request (run --shot-dir): SIGUSR1 only writes a byte to a pipe, the one thing a
// signal handler may safely do here; the loop reads the pipe and saves the window in front.
int shotPipe[2] = {-1, -1};
QString shotDir;

void requestShot(int) {
    const int savedErrno = errno; // the handler interrupts code that may read errno next
    const char request = 1;
    // A full pipe already holds more requests than anyone waits for: dropping this one is fine.
    [[maybe_unused]] const ssize_t written = ::write(shotPipe[1], &request, 1);
    errno = savedErrno;
}

bool installShotRequests(QString* error) {
    // Close-on-exec: the wizard's children (the relay, tail) have no business with the pipe.
    if (::pipe2(shotPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = QStringLiteral("cannot make the pipe for shot requests: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct sigaction action {};
    action.sa_handler = requestShot;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGUSR1, &action, nullptr) != 0) {
        *error =
            QStringLiteral("cannot handle SIGUSR1: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

class ShotTaker : public QObject {
public:
    ShotTaker(QString dir, int readEnd, QObject* parent)
        : QObject(parent), dir_(std::move(dir)), readEnd_(readEnd),
          notifier_(readEnd, QSocketNotifier::Read, this) {
        connect(&notifier_, &QSocketNotifier::activated, this, &ShotTaker::readRequests);
    }

private:
    void readRequests() {
        char requests[64];
        ssize_t count = 0;
        while ((count = ::read(readEnd_, requests, sizeof requests)) > 0)
            for (ssize_t i = 0; i < count; ++i)
                // Input sent just before the request may still be on its way: let it land and paint.
                QTimer::singleShot(SettleMs, this, &ShotTaker::shoot);
    }

    void shoot() {
        QWidget* front = frontWindow();
        if (!front) { // start-up has not shown a window yet
            QTimer::singleShot(100, this, &ShotTaker::shoot);
            return;
        }
        const QString file =
            QDir(dir_).absoluteFilePath(QStringLiteral("%1.png").arg(next_, 2, 10, QLatin1Char('0')));
        if (!QDir().mkpath(dir_) || !shotOf(front).save(file, "PNG")) {
            print(stderr, QStringLiteral("lindrel-sandbox: cannot save the shot to %1\n").arg(file));
            print(stdout, QStringLiteral("shot-failed %1\n").arg(file));
            return;
        }
        ++next_;
        print(stdout, QStringLiteral("shot %1\n").arg(file));
    }

    static constexpr int SettleMs = 150;
    QString dir_;
    int readEnd_;
    int next_ = 1;
    QSocketNotifier notifier_;
};

// Requests that came before the application object wait in the pipe until it is there; the
// modal loop of a start-up alert serves them too.
void serveShotRequests() {
    if (!shotDir.isEmpty() && shotPipe[0] >= 0)
        new ShotTaker(shotDir, shotPipe[0], qApp);
}
Q_COREAPP_STARTUP_FUNCTION(serveShotRequests)

// For tests that drive the wizard with real input (LINDREL_SANDBOX_REPORT_GEOMETRY set): whenever
// one of the controls they use is shown, moved or resized, and its window is on screen, prints
// where it lies in screen coordinates as a "geometry NAME X Y WIDTH HEIGHT" line (the newest line
// of a name holds); and each time a named control takes the keyboard focus, a "focus NAME" line.
class GeometryReporter : public QObject {
    static QRect actionGeometry(QWidget* menu, QAction* action) {
        if (auto* bar = qobject_cast<QMenuBar*>(menu))
            return bar->actionGeometry(action);
        return static_cast<QMenu*>(menu)->actionGeometry(action);
    }

    static void printGeometry(QWidget* widget, const QString& name, const QRect& rect) {
        const QPoint origin = widget->mapToGlobal(rect.topLeft());
        print(stdout, QStringLiteral("geometry %1 %2 %3 %4 %5\n")
                          .arg(name)
                          .arg(origin.x())
                          .arg(origin.y())
                          .arg(rect.width())
                          .arg(rect.height()));
    }

public:
    using QObject::QObject;

    static bool isWatched(const QObject* object) {
        static const QStringList names = {QStringLiteral("checkBoxButton"),
                                          QStringLiteral("sourceIconView"),
                                          QStringLiteral("destinationView"),
                                          QStringLiteral("termsOfServiceButton"),
                                          QStringLiteral("multipleActionsButton"),
                                          QStringLiteral("cancelButton"),
                                          QStringLiteral("closeButton"),
                                          QStringLiteral("logSearchField"),
                                          QStringLiteral("logTextView"),
                                          QStringLiteral("sheetOKButton"),
                                          QStringLiteral("licenseTextView"),
                                          QStringLiteral("installProgressIndicator"),
                                          QStringLiteral("installationResultLabel"),
                                          QStringLiteral("showLogButton")};
        return object->isWidgetType() && names.contains(object->objectName());
    }

    // A menu bar's menus and a menu's items are reported by their object names.
    static bool isMenu(const QObject* object) {
        return qobject_cast<const QMenuBar*>(object) || qobject_cast<const QMenu*>(object);
    }

    void report(QPointer<QWidget> widget) {
        if (!widget || !widget->isVisible())
            return;
        const QWindow* handle = widget->window()->windowHandle();
        if (!handle || !handle->isExposed()) {
            QTimer::singleShot(50, this, [this, widget] { report(widget); });
            return;
        }
        if (isMenu(widget)) {
            for (QAction* action : widget->actions()) {
                const QString name = action->menu() ? action->menu()->objectName() : action->objectName();
                const QRect rect = actionGeometry(widget, action);
                if (!name.isEmpty() && action->isVisible() && rect.isValid())
                    printGeometry(widget, name, rect);
            }
            return;
        }
        printGeometry(widget, widget->objectName(), widget->rect());
    }

    void queueReport(QWidget* widget) {
        QPointer<QWidget> guarded = widget;
        QTimer::singleShot(0, this, [this, guarded] { report(guarded); }); // once the layout has settled
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::FocusIn && watched->isWidgetType() && !watched->objectName().isEmpty())
            print(stdout, QStringLiteral("focus %1\n").arg(watched->objectName()));
        const bool shownOrMoved = type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize;
        if (shownOrMoved && (isWatched(watched) || isMenu(watched)))
            queueReport(static_cast<QWidget*>(watched));
        // A menu's items move when one of them is shown or hidden, without the menu moving.
        if (type == QEvent::ActionChanged && isMenu(watched))
            queueReport(static_cast<QWidget*>(watched));
        if ((type == QEvent::Show || type == QEvent::Move) && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            // A window moved on screen moves its controls without telling them.
            for (QWidget* child : static_cast<QWidget*>(watched)->findChildren<QWidget*>())
                if (isWatched(child) || qobject_cast<QMenuBar*>(child))
                    queueReport(child);
        }
        return false;
    }
};

int runCommand(char* programName, const Command& command) {
    const QString hostDir = absolute(command.hostDir);
    if (!isHost(hostDir))
        return failure(QStringLiteral("%1 is not a simulated host (it has no %2); make one with: "
                                      "lindrel-sandbox init %1")
                           .arg(hostDir, QLatin1String(HostIniName)));
    QString reason;
    const std::optional<platform::HostConfig> config = platform::Host::forSimulatedHost(hostDir, &reason);
    if (!config)
        return failure(QStringLiteral("cannot read the simulated host %1: %2").arg(hostDir, reason));

    if (!command.shotDir.isEmpty()) {
        QString error;
        if (!installShotRequests(&error))
            return failure(error);
        shotDir = absolute(command.shotDir);
    }

    ApplicationOptions options;
    const auto screenshot = std::make_shared<ScreenshotState>();
    if (!command.screenshotFile.isEmpty()) {
        screenshot->file = command.screenshotFile;
        screenshot->hostDir = hostDir;
        screenshot->delayMs = command.delayMs;
        pendingScreenshot = screenshot;
        options.afterLaunch = [screenshot](QMainWindow* mainWindow) {
            screenshot->mainWindowUp = true;
            QTimer::singleShot(screenshot->delayMs, mainWindow, [screenshot, mainWindow] {
                takeScreenshot(mainWindow, *screenshot);
                // exit, not quit: a quit asks the windows to close, and during a run the main
                // window refuses and shows the quit sheet instead.
                if (screenshot->saved)
                    QCoreApplication::exit(0);
            });
        };
    }

    // The start-up benchmark asks for the moment of the first paint (and ends the run there).
    if (command.screenshotFile.isEmpty() && qgetenv("LINDREL_REPORT_FIRST_PAINT") == "1")
        options.afterLaunch = [](QMainWindow* mainWindow) {
            reportFirstPaintIfAsked(mainWindow);
        };

    if (qEnvironmentVariableIsSet("LINDREL_SANDBOX_REPORT_GEOMETRY")) {
        options.afterLaunch = [screenshotStep = options.afterLaunch](QMainWindow* mainWindow) {
            auto* reporter = new GeometryReporter(qApp);
            qApp->installEventFilter(reporter);
            for (QWidget* child : mainWindow->findChildren<QWidget*>())
                if (GeometryReporter::isWatched(child) || qobject_cast<QMenuBar*>(child))
                    reporter->report(child);
            if (screenshotStep)
                screenshotStep(mainWindow);
        };
    }

    // The wizard reads no command line: only the program name goes on.
    int applicationArgc = 1;
    char* applicationArgv[] = {programName, nullptr};
    const int code = applicationMain(applicationArgc, applicationArgv, *config, options);

    if (!command.screenshotFile.isEmpty() && !screenshot->saved) {
        print(stderr, QStringLiteral("lindrel-sandbox: no screenshot taken: the wizard ended before its main "
                                     "window was up\n"));
        printApplicationLog(hostDir);
        return code != 0 ? code : 1;
    }
    return code;
}

int contactSheetCommand(int argc, char** argv, const Command& command) {
    // Pictures only: no display needed, whatever the environment names.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QString error;
    if (!makeContactSheet(command.pictures, command.sheetFile, &error))
        return failure(error);
    print(stdout, QStringLiteral("Contact sheet of %1 pictures saved to %2\n")
                      .arg(command.pictures.size())
                      .arg(command.sheetFile));
    return 0;
}

} // namespace

int sandboxMain(int argc, char** argv) {
    static char fallbackName[] = "lindrel-sandbox";
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    QString error;
    const std::optional<Command> command = parseCommandLine(arguments, &error);
    if (!command) {
        print(stderr, QStringLiteral("lindrel-sandbox: %1\n\n%2").arg(error, usageText()));
        return 2;
    }
    switch (command->kind) {
    case Command::Kind::Help:
        print(stdout, usageText());
        return 0;
    case Command::Kind::Init:
        return initCommand(argc, argv, *command);
    case Command::Kind::Run:
        return runCommand(argc > 0 && argv[0] ? argv[0] : fallbackName, *command);
    case Command::Kind::ContactSheet:
        return contactSheetCommand(argc, argv, *command);
    }
    return 2;
}

} // namespace lindrel::sandbox
