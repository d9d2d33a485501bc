// What runs as root, tried as a hostile local user would: the root helper started as pkexec starts
// it (directly as root, its standard output a socket of ours), and the relay. The walk to what may
// run as root; requests that name anything but the package beside the helper's bundle; a host under
// a folder that a user owns, also while that user swaps it; the caller's process state; a tool's
// standard error with no reader; a reader that stops reading. Most cases need root: CI runs as root,
// and without it they fail rather than skip.
#include "root/RootHelper.h"
#include "root/TrustedWalk.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rh = lindrel::roothelper;
using namespace std::chrono_literals;

namespace {

constexpr uid_t kOtherUser = 64000;   // owns what it should not
constexpr uid_t kCallingUser = 64001; // the user whom pkexec names in PKEXEC_UID
constexpr int kGuardMs = 30000;       // only against a hang
const QString kHelper = QStringLiteral(LINDREL_ROOT_HELPER);
const QString kRelay = QStringLiteral(LINDREL_RELAY);
const QString kStateTool = QStringLiteral(LINDREL_STATE_TOOL);

std::string local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes, mode_t mode = 0644) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
           (file.close(), true) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool copyFile(const QString& from, const QString& to, mode_t mode = 0755) {
    QDir().mkpath(QFileInfo(to).path());
    QFile::remove(to);
    return QFile::copy(from, to) && ::chmod(QFile::encodeName(to).constData(), mode) == 0;
}

bool setOwner(const QString& path, uid_t uid) {
    return ::lchown(QFile::encodeName(path).constData(), uid, uid) == 0;
}

bool setMode(const QString& path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// A temporary folder that the other users may pass through, as folders on a machine are.
std::unique_ptr<QTemporaryDir> passableFolder() {
    auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid() || !setMode(dir->path(), 0755))
        return nullptr;
    return dir;
}

// The state a hostile caller leaves its child: anything the tool must not inherit.
void takeHostileState() {
    ::umask(0);
    rlimit fileSize{};
    ::getrlimit(RLIMIT_FSIZE, &fileSize);
    fileSize.rlim_cur = 512 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &fileSize);
    ::setpriority(PRIO_PROCESS, 0, 5);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int signal : {SIGCHLD, SIGHUP, SIGINT, SIGXFSZ})
        ::sigaction(signal, &ignore, nullptr);
    // glibc keeps 32 and 33 from sigaction: the kernel's own call sets them.
    struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        unsigned long mask;
    } kernelIgnore{SIG_IGN, 0, nullptr, 0};
    for (int signal : {32, 33, 40})
        ::syscall(SYS_rt_sigaction, signal, &kernelIgnore, nullptr, sizeof kernelIgnore.mask);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
}

struct Start {
    std::vector<std::string> argv;
    std::vector<std::string> environment{"PATH=/usr/bin:/bin"};
    int output = -1;
    int errors = -1; // -1: closed
    bool hostileState = false;
};

// Starts a child with standard input from /dev/null; everything is prepared before the fork.
pid_t spawn(const Start& start) {
    std::vector<char*> argv;
    for (const std::string& argument : start.argv)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> environment;
    for (const std::string& entry : start.environment)
        environment.push_back(const_cast<char*>(entry.c_str()));
    environment.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(start.output, STDOUT_FILENO);
        if (start.errors >= 0)
            ::dup2(start.errors, STDERR_FILENO);
        else
            ::close(STDERR_FILENO);
        ::close_range(STDERR_FILENO + 1, ~0U, 0);
        if (start.hostileState)
            takeHostileState();
        ::execve(argv[0], argv.data(), environment.data());
        ::_exit(126);
    }
    ::close(devNull);
    return pid;
}

// The child's wait status once it has ended within the limit.
std::optional<int> waitFor(pid_t pid, int limitMs = kGuardMs) {
    QDeadlineTimer deadline(limitMs);
    for (;;) {
        int status = 0;
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid)
            return status;
        if (reaped < 0 || deadline.hasExpired())
            return std::nullopt;
        QThread::msleep(5);
    }
}

// Reads until `until` has arrived (empty: until the end), within the guard.
QByteArray readFrom(int fd, const QByteArray& until = {}) {
    QByteArray got;
    QDeadlineTimer deadline(kGuardMs);
    while (until.isEmpty() || !got.contains(until)) {
        pollfd poller{fd, POLLIN, 0};
        if (::poll(&poller, 1, int(deadline.remainingTime())) <= 0)
            break;
        char buffer[4096];
        const ssize_t length = ::read(fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        got.append(buffer, length);
    }
    return got;
}

QString describe(std::optional<int> status) {
    if (!status)
        return QStringLiteral("still running");
    if (WIFEXITED(*status))
        return QStringLiteral("exit %1").arg(WEXITSTATUS(*status));
    return QStringLiteral("signal %1").arg(WTERMSIG(*status));
}

const QByteArray kReady(rh::ReadyLine.data(), qsizetype(rh::ReadyLine.size()));
const QByteArray kStarted(rh::StartedLine.data(), qsizetype(rh::StartedLine.size()));
const QByteArray kRefused(rh::RefusedPrefix.data(), qsizetype(rh::RefusedPrefix.size()));

struct HelperRun {
    QByteArray output;
    std::optional<int> status;
    QString describe() const { return ::describe(status) + QStringLiteral(": ") + QString::fromUtf8(output); }
};

// The helper as pkexec starts it: its standard output a socket of ours, on which the request goes
// once it is ready. `start` gives the environment, standard error and state.
HelperRun runHelper(const QString& helper, const QString& root, const std::string& request,
                    Start start = {}) {
    HelperRun run;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return run;
    start.argv = {local(helper), local(root)};
    start.output = ends[1];
    const pid_t pid = spawn(start);
    ::close(ends[1]);
    run.output = readFrom(ends[0], kReady);
    if (run.output == kReady)
        ::send(ends[0], request.data(), request.size(), MSG_NOSIGNAL);
    run.output += readFrom(ends[0]);
    ::close(ends[0]);
    run.status = waitFor(pid);
    return run;
}

std::string requestFor(const QString& root, const std::string& package) {
    return rh::encodeRequest(
        {local(root) + "/usr/sbin/installer", "-pkg", package, "-target", local(root), "-verboseR"});
}

QByteArray refusal(const QString& reason) {
    return kReady + kRefused + reason.toUtf8() + '\n';
}

// A host as root lays it out: everything root's, mode 0755, the tool copied or written; the
// package a folder with a payload.
bool layOutHost(const QString& host, const QByteArray& toolScript, const QString& toolCopy = {}) {
    const QString tool = host + QStringLiteral("/usr/sbin/installer");
    const bool toolMade = toolCopy.isEmpty() ? writeFile(tool, toolScript, 0755) : copyFile(toolCopy, tool);
    return toolMade && QDir().mkpath(host + QStringLiteral("/var/log")) &&
           writeFile(host + QStringLiteral("/Volumes/Lindrel/Setup.pkg/Contents/Payload/marker.txt"),
                     "payload\n");
}

// A copy of the built helper in an application bundle in `folder`, with the package beside it.
QString putHelper(const QString& folder) {
    const QString helper = folder + QStringLiteral("/Lindrel.app/Contents/MacOS/lindrel-root-helper");
    if (!copyFile(kHelper, helper) ||
        !writeFile(folder + QStringLiteral("/Setup.pkg/Contents/Payload/marker.txt"), "payload\n"))
        return {};
    return helper;
}

QByteArray markerTool(const QString& marker) {
    return "#!/bin/sh\nid -u > '" + QFile::encodeName(marker) +
           "'\necho 'installer: The install was successful.'\n";
}

// The state tool's report as key -> value.
QMap<QByteArray, QByteArray> report(const QByteArray& output) {
    QMap<QByteArray, QByteArray> facts;
    for (const QByteArray& line : output.split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            facts.insert(line.left(space), line.mid(space + 1));
    }
    return facts;
}

QByteArray limitText(rlim_t value) {
    return value == RLIM_INFINITY ? QByteArray("unlimited") : QByteArray::number(qulonglong(value));
}

} // namespace

class TestRoot : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Root's rights are what these cases are about: without them they fail, never skip.
        QVERIFY2(::geteuid() == 0, "run as root: the root helper's cases start it as root");
        QVERIFY(QFile::exists(kHelper) && QFile::exists(kRelay) && QFile::exists(kStateTool));
        ::umask(022);
    }

    // The walk to a program that may run as root, step by step from "/".
    void walk_data() {
        QTest::addColumn<QString>("layout"); // what differs from a plain tool in F/bin
        QTest::addColumn<QString>("reason"); // F for the folder; empty: accepted
        QTest::newRow("plain tool") << ""
                                    << "";
        QTest::newRow("folder others may write") << "bin 0777"
                                                 << "F/bin may be changed by other users";
        QTest::newRow("sticky folder, tool passes") << "bin 1777"
                                                    << "";
        QTest::newRow("sticky folder, tool others may write") << "bin 1777, tool 0777"
                                                              << "F/bin/tool may be changed by other users";
        QTest::newRow("folder of another user") << "bin owned"
                                                << "F/bin belongs to another user";
        QTest::newRow("sticky folder of another user") << "bin 1777 owned"
                                                       << "F/bin belongs to another user";
        QTest::newRow("tool of another user") << "tool owned"
                                              << "F/bin/tool belongs to another user";
        QTest::newRow("link on the way") << "bin link"
                                         << "F/bin is a symbolic link";
        QTest::newRow("tool a link") << "tool link"
                                     << "F/bin/tool is a symbolic link";
        QTest::newRow("not executable") << "tool 0644"
                                        << "F/bin/tool is not executable";
        QTest::newRow("a folder, not a file") << "tool folder"
                                              << "F/bin/tool is not a regular file";
        QTest::newRow("script, interpreter through links") << "script linked"
                                                           << "";
        QTest::newRow("script, interpreter others may change") << "script writable"
                                                               << "F/lib may be changed by other users";
        QTest::newRow("script, relative interpreter")
            << "script relative"
            << "F/bin/tool names an interpreter that is not an absolute path";
    }

    void walk() {
        QFETCH(QString, layout);
        QFETCH(QString, reason);
        auto dir = passableFolder();
        QVERIFY(dir);
        const QString f = dir->path();
        const QString bin = f + QStringLiteral("/bin");
        const QString tool = bin + QStringLiteral("/tool");
        QVERIFY(copyFile(QStringLiteral("/bin/true"), f + QStringLiteral("/real/tool")));
        QVERIFY(QDir().mkpath(f + QStringLiteral("/lib")));
        QVERIFY(QFile::link(QStringLiteral("/bin/sh"), f + QStringLiteral("/lib/sh")));
        if (layout == u"bin link") {
            QVERIFY(QFile::link(f + QStringLiteral("/real"), bin));
        } else {
            QVERIFY(copyFile(QStringLiteral("/bin/true"), f + QStringLiteral("/bin/true")));
            if (layout == u"tool link")
                QVERIFY(QFile::link(bin + QStringLiteral("/true"), tool));
            else if (layout == u"tool folder")
                QVERIFY(QDir().mkpath(tool));
            else if (layout.startsWith(u"script"))
                QVERIFY(writeFile(tool,
                                  layout == u"script relative"
                                      ? "#!lib/sh\n"
                                      : "#! " + QFile::encodeName(f) + "/lib/sh -e\n",
                                  0755));
            else
                QVERIFY(copyFile(QStringLiteral("/bin/true"), tool));
        }
        if (layout.startsWith(u"bin 0777"))
            QVERIFY(setMode(bin, 0777));
        if (layout.startsWith(u"bin 1777"))
            QVERIFY(setMode(bin, 01777));
        if (layout.endsWith(u"tool 0777"))
            QVERIFY(setMode(tool, 0777));
        if (layout == u"tool 0644")
            QVERIFY(setMode(tool, 0644));
        if (layout.endsWith(u"bin owned") || layout == u"bin 1777 owned")
            QVERIFY(setOwner(bin, kOtherUser));
        if (layout == u"tool owned")
            QVERIFY(setOwner(tool, kOtherUser));
        if (layout == u"script writable")
            QVERIFY(setMode(f + QStringLiteral("/lib"), 0777));

        rh::Runnable runnable;
        const std::string why = rh::openRunnable(local(tool), ::geteuid(), &runnable);
        QCOMPARE(QString::fromStdString(why), QString(reason).replace(QStringLiteral("F"), f));
        QCOMPARE(runnable.file.get() >= 0, reason.isEmpty());
        QCOMPARE(runnable.script, reason.isEmpty() && layout.startsWith(u"script"));
    }

    // Where the helper finds the package it may install: beside the bundle that holds it.
    void packageBesideBundle_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("package"); // empty: not in a bundle
        QTest::newRow("a bundle in a folder")
            << "/Volumes/Lindrel/Lindrel.app/Contents/MacOS/lindrel-root-helper"
            << "/Volumes/Lindrel/Setup.pkg";
        QTest::newRow("a bundle at the top") << "/Lindrel.app/Contents/MacOS/helper"
                                             << "/Setup.pkg";
        QTest::newRow("not in Contents/MacOS") << "/opt/Lindrel.app/Contents/helper"
                                               << "";
        QTest::newRow("no bundle above") << "/Contents/MacOS/helper"
                                         << "";
        QTest::newRow("a bare program") << "/usr/bin/helper"
                                        << "";
    }

    void packageBesideBundle() {
        QFETCH(QString, executable);
        QFETCH(QString, package);
        QCOMPARE(QString::fromStdString(rh::packageBesideBundle(executable.toStdString())), package);
    }

    // A request is read as it arrives: not before its end, and bytes after its end are ignored.
    void requestArrives() {
        const std::string request = rh::encodeRequest({"a", "b"});
        QCOMPARE(rh::decodeRequest(request.substr(0, request.size() - 1)), std::nullopt);
        QCOMPARE(rh::decodeRequest(request + "c"), (std::vector<std::string>{"a", "b"}));
    }

    // The package that the helper installs is the one beside its bundle, checked like the tool, and
    // nothing the caller sends.
    void hostileRequests_data() {
        QTest::addColumn<QByteArray>("package"); // H: the host
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("pkexecUid"); // PKEXEC_UID names the calling user
        QTest::addColumn<QString>("reason"); // empty: accepted, the tool runs
        const QByteArray beside = "H/Volumes/Lindrel/Setup.pkg";
        QTest::newRow("the package beside the bundle") << beside << "" << true << "";
        QTest::newRow("another package")
            << QByteArray("H/Volumes/Other/Setup.pkg") << "" << true
            << "the package must be H/Volumes/Lindrel/Setup.pkg (beside the helper's bundle), not "
               "H/Volumes/Other/Setup.pkg";
        QTest::newRow("..")
            << QByteArray("H/Volumes/Other/../Lindrel/Setup.pkg") << "" << true
            << "the package path \"H/Volumes/Other/../Lindrel/Setup.pkg\" is not a plain path";
        QTest::newRow("//") << QByteArray("H/Volumes//Lindrel/Setup.pkg") << "" << true
                            << "the package path \"H/Volumes//Lindrel/Setup.pkg\" is not a plain path";
        QTest::newRow("newline and bytes that are not text")
            << QByteArray("/tmp/../etc/shadow\n\xff\xfe\x01") << "" << true
            << "the package path is not printable UTF-8";
        QTest::newRow("invalid UTF-8") << QByteArray("H/Volumes/Lindrel/Setup\xc3.pkg") << "" << true
                                       << "the package path is not printable UTF-8";
        QTest::newRow("60,000-byte path")
            << "/" + QByteArray(59999, 'a') << "" << true << "the package path is longer than 4095 bytes";
        QTest::newRow("linked package")
            << beside << "link" << true << "H/Volumes/Lindrel/Setup.pkg is a symbolic link";
        QTest::newRow("package folder others may write")
            << beside << "folder 0777" << true << "H/Volumes/Lindrel may be changed by other users";
        QTest::newRow("package folder of another user")
            << beside << "folder owned" << true << "H/Volumes belongs to another user";
        QTest::newRow("package others may write")
            << beside << "package 0777" << true
            << "H/Volumes/Lindrel/Setup.pkg may be changed by other users";
        QTest::newRow("package of the calling user") << beside << "package caller's" << true << "";
        QTest::newRow("package of the calling user, no PKEXEC_UID")
            << beside << "package caller's" << false << "H/Volumes/Lindrel/Setup.pkg belongs to another user";
        QTest::newRow("package of another user")
            << beside << "package owned" << true << "H/Volumes/Lindrel/Setup.pkg belongs to another user";
    }

    void hostileRequests() {
        QFETCH(QByteArray, package);
        QFETCH(QString, change);
        QFETCH(bool, pkexecUid);
        QFETCH(QString, reason);
        auto dir = passableFolder();
        QVERIFY(dir);
        const QString host = dir->filePath(QStringLiteral("host"));
        const QString marker = dir->filePath(QStringLiteral("tool-ran"));
        QVERIFY(layOutHost(host, markerTool(marker)));
        const QString helper = putHelper(host + QStringLiteral("/Volumes/Lindrel"));
        QVERIFY(!helper.isEmpty());
        const QString besides = host + QStringLiteral("/Volumes/Lindrel/Setup.pkg");
        QVERIFY(writeFile(host + QStringLiteral("/Volumes/Other/Setup.pkg/Contents/Payload/marker.txt"),
                          "other\n"));
        if (change == u"link") {
            QVERIFY(QDir(besides).removeRecursively());
            QVERIFY(QFile::link(host + QStringLiteral("/Volumes/Other/Setup.pkg"), besides));
        } else if (change == u"folder 0777") {
            QVERIFY(setMode(host + QStringLiteral("/Volumes/Lindrel"), 0777));
        } else if (change == u"folder owned") {
            QVERIFY(setOwner(host + QStringLiteral("/Volumes"), kOtherUser));
        } else if (change == u"package 0777") {
            QVERIFY(setMode(besides, 0777));
        } else if (change == u"package caller's") {
            QVERIFY(setOwner(besides, kCallingUser));
        } else if (change == u"package owned") {
            QVERIFY(setOwner(besides, kOtherUser));
        }

        Start start;
        if (pkexecUid)
            start.environment.push_back("PKEXEC_UID=" + std::to_string(kCallingUser));
        const std::string bytes =
            QByteArray(package).replace("H/", QFile::encodeName(host) + "/").toStdString();
        const HelperRun run = runHelper(helper, host, requestFor(host, bytes), start);
        if (reason.isEmpty()) {
            QVERIFY2(run.output == kReady + kStarted + "installer: The install was successful.\n",
                     qPrintable(run.describe()));
            QCOMPARE(describe(run.status), QStringLiteral("exit 0"));
            QCOMPARE(readFile(marker), QByteArray("0\n"));
        } else {
            QCOMPARE(run.output, refusal(reason.replace(QStringLiteral("H/"), host + QLatin1Char('/'))));
            QCOMPARE(describe(run.status), QStringLiteral("exit 2"));
            QVERIFY2(!QFileInfo::exists(marker), "the tool ran");
        }
    }

    // A host that root owns, under a folder that a user owns: the user could rename the host away
    // and put one of theirs there, so the walk from "/" refuses it, naming that folder.
    void hostUnderUserFolder() {
        auto dir = passableFolder();
        QVERIFY(dir);
        const QString userFolder = dir->filePath(QStringLiteral("user"));
        const QString host = userFolder + QStringLiteral("/host");
        const QString marker = dir->filePath(QStringLiteral("tool-ran"));
        QVERIFY(layOutHost(host, markerTool(marker)));
        QVERIFY(setOwner(userFolder, kOtherUser));
        const QString helper = putHelper(dir->filePath(QStringLiteral("bundle")));
        QVERIFY(!helper.isEmpty());
        const HelperRun run = runHelper(
            helper, host, requestFor(host, local(dir->filePath(QStringLiteral("bundle/Setup.pkg")))));
        QCOMPARE(run.output, refusal(userFolder + QStringLiteral(" belongs to another user")));
        QCOMPARE(describe(run.status), QStringLiteral("exit 2"));
        QVERIFY(!QFileInfo::exists(marker));
    }

    // That user, unprivileged, keeps switching a link between the root-owned host and a host of
    // their own while the helper is started over and over: their program never runs.
    void swapRace() {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        QVERIFY2(!setpriv.isEmpty(), "setpriv is missing (util-linux)");
        auto dir = passableFolder();
        QVERIFY(dir);
        const QString userFolder = dir->filePath(QStringLiteral("user"));
        const QString marker = dir->filePath(QStringLiteral("their-program-ran"));
        QVERIFY(layOutHost(userFolder + QStringLiteral("/A/host"), "#!/bin/sh\nexit 0\n"));
        QVERIFY(layOutHost(userFolder + QStringLiteral("/B/host"), markerTool(marker)));
        QVERIFY(QFile::link(QStringLiteral("A"), userFolder + QStringLiteral("/current")));
        QVERIFY(QFile::link(QStringLiteral("B"), userFolder + QStringLiteral("/other")));
        // Theirs: the folder, the links and the second host with everything in it.
        for (const QString& entry :
             {userFolder, userFolder + QStringLiteral("/current"), userFolder + QStringLiteral("/other"),
              userFolder + QStringLiteral("/B")})
            QVERIFY(setOwner(entry, kOtherUser));
        QProcess chown;
        chown.start(QStringLiteral("/bin/chown"),
                    {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(kOtherUser),
                     userFolder + QStringLiteral("/B")});
        QVERIFY(chown.waitForFinished(kGuardMs) && chown.exitCode() == 0);
        const QString helper = putHelper(dir->filePath(QStringLiteral("bundle")));
        QVERIFY(!helper.isEmpty());

        const int swapSeconds = 600; // killed once the runs are done
        QProcess swapper;
        swapper.setProcessChannelMode(QProcess::ForwardedChannels);
        swapper.start(setpriv,
                      {QStringLiteral("--reuid=%1").arg(kOtherUser),
                       QStringLiteral("--regid=%1").arg(kOtherUser), QStringLiteral("--clear-groups"),
                       QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                       QStringLiteral("--swap"), userFolder + QStringLiteral("/current"),
                       userFolder + QStringLiteral("/other"), QString::number(swapSeconds)});
        QVERIFY(swapper.waitForStarted(kGuardMs));

        const QString root = userFolder + QStringLiteral("/current/host");
        const std::string request =
            requestFor(root, local(dir->filePath(QStringLiteral("bundle/Setup.pkg"))));
        const QByteArray expected = refusal(userFolder + QStringLiteral(" belongs to another user"));
        int runs = 0;
        int refusedAsExpected = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        // A few hundred runs, for a few seconds at least; on a busy machine that takes longer.
        while ((runs < 300 || elapsed.elapsed() < 3000) && elapsed.elapsed() < 240'000) {
            const HelperRun run = runHelper(helper, root, request);
            ++runs;
            if (run.output == expected && describe(run.status) == u"exit 2")
                ++refusedAsExpected;
            if (QFileInfo::exists(marker))
                break;
        }
        swapper.kill();
        swapper.waitForFinished(kGuardMs);
        QVERIFY2(!QFileInfo::exists(marker),
                 qPrintable(QStringLiteral("their program ran as user %1 after %2 runs")
                                .arg(QString::fromUtf8(readFile(marker).trimmed()))
                                .arg(runs)));
        QVERIFY2(runs >= 300, qPrintable(QStringLiteral("only %1 runs").arg(runs)));
        QCOMPARE(refusedAsExpected, runs);
    }

    // Started directly as root (pkexec would give a closed standard error /dev/null) by a caller
    // with umask 0000, a file-size limit, nice 5, SIGCHLD and other signals ignored, two blocked
    // and no standard error: the tool gets none of it, and its status comes back exactly.
    void callerState_data() {
        QTest::addColumn<bool>("helper");
        QTest::newRow("relay") << false;
        QTest::newRow("root helper") << true;
    }

    void callerState() {
        QFETCH(bool, helper);
        auto dir = passableFolder();
        QVERIFY(dir);
        QByteArray output;
        std::optional<int> status;
        Start start;
        start.hostileState = true;
        start.errors = -1;
        if (helper) {
            const QString host = dir->filePath(QStringLiteral("host"));
            QVERIFY(layOutHost(host, {}, kStateTool));
            const QString copy = putHelper(host + QStringLiteral("/Volumes/Lindrel"));
            QVERIFY(!copy.isEmpty());
            start.environment.push_back("PKEXEC_UID=" + std::to_string(kCallingUser));
            const HelperRun run = runHelper(
                copy, host, requestFor(host, local(host + QStringLiteral("/Volumes/Lindrel/Setup.pkg"))),
                start);
            QVERIFY2(run.output.startsWith(kReady + kStarted), qPrintable(run.describe()));
            output = run.output;
            status = run.status;
        } else {
            int ends[2];
            QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
            start.argv = {local(kRelay), local(kStateTool)};
            start.output = ends[1];
            const pid_t pid = spawn(start);
            ::close(ends[1]);
            output = readFrom(ends[0]);
            ::close(ends[0]);
            status = waitFor(pid);
        }
        QCOMPARE(describe(status), QStringLiteral("exit 7"));

        rlimit pidOne{};
        QCOMPARE(::prlimit(1, RLIMIT_FSIZE, nullptr, &pidOne), 0);
        const QMap<QByteArray, QByteArray> facts = report(output);
        QCOMPARE(facts.value("umask"), QByteArray("0022"));
        QCOMPARE(facts.value("file-size"), limitText(pidOne.rlim_cur) + ' ' + limitText(pidOne.rlim_max));
        QCOMPARE(facts.value("core"), QByteArray("0 0"));
        QCOMPARE(facts.value("nice"), QByteArray("0"));
        QCOMPARE(facts.value("policy"), QByteArray::number(SCHED_OTHER));
        QCOMPARE(facts.value("ignored"), QByteArray("0000000000000000"));
        QCOMPARE(facts.value("blocked"), QByteArray("0000000000000000"));
        QCOMPARE(facts.value("descriptors"), QByteArray("0 1 2"));
        QCOMPARE(facts.value("output"), QByteArray("pipe"));
        QCOMPARE(facts.value("errors"), QByteArray("pipe"));
    }

    // The tool warns on standard error after whatever read it has gone (`Lindrel 2>&1 | tee`, then
    // Ctrl+C): the warning is dropped and the installation completes.
    void errorsWithoutReader_data() { callerState_data(); }

    void errorsWithoutReader() {
        QFETCH(bool, helper);
        auto dir = passableFolder();
        QVERIFY(dir);
        const QString gate = dir->filePath(QStringLiteral("gate"));
        const QString done = dir->filePath(QStringLiteral("done"));
        const QByteArray tool = "#!/bin/sh\necho first\nwhile [ ! -e '" + QFile::encodeName(gate) +
                                "' ]; do sleep 0.05; done\necho 'a warning' >&2\necho 'another warning' >&2\n"
                                "echo completed > '" +
                                QFile::encodeName(done) + "'\necho last\n";
        int errors[2];
        int output[2];
        QCOMPARE(::pipe2(errors, O_CLOEXEC), 0);
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, output), 0);
        Start start;
        start.errors = errors[1];
        start.output = output[1];
        const QString host = dir->filePath(QStringLiteral("host"));
        QVERIFY(layOutHost(host, tool));
        const QString copy = putHelper(host + QStringLiteral("/Volumes/Lindrel"));
        QVERIFY(!copy.isEmpty());
        start.argv = helper ? std::vector<std::string>{local(copy), local(host)}
                            : std::vector<std::string>{local(kRelay),
                                                       local(host + QStringLiteral("/usr/sbin/installer"))};
        const pid_t pid = spawn(start);
        ::close(errors[1]);
        ::close(output[1]);
        if (helper) {
            QCOMPARE(readFrom(output[0], kReady), kReady);
            const std::string request =
                requestFor(host, local(host + QStringLiteral("/Volumes/Lindrel/Setup.pkg")));
            QCOMPARE(::send(output[0], request.data(), request.size(), MSG_NOSIGNAL),
                     ssize_t(request.size()));
        }
        QVERIFY(readFrom(output[0], "first\n").endsWith("first\n"));
        ::close(errors[0]); // the reader of standard error is gone
        QVERIFY(writeFile(gate, ""));
        const QByteArray rest = readFrom(output[0]);
        ::close(output[0]);
        const std::optional<int> status = waitFor(pid);
        QCOMPARE(describe(status), QStringLiteral("exit 0"));
        QCOMPARE(rest, QByteArray("last\n"));
        QCOMPARE(readFile(done), QByteArray("completed\n"));
    }

    // The reader stays alive but stops reading, and what it holds is full on both streams: the
    // relay still ends within five seconds of the tool's end, with the tool's status.
    void stalledReader_data() { callerState_data(); }

    void stalledReader() {
        QFETCH(bool, helper);
        auto dir = passableFolder();
        QVERIFY(dir);
        const QString done = dir->filePath(QStringLiteral("done"));
        // Each stream more than the reader's side holds, and no more than the tool's own pipe
        // holds: the tool ends whatever the relay does, and the relay is left with bytes it cannot
        // hand on.
        const QByteArray tool = "#!/bin/sh\nhead -c 60000 /dev/zero\nhead -c 60000 /dev/zero >&2\n"
                                "echo > '" +
                                QFile::encodeName(done) + "'\nexit 5\n";
        const QString host = dir->filePath(QStringLiteral("host"));
        QVERIFY(layOutHost(host, tool));
        const QString copy = putHelper(host + QStringLiteral("/Volumes/Lindrel"));
        QVERIFY(!copy.isEmpty());
        int errors[2];
        int output[2];
        QCOMPARE(::pipe2(errors, O_CLOEXEC), 0);
        QVERIFY(::fcntl(errors[1], F_SETPIPE_SZ, 4096) >= 0);
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, output), 0);
        const int small = 4096;
        QCOMPARE(::setsockopt(output[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
        Start start;
        start.errors = errors[1];
        start.output = output[1];
        start.argv = helper ? std::vector<std::string>{local(copy), local(host)}
                            : std::vector<std::string>{local(kRelay),
                                                       local(host + QStringLiteral("/usr/sbin/installer"))};
        const pid_t pid = spawn(start);
        ::close(errors[1]);
        ::close(output[1]);
        if (helper) {
            QCOMPARE(readFrom(output[0], kReady), kReady);
            const std::string request =
                requestFor(host, local(host + QStringLiteral("/Volumes/Lindrel/Setup.pkg")));
            QCOMPARE(::send(output[0], request.data(), request.size(), MSG_NOSIGNAL),
                     ssize_t(request.size()));
        }
        // From here on nothing is read, and both ends stay open.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(done), kGuardMs);
        QElapsedTimer sinceToolsEnd;
        sinceToolsEnd.start();
        const std::optional<int> status = waitFor(pid, 15000);
        const qint64 took = sinceToolsEnd.elapsed();
        ::close(errors[0]);
        ::close(output[0]);
        if (!status) {
            ::kill(pid, SIGKILL);
            waitFor(pid);
        }
        QCOMPARE(describe(status), QStringLiteral("exit 5"));
        // Five seconds at most, and a little for the tool's own exit after its last line.
        QVERIFY2(took < 6000, qPrintable(QStringLiteral("ended %1 ms after the tool").arg(took)));
    }

    void cleanupTestCase() {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
};

// The other user's side of swapRace: swaps the two links until the time is up.
static int swapLinks(const char* first, const char* second, int seconds) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < seconds * 1000) {
        if (::renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE) != 0) {
            std::perror("renameat2");
            return 1;
        }
        // Often enough to land in any window between check and use, and leaving the helper runs
        // a processor on a small machine.
        ::usleep(50);
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 5 && qstrcmp(argv[1], "--swap") == 0)
        return swapLinks(argv[2], argv[3], std::atoi(argv[4]));
    QCoreApplication application(argc, argv);
    TestRoot test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_root.moc"
