// The relay between the installer tool and its reader, on every way of getting rights: the tool
// starts clean, its end is the run's end whatever it leaves behind, its status is handed on, and a
// reader that dies mid-run does not stop the installation.
#include "platform/Authorization.h"

#include "ProcessWatch.h"
#include "TaskReading.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lindrel::platform;
using namespace std::chrono_literals;

namespace {

constexpr int kGuardMs = 30000; // only against a hang

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes, mode_t mode = 0644) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
           (file.close(), true) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

QByteArray statField(pid_t pid, int field) { // 1-based, as in proc(5)
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return field - 3 < rest.size() ? rest[field - 3] : QByteArray();
}

QByteArray statusLine(pid_t pid, const QByteArray& key) {
    for (const QByteArray& line : readAll(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed();
    return {};
}

using processwatch::noneLeftNaming;

// The tool started through the relay, as the simulated and already-root ways start it.
std::shared_ptr<Task> launchThroughRelay(const QString& tool, QString* error = nullptr) {
    HostConfig config = Host::forThisMachine(QStringLiteral(LINDREL_BUILD_BUNDLE_DIR));
    Host::configure(config);
    return makeRootAuthorization()->executeWithPrivileges(tool, {}, error);
}

// A host with the simulated installer tool and a package with a payload, laid out so that the root
// helper accepts the tool: owned by us, written by no one else.
class InstallHost {
public:
    InstallHost() {
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
        QDir(root()).mkpath(QStringLiteral("var/log"));
        QDir(root()).mkpath(QStringLiteral("usr/sbin"));
        QVERIFY(QFile::copy(QStringLiteral(LINDREL_INSTALLER_EXE), tool()));
        QVERIFY(::chmod(QFile::encodeName(tool()).constData(), 0755) == 0);
        QVERIFY(writeFile(root() + QStringLiteral("/simulated-host.ini"), "installer-seconds = 2\n"));
        QVERIFY(writeFile(package() + QStringLiteral("/Contents/Payload/Library/Lindrel/marker.txt"),
                          "installed\n"));
        // The helper installs only the package beside its own bundle: a copy of it in the host's.
        QDir().mkpath(QFileInfo(helper()).path());
        QVERIFY(QFile::copy(QStringLiteral(LINDREL_ROOT_HELPER), helper()));
        // A stand-in pkexec that, once "authorized", runs the program named after the option.
        QVERIFY(writeFile(dir_.filePath(QStringLiteral("pkexec")), "#!/bin/sh\nshift\nexec \"$@\"\n", 0755));
    }
    QString folder() const { return dir_.path(); }
    QString root() const { return dir_.filePath(QStringLiteral("host")); }
    QString tool() const { return root() + QStringLiteral("/usr/sbin/installer"); }
    QString package() const { return root() + QStringLiteral("/Volumes/Lindrel/Setup.pkg"); }
    QString helper() const {
        return root() + QStringLiteral("/Volumes/Lindrel/Lindrel.app/Contents/MacOS/lindrel-root-helper");
    }
    QString pkexec() const { return dir_.filePath(QStringLiteral("pkexec")); }

private:
    QTemporaryDir dir_;
};

} // namespace

class TestRelay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Orphans come to this process, so that their end can be seen and collected.
        QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    }

    // The tool runs in a session of its own, with a pipe of the relay's as its output, every signal
    // at its default (SIGPIPE included) and none of our descriptors; its end is handed on as it was.
    void toolStartsClean() {
        QTemporaryDir dir;
        const QString tool = dir.filePath(QStringLiteral("tool"));
        QVERIFY(writeFile(tool, "#!/bin/sh\necho $$\nexec sleep 60\n", 0755));
        QString error;
        auto task = launchThroughRelay(tool, &error);
        QVERIFY2(task, qPrintable(error));
        char buffer[64] = {};
        const qint64 got = task->readOutput(buffer, sizeof buffer - 1);
        QVERIFY(got > 0);
        const pid_t pid = QByteArray(buffer, got).trimmed().toInt();
        QVERIFY(pid > 0);
        QTRY_COMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)),
                     QStringLiteral("/usr/bin/sleep"));

        // All 64 signals, the two that glibc keeps for itself included.
        QCOMPARE(statusLine(pid, "SigIgn"), QByteArray("0000000000000000"));
        QCOMPARE(statusLine(pid, "SigBlk"), QByteArray("0000000000000000"));
        // sleep opens and closes files of its own while it starts: one of ours would stay.
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        QTRY_COMPARE(fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList({"0", "1", "2"}));
        QCOMPARE(statField(pid, 6), QByteArray::number(task->processIdentifier())); // the relay's session
        QVERIFY(statField(pid, 6) != statField(::getpid(), 6));
        const QString toolOutput = QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/1").arg(pid));
        const QString relayOutput =
            QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/1").arg(task->processIdentifier()));
        QVERIFY2(toolOutput.contains(QStringLiteral("pipe:")) && toolOutput != relayOutput,
                 qPrintable(toolOutput + QStringLiteral(" / ") + relayOutput));

        QVERIFY(::kill(pid, SIGTERM) == 0);
        QCOMPARE(readToEnd(*task), QByteArray());
        QCOMPARE(task->waitForExit(10s), (ExitStatus{ExitStatus::Kind::Signalled, SIGTERM}));
    }

    void statusHandedOn_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<ExitStatus>("status");
        QTest::newRow("success") << QByteArray("echo done\n") << ExitStatus{};
        QTest::newRow("status 1") << QByteArray("echo done\nexit 1\n")
                                  << ExitStatus{ExitStatus::Kind::Exited, 1};
        QTest::newRow("killed") << QByteArray("echo done\nkill -KILL $$\n")
                                << ExitStatus{ExitStatus::Kind::Signalled, SIGKILL};
        QTest::newRow("aborted") << QByteArray("echo done\nkill -ABRT $$\n")
                                 << ExitStatus{ExitStatus::Kind::Signalled, SIGABRT};
    }

    void statusHandedOn() {
        QFETCH(QByteArray, script);
        QFETCH(ExitStatus, status);
        QTemporaryDir dir;
        const QString tool = dir.filePath(QStringLiteral("tool"));
        QVERIFY(writeFile(tool, "#!/bin/sh\n" + script, 0755));
        QString error;
        auto task = launchThroughRelay(tool, &error);
        QVERIFY2(task, qPrintable(error));
        QCOMPARE(readToEnd(*task), QByteArray("done\n"));
        QCOMPARE(task->waitForExit(10s), status);
    }

    void toolThatCannotStart() {
        QTemporaryDir dir;
        QString error;
        QVERIFY(!launchThroughRelay(dir.filePath(QStringLiteral("missing")), &error));
        QCOMPARE(error, QStringLiteral("No such file or directory"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("plain")), "#!/bin/sh\n", 0644));
        QVERIFY(!launchThroughRelay(dir.filePath(QStringLiteral("plain")), &error));
        QCOMPARE(error, QStringLiteral("Permission denied"));
    }

    // What a package script started keeps the tool's output open: the output is taken while it
    // keeps coming after the tool's end, then the relay ends as the tool did and leaves it running.
    void toolsEndIsTheRunsEnd_data() {
        QTest::addColumn<QByteArray>("daemon");
        QTest::addColumn<QByteArray>("lateOutput"); // taken after the tool's end
        QTest::newRow("silent daemon") << QByteArray("sleep 120") << QByteArray();
        QTest::newRow("a few late lines")
            << QByteArray("for i in 1 2 3; do sleep 0.3; echo late$i; done; sleep 120")
            << QByteArray("late1\nlate2\nlate3\n");
        QTest::newRow("endless chatter")
            << QByteArray("while :; do echo chatter; sleep 0.2; done") << QByteArray("chatter\n");
    }

    void toolsEndIsTheRunsEnd() {
        QFETCH(QByteArray, daemon);
        QFETCH(QByteArray, lateOutput);
        QTemporaryDir dir;
        const QString tool = dir.filePath(QStringLiteral("tool"));
        QVERIFY(writeFile(tool,
                          "#!/bin/sh\necho first\n( " + daemon + " ) &\necho $! > '" +
                              QFile::encodeName(dir.filePath(QStringLiteral("daemon"))) +
                              "'\necho last\nexit 4\n",
                          0755));
        QString error;
        auto task = launchThroughRelay(tool, &error);
        QVERIFY2(task, qPrintable(error));
        const QByteArray output = readToEnd(*task);
        // The daemon may speak before the tool's last line.
        QVERIFY2(output.startsWith("first\n") && output.contains("last\n") && output.contains(lateOutput),
                 output.constData());
        QCOMPARE(task->waitForExit(10s), (ExitStatus{ExitStatus::Kind::Exited, 4}));
        const pid_t daemonPid = readAll(dir.filePath(QStringLiteral("daemon"))).trimmed().toInt();
        QVERIFY(daemonPid > 0);
        QVERIFY2(!processwatch::hasEnded(daemonPid), "the package's daemon is left alone");
        ::kill(-task->processIdentifier(), SIGKILL); // the session's group: the daemon and its children
        QVERIFY(noneLeftNaming(dir.path()));
    }

    // The reader is killed while the tool is between two writes: the tool writes on into the relay,
    // completes its installation, and then nothing of ours is left.
    void readerKilledMidRun_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("already root") << "root";
        QTest::newRow("pkexec with the root helper") << "pkexec";
    }

    void readerKilledMidRun() {
        QFETCH(QString, way);
        InstallHost host;
        QProcess reader;
        reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        reader.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--read-then-wait"), way, host.folder()});
        QVERIFY(reader.waitForReadyRead(kGuardMs));
        const QByteArray first = reader.readAll();
        QVERIFY2(first.startsWith("installer:"), first.constData());
        QVERIFY(!readAll(host.root() + QStringLiteral("/var/log/install.log")).contains("successful"));
        ::kill(pid_t(reader.processId()), SIGKILL);
        QVERIFY(reader.waitForFinished(kGuardMs));

        QVERIFY(noneLeftNaming(host.root()));
        QVERIFY(readAll(host.root() + QStringLiteral("/var/log/install.log"))
                    .contains("The install was successful."));
        QCOMPARE(readAll(host.root() + QStringLiteral("/Library/Lindrel/marker.txt")),
                 QByteArray("installed\n"));
    }

    void cleanupTestCase() {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
};

// The reader for readerKilledMidRun: starts the installation the given way, hands the first output
// line on, and then waits to be killed without reading any more.
static int readThenWait(const QString& way, const QString& folder) {
    const QString root = folder + QStringLiteral("/host");
    Host::configure(Host::forThisMachine(QStringLiteral(LINDREL_BUILD_BUNDLE_DIR)));
    std::unique_ptr<Authorization> authorization;
    if (way == u"pkexec") {
        PkexecSetup setup;
        setup.pkexec = folder + QStringLiteral("/pkexec");
        setup.helper =
            root + QStringLiteral("/Volumes/Lindrel/Lindrel.app/Contents/MacOS/lindrel-root-helper");
        setup.root = root;
        authorization = makePkexecAuthorization(setup);
    } else {
        authorization = makeRootAuthorization();
    }
    if (!authorization || authorization->copyRights() != Rights::Granted)
        return 2;
    QString error;
    auto task = authorization->executeWithPrivileges(
        root + QStringLiteral("/usr/sbin/installer"),
        {QStringLiteral("-pkg"), root + QStringLiteral("/Volumes/Lindrel/Setup.pkg"),
         QStringLiteral("-target"), root, QStringLiteral("-verboseR")},
        &error);
    if (!task) {
        qWarning("%s", qPrintable(error));
        return 3;
    }
    char c = 0;
    QByteArray line;
    while (task->readOutput(&c, 1) == 1 && c != '\n')
        line += c;
    line += '\n';
    if (::write(STDOUT_FILENO, line.constData(), size_t(line.size())) != line.size())
        return 4;
    for (;;)
        ::pause();
}

int main(int argc, char** argv) {
    if (argc == 4 && qstrcmp(argv[1], "--read-then-wait") == 0)
        return readThenWait(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QCoreApplication application(argc, argv);
    TestRelay test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_relay.moc"
