// A real pointer drags the package icon onto the disk icon in the running wizard, and the
// installation starts. Runs inside xvfb-run (see CMakeLists.txt); the wizard is
// "lindrel-sandbox run H" on the xcb platform, and xdotool moves the X server's pointer.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace {

const QString kSandbox = QStringLiteral(LINDREL_SANDBOX_EXE);
const QString kXdotool = QStringLiteral(LINDREL_XDOTOOL);

// Parent of every process, read from /proc/PID/stat ("pid (comm) state ppid ...").
QHash<qint64, qint64> parentsOfAllProcesses() {
    QHash<qint64, qint64> parents;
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
        if (end > 0 && fields.size() > 1)
            parents.insert(pid, fields.at(1).toLongLong());
    }
    return parents;
}

QSet<qint64> descendantsOf(qint64 root) {
    const QHash<qint64, qint64> parents = parentsOfAllProcesses();
    QSet<qint64> found;
    bool grew = true;
    while (grew) {
        grew = false;
        for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
            if ((it.value() == root || found.contains(it.value())) && !found.contains(it.key())) {
                found.insert(it.key());
                grew = true;
            }
        }
    }
    return found;
}

bool isAlive(qint64 pid) {
    return QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestGuiDrag : public QObject {
    Q_OBJECT

    QProcess wizard_;
    QByteArray wizardOutput_;
    QPoint pointer_{-1, -1};

    // Runs xdotool with these arguments; false (and a message) when it fails or hangs.
    bool xdotool(const QStringList& arguments, QByteArray* output = nullptr) {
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

    // Moves the pointer and waits until the server has moved it. (xdotool's --sync would wait
    // forever for a move to where the pointer already is.)
    bool moveTo(QPoint point) {
        if (point == pointer_)
            return true;
        pointer_ = point;
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x()),
                        QString::number(point.y())});
    }

    // The screen rectangles that the sandbox prints for the named controls.
    QHash<QString, QRect> waitForGeometry(const QStringList& names) {
        static const QRegularExpression line(
            QStringLiteral("^geometry (\\w+) (-?\\d+) (-?\\d+) (\\d+) (\\d+)$"),
            QRegularExpression::MultilineOption);
        QHash<QString, QRect> rects;
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && wizard_.state() == QProcess::Running) {
            wizard_.waitForReadyRead(200);
            wizardOutput_ += wizard_.readAllStandardOutput();
            for (auto match = line.globalMatch(QString::fromUtf8(wizardOutput_)); match.hasNext();) {
                const auto m = match.next();
                rects.insert(m.captured(1), QRect(m.captured(2).toInt(), m.captured(3).toInt(),
                                                  m.captured(4).toInt(), m.captured(5).toInt()));
            }
            bool all = true;
            for (const QString& name : names)
                all = all && rects.contains(name);
            if (all)
                break;
        }
        return rects;
    }

    QString diagnostics(const QString& host) {
        wizardOutput_ += wizard_.readAllStandardOutput();
        return QStringLiteral("wizard output:\n%1\nwizard errors:\n%2\napplication log:\n%3")
            .arg(
                QString::fromUtf8(wizardOutput_), QString::fromUtf8(wizard_.readAllStandardError()),
                QString::fromUtf8(readFile(host + QStringLiteral("/var/tmp/corvane/Lindrel_Installer.log"))));
    }

    // Ends the wizard and whatever it started; every such process must then be gone.
    void endWizard() {
        if (wizard_.state() == QProcess::NotRunning)
            return;
        const qint64 pid = wizard_.processId();
        const QSet<qint64> children = descendantsOf(pid);
        wizard_.terminate();
        if (!wizard_.waitForFinished(5000)) {
            wizard_.kill();
            wizard_.waitForFinished(5000);
        }
        QCOMPARE(wizard_.state(), QProcess::NotRunning);
        QSet<qint64> left = children;
        QDeadlineTimer deadline(5000);
        while (!left.isEmpty() && !deadline.hasExpired()) {
            for (auto it = left.begin(); it != left.end();)
                it = isAlive(*it) ? std::next(it) : left.erase(it);
            if (!left.isEmpty())
                QThread::msleep(50);
        }
        for (qint64 stray : left) // not left running for the next test, then reported
            ::kill(static_cast<pid_t>(stray), SIGKILL);
        QVERIFY2(left.isEmpty(),
                 qPrintable(QStringLiteral("%1 process(es) of the wizard still ran").arg(left.size())));
    }

private slots:
    void initTestCase() {
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "run under xvfb-run: there is no X display");
        QVERIFY(QFile::exists(kSandbox));
    }

    void dragPackageOntoDisk() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString host = dir.filePath(QStringLiteral("H"));
        QProcess init;
        init.start(kSandbox, {QStringLiteral("init"), host});
        QVERIFY(init.waitForFinished(60000));
        QVERIFY2(init.exitCode() == 0, init.readAllStandardError().constData());

        // The rights are refused, so the run ends right after asking for them: the start of the
        // installation is all this test needs, and nothing of the installer is left running.
        const QString ini = host + QStringLiteral("/simulated-host.ini");
        QByteArray settings = readFile(ini);
        QVERIFY(settings.contains("rights = granted"));
        settings.replace("rights = granted", "rights = refused");
        QFile iniFile(ini);
        QVERIFY(iniFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        iniFile.write(settings);
        iniFile.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("LINDREL_SANDBOX_REPORT_GEOMETRY"), QStringLiteral("1"));
        wizard_.setProcessEnvironment(environment);
        wizard_.start(kSandbox, {QStringLiteral("run"), host});
        QVERIFY(wizard_.waitForStarted());
        auto cleanup = qScopeGuard([this] { endWizard(); });

        const QHash<QString, QRect> rects =
            waitForGeometry({QStringLiteral("checkBoxButton"), QStringLiteral("sourceIconView"),
                             QStringLiteral("destinationView")});
        QVERIFY2(rects.size() == 3, qPrintable(diagnostics(host)));
        QVERIFY(xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--pid"), QString::number(wizard_.processId())}));

        // Accept the terms, then drag the package icon onto the disk icon in several steps.
        QVERIFY(moveTo(rects.value(QStringLiteral("checkBoxButton")).center()));
        QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
        const QPoint from = rects.value(QStringLiteral("sourceIconView")).center();
        const QPoint to = rects.value(QStringLiteral("destinationView")).center();
        QVERIFY(moveTo(from));
        QVERIFY(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
        const int steps = 8;
        for (int step = 1; step <= steps; ++step) {
            QVERIFY(moveTo(from + (to - from) * step / steps + QPoint(0, step % 2)));
            QThread::msleep(40);
        }
        QVERIFY(moveTo(to));
        QThread::msleep(100);
        QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));

        const QString log = host + QStringLiteral("/var/tmp/corvane/Lindrel_Installer.log");
        QDeadlineTimer deadline(20000);
        while (!readFile(log).contains("Asking User Credentials") && !deadline.hasExpired())
            QThread::msleep(100);
        QVERIFY2(readFile(log).contains("Asking User Credentials"), qPrintable(diagnostics(host)));
    }
};

QTEST_GUILESS_MAIN(TestGuiDrag)
#include "tst_gui_drag.moc"
