#pragma once

// The wizard as its own process ("lindrel-sandbox run H", by default on the xcb platform) and the
// real input that drives it: xdotool moves the X server's pointer and types on its keyboard. For
// tests that run inside xvfb-run (see CMakeLists.txt); tst_wayland uses the process and daemon
// parts alone.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace gui {

inline const QString kSandbox = QStringLiteral(LINDREL_SANDBOX_EXE);
#ifdef LINDREL_XDOTOOL
inline const QString kXdotool = QStringLiteral(LINDREL_XDOTOOL);
#else
inline const QString kXdotool; // a test without an X server
#endif

struct ProcessEntry {
    qint64 parent = 0;
    char state = '?';
};

// Parent and state of every process, read from /proc/PID/stat ("pid (comm) state ppid ...").
inline QHash<qint64, ProcessEntry> allProcesses() {
    QHash<qint64, ProcessEntry> processes;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype end = line.lastIndexOf(')'); // the command name may hold spaces
        const QList<QByteArray> fields = line.mid(end + 2).split(' ');
        if (end > 0 && fields.size() > 1 && !fields.at(0).isEmpty())
            processes.insert(pid, {fields.at(1).toLongLong(), fields.at(0).at(0)});
    }
    return processes;
}

// The processes below `root` that still run (ended ones waiting to be reaped are left out).
inline QSet<qint64> runningDescendantsOf(qint64 root) {
    const QHash<qint64, ProcessEntry> processes = allProcesses();
    QSet<qint64> found;
    bool grew = true;
    while (grew) {
        grew = false;
        for (auto it = processes.cbegin(); it != processes.cend(); ++it) {
            if ((it->parent == root || found.contains(it->parent)) && !found.contains(it.key())) {
                found.insert(it.key());
                grew = true;
            }
        }
    }
    for (auto it = found.begin(); it != found.end();)
        it = processes.value(*it).state == 'Z' ? found.erase(it) : std::next(it);
    return found;
}

// Reaps the ended orphans that were handed to this process (a child subreaper); QProcess reaps
// its own children itself.
inline void reapOrphans(const QSet<qint64>& ownChildren) {
    const QHash<qint64, ProcessEntry> processes = allProcesses();
    for (auto it = processes.cbegin(); it != processes.cend(); ++it)
        if (it->parent == ::getpid() && it->state == 'Z' && !ownChildren.contains(it.key()))
            ::waitpid(static_cast<pid_t>(it.key()), nullptr, WNOHANG);
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs xdotool with these arguments; false (and a message) when it fails or hangs.
inline bool xdotool(const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess tool;
    tool.start(kXdotool, arguments);
    if (!tool.waitForFinished(10000)) {
        tool.kill();
        tool.waitForFinished();
        qWarning("xdotool %s did not finish", qPrintable(arguments.join(' ')));
        return false;
    }
    if (output)
        *output = tool.readAllStandardOutput();
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        qWarning("xdotool %s failed: %s", qPrintable(arguments.join(' ')),
                 tool.readAllStandardError().constData());
        return false;
    }
    return true;
}

// What a successful run installs under the host.
inline const QString kInstalledFile = QStringLiteral("/Library/Application Support/Corvane/Lindrel/VERSION");

// The application log's first steps of an installation on the host, in order.
inline QStringList expectedStart(const QString& host) {
    return {QStringLiteral("Asking User Credentials"), QStringLiteral("Stored User Credentials"),
            QStringLiteral("Preparing for Installation!!!"),
            QStringLiteral("Installing %1/Volumes/Lindrel/Setup.pkg").arg(host)};
}

// A program on the PATH; empty when there is none.
inline QString program(const char* name) {
    return QStandardPaths::findExecutable(QLatin1String(name));
}

// Whether a name has an owner on the bus at that address (asked with dbus-send).
inline bool nameOwned(const QString& busAddress, const QString& name) {
    QProcess ask;
    ask.start(program("dbus-send"),
              {QStringLiteral("--bus=") + busAddress, QStringLiteral("--print-reply"),
               QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
               QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:") + name});
    if (!ask.waitForFinished(5000)) {
        ask.kill();
        ask.waitForFinished();
        return false;
    }
    return ask.readAllStandardOutput().contains("boolean true");
}

// What every road needs before it starts: an X display, the sandbox, and the orphans of the wizard
// handed to this test, so that none hides. Empty when all is there, else what is missing.
inline QString setUpProblem() {
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        return QStringLiteral("run under xvfb-run: there is no X display");
    if (!QFile::exists(kSandbox))
        return kSandbox + QStringLiteral(" is missing");
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0)
        return QStringLiteral("cannot collect the wizard's orphans (PR_SET_CHILD_SUBREAPER)");
    return {};
}

// A fresh simulated host in `folder` with these keys of simulated-host.ini set.
inline bool makeHost(const QString& folder, const QHash<QString, QString>& settings) {
    QProcess init;
    init.start(kSandbox, {QStringLiteral("init"), folder});
    if (!init.waitForFinished(60000) || init.exitCode() != 0) {
        qWarning("lindrel-sandbox init failed: %s", init.readAllStandardError().constData());
        return false;
    }
    const QString ini = folder + QStringLiteral("/simulated-host.ini");
    QStringList lines = QString::fromUtf8(readFile(ini)).split(QLatin1Char('\n'));
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        const QRegularExpression key(
            QStringLiteral("^[#;]? *%1 *=").arg(QRegularExpression::escape(it.key())));
        lines.removeIf([&](const QString& line) { return key.match(line).hasMatch(); });
        lines << QStringLiteral("%1 = %2").arg(it.key(), it.value());
    }
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    return true;
}

class Wizard {
public:
    explicit Wizard(QString host) : host_(std::move(host)) {}
    ~Wizard() {
        if (QTest::currentTestFailed()) {
            read();
            qInfo().noquote() << QStringLiteral(
                                     "wizard output:\n%1\nwizard errors:\n%2\napplication log:\n%3")
                                     .arg(QString::fromUtf8(output_), QString::fromUtf8(errors_),
                                          QString::fromUtf8(log()));
        }
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QString host() const { return host_; }
    QString logPath() const { return host_ + QStringLiteral("/var/tmp/corvane/Lindrel_Installer.log"); }
    QByteArray log() const { return readFile(logPath()); }
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }

    // How the wizard is started: by default this test's environment and lindrel-sandbox itself.
    struct Launch {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QString sandbox = kSandbox;
        // A program that ends by executing the rest of its vector in its own place (setpriv), so
        // that pid() stays the wizard's; empty for none.
        QStringList launcher;
        QStringList options; // go to "lindrel-sandbox run" after the host
        QString platform = QStringLiteral("xcb");
    };

    bool start() { return start(Launch()); }
    bool start(const QStringList& options) {
        Launch launch;
        launch.options = options;
        return start(launch);
    }
    bool start(const Launch& launch) {
        QProcessEnvironment environment = launch.environment;
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), launch.platform);
        // Screen coordinates: a Wayland client never learns where its windows are.
        if (launch.platform == QLatin1String("xcb"))
            environment.insert(QStringLiteral("LINDREL_SANDBOX_REPORT_GEOMETRY"), QStringLiteral("1"));
        process_.setProcessEnvironment(environment);
        const QStringList command =
            launch.launcher + QStringList{launch.sandbox, QStringLiteral("run"), host_} + launch.options;
        process_.start(command.first(), command.mid(1));
        return process_.waitForStarted();
    }

    // The newest screen rectangle that the wizard reported for the control, once there is one.
    QRect geometry(const QString& name, int timeoutMs = 20000) {
        static const QRegularExpression line(
            QStringLiteral("^geometry (\\w+) (-?\\d+) (-?\\d+) (\\d+) (\\d+)$"),
            QRegularExpression::MultilineOption);
        QDeadlineTimer deadline(timeoutMs);
        do {
            read();
            QRect found;
            for (auto match = line.globalMatch(QString::fromUtf8(output_)); match.hasNext();) {
                const auto m = match.next();
                if (m.captured(1) == name)
                    found = QRect(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(),
                                  m.captured(5).toInt());
            }
            if (found.isValid())
                return found;
            process_.waitForReadyRead(100);
        } while (!deadline.hasExpired() && running());
        return {};
    }

    // The files of the pictures that the wizard said it saved ("shot FILE" lines), once there are
    // at least `count`; fewer when the time runs out.
    QStringList shots(qsizetype count, int timeoutMs = 20000) {
        static const QRegularExpression line(QStringLiteral("^shot (.+)$"),
                                             QRegularExpression::MultilineOption);
        QDeadlineTimer deadline(timeoutMs);
        QStringList files;
        do {
            read();
            files.clear();
            for (auto match = line.globalMatch(QString::fromUtf8(output_)); match.hasNext();)
                files << match.next().captured(1);
            if (files.size() >= count)
                break;
            process_.waitForReadyRead(100);
        } while (!deadline.hasExpired() && running());
        return files;
    }

    // The controls that took the keyboard focus, in order, as the wizard reported them so far.
    QStringList focusHistory() {
        read();
        static const QRegularExpression line(QStringLiteral("^focus (\\w+)$"),
                                             QRegularExpression::MultilineOption);
        QStringList names;
        for (auto match = line.globalMatch(QString::fromUtf8(output_)); match.hasNext();)
            names << match.next().captured(1);
        return names;
    }

    // Waits until the focus has landed on the control (the newest report names it).
    bool waitForFocus(const QString& name, int timeoutMs = 20000) {
        QDeadlineTimer deadline(timeoutMs);
        do {
            const QStringList history = focusHistory();
            if (!history.isEmpty() && history.last() == name)
                return true;
            process_.waitForReadyRead(100);
        } while (!deadline.hasExpired() && running());
        return false;
    }

    // Moves the pointer and waits until the server has moved it. (xdotool's --sync would wait
    // forever for a move to where the pointer already is.)
    bool moveTo(QPoint point) {
        if (point == pointer_)
            return true;
        pointer_ = point;
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x()),
                        QString::number(point.y())});
    }

    bool click(const QString& name) {
        const QRect rect = geometry(name);
        return rect.isValid() && moveTo(rect.center()) &&
               xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }

    // Drags with the pointer held down, in small steps as a hand would.
    bool drag(const QString& fromName, const QString& toName) {
        const QPoint from = geometry(fromName).center();
        const QPoint to = geometry(toName).center();
        if (!moveTo(from) || !xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}))
            return false;
        const int steps = 8;
        for (int step = 1; step <= steps; ++step) {
            if (!moveTo(from + (to - from) * step / steps + QPoint(0, step % 2)))
                return false;
            QThread::msleep(40);
        }
        return moveTo(to) && xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    }

    // Gives the keyboard to the wizard's visible window with this title (any, when empty).
    bool focusWindow(const QString& title = {}) {
        QStringList arguments = {QStringLiteral("search"), QStringLiteral("--sync"),
                                 QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                 QString::number(pid())};
        if (!title.isEmpty())
            arguments << QStringLiteral("--name") << QRegularExpression::escape(title);
        QByteArray ids;
        if (!xdotool(arguments, &ids))
            return false;
        const QList<QByteArray> windows = ids.trimmed().split('\n');
        return !windows.isEmpty() && xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                              QString::fromLatin1(windows.last())});
    }

    bool key(const QString& keys) {
        return xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30"), keys});
    }
    bool type(const QString& text) {
        return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }

    // Waits until the application log holds all these messages, in this order.
    bool waitForLog(const QStringList& messages, int timeoutMs = 30000) const {
        QDeadlineTimer deadline(timeoutMs);
        while (true) {
            if (holdsInOrder(log(), messages))
                return true;
            if (deadline.hasExpired())
                return false;
            QThread::msleep(100);
        }
    }

    static bool holdsInOrder(const QByteArray& text, const QStringList& messages) {
        qsizetype from = 0;
        for (const QString& message : messages) {
            from = text.indexOf(message.toUtf8(), from);
            if (from < 0)
                return false;
            from += message.size();
        }
        return true;
    }

    bool waitForExit(int timeoutMs = 20000) {
        if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(timeoutMs))
            return false;
        read();
        return process_.exitStatus() == QProcess::NormalExit;
    }
    int exitCode() const { return process_.exitCode(); }

    // The wizard's standard error so far: the console log, and what its children wrote there.
    QByteArray errors() {
        read();
        return errors_;
    }

    // A failure's message points here; the full text is printed when the driver goes away after a
    // failed check (QtTest cuts a message short, and evaluates it even when the check passes).
    QString diagnostics() const { return QStringLiteral("the wizard's output and log follow"); }

private:
    void read() {
        output_ += process_.readAllStandardOutput();
        errors_ += process_.readAllStandardError();
    }

    QString host_;
    QProcess process_;
    QByteArray output_;
    QByteArray errors_;
    QPoint pointer_{-1, -1};
};

// Once the wizard has ended: no process of it may be left running. This test process is a child
// subreaper, so a left process shows up as its child even after its parent ended.
inline QSet<qint64> leftProcesses(int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    QSet<qint64> left;
    do {
        reapOrphans({});
        left = runningDescendantsOf(::getpid());
        if (left.isEmpty())
            break;
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    for (qint64 stray : left) // not left running for the next test, then reported
        ::kill(static_cast<pid_t>(stray), SIGKILL);
    return left;
}

// The program a process runs, without its folder.
inline QString commandOf(qint64 pid) {
    const QByteArray line = readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return QFileInfo(QFile::decodeName(line.left(line.indexOf('\0')))).fileName();
}

// Ends a process that another one started and that now runs below this test (a child subreaper):
// SIGTERM by its pid, then SIGKILL when it is still there after five seconds. False when it took
// SIGKILL.
inline bool endByPid(qint64 pid) {
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    QDeadlineTimer deadline(5000);
    do {
        reapOrphans({});
        if (!runningDescendantsOf(::getpid()).contains(pid))
            return true;
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    return false;
}

// Openbox on the test's display, with its home, configuration and cache in `home`; ended by its pid.
class WindowManager {
public:
    WindowManager(QString openbox, QString wmctrl)
        : openbox_(std::move(openbox)), wmctrl_(std::move(wmctrl)) {}
    ~WindowManager() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    bool start(const QString& home) {
        if (!QDir().mkpath(home))
            return false;
        const QString config = home + QStringLiteral("/rc.xml");
        QFile rc(config);
        if (!rc.open(QIODevice::WriteOnly))
            return false;
        // New windows take the focus, as the wizard's sheet expects; one desktop.
        rc.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                 "  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>\n"
                 "  <desktops><number>1</number></desktops>\n"
                 "</openbox_config>\n");
        rc.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("SESSION_MANAGER"));
        environment.insert(QStringLiteral("HOME"), home);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            environment.insert(QLatin1String(name), home);
        process_.setProcessEnvironment(environment);
        log_ = home + QStringLiteral("/openbox.out");
        process_.setStandardOutputFile(log_);
        process_.setStandardErrorFile(log_, QIODevice::Append);
        process_.start(openbox_, {QStringLiteral("--sm-disable"), QStringLiteral("--config-file"), config});
        if (!process_.waitForStarted())
            return false;
        // Ready once it names itself on the root window.
        QDeadlineTimer deadline(20000);
        while (process_.state() == QProcess::Running && !deadline.hasExpired()) {
            QProcess query;
            query.start(wmctrl_, {QStringLiteral("-m")});
            if (query.waitForFinished(5000) && query.readAllStandardOutput().contains("Name: Openbox"))
                return true;
            process_.waitForFinished(100);
        }
        qWarning("openbox did not come up: %s", readFile(log_).constData());
        return false;
    }

    qint64 pid() const { return process_.processId(); }

    // SIGTERM to its pid: openbox lets the windows go and ends with status 0.
    bool stop() {
        process_.terminate();
        return process_.waitForFinished(10000) && process_.exitStatus() == QProcess::NormalExit &&
               process_.exitCode() == 0;
    }

private:
    QString openbox_;
    QString wmctrl_;
    QProcess process_;
    QString log_;
};

// A daemon of a test's: started with an argument vector, its output going to files, ended by its
// pid.
class Daemon {
public:
    Daemon() = default;
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;
    ~Daemon() { stop(); }

    // Output and errors go to `logFile`, or the output alone to `outputFile` when one is given.
    bool start(const QStringList& argv, const QString& logFile, const QString& outputFile = {},
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        logFile_ = logFile;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const QByteArray log = QFile::encodeName(logFile);
        const QByteArray output = QFile::encodeName(outputFile.isEmpty() ? logFile : outputFile);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.constData(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.constData(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        std::vector<QByteArray> vector;
        for (const QString& argument : argv)
            vector.push_back(QFile::encodeName(argument));
        std::vector<char*> pointers;
        for (QByteArray& argument : vector)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        std::vector<QByteArray> variables;
        for (const QString& variable : environment.toStringList())
            variables.push_back(variable.toLocal8Bit());
        std::vector<char*> variablePointers;
        for (QByteArray& variable : variables)
            variablePointers.push_back(variable.data());
        variablePointers.push_back(nullptr);
        const int result =
            posix_spawn(&pid_, pointers.front(), &actions, nullptr, pointers.data(), variablePointers.data());
        posix_spawn_file_actions_destroy(&actions);
        if (result != 0)
            pid_ = -1;
        return result == 0;
    }

    qint64 pid() const { return pid_; }

    // Reaps it when it has ended, so that stop() never signals a pid that is no longer its.
    bool running() {
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) != 0)
            pid_ = -1;
        return pid_ > 0;
    }

    // SIGTERM, and SIGKILL when that is not enough; reaped either way. False when it took SIGKILL.
    bool stop() {
        if (pid_ <= 0)
            return true;
        ::kill(pid_, SIGTERM);
        QDeadlineTimer deadline(5000);
        int status = 0;
        pid_t reaped = 0;
        while ((reaped = ::waitpid(pid_, &status, WNOHANG)) == 0 && !deadline.hasExpired())
            QThread::msleep(20);
        if (reaped == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        return reaped != 0;
    }

    QByteArray log() const { return readFile(logFile_); }

private:
    pid_t pid_ = -1;
    QString logFile_;
};

} // namespace gui
