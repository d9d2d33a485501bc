// The pkexec way against the real polkit: the wizard, run by a user without rights on a simulated
// host with "rights = system", asks through pkexec and the bundle's root helper, and a system bus
// and polkitd of this test's own answer with the test's rule. All of it happens in a private mount
// namespace (the test re-executes itself under unshare), with folders and files of the test's own
// over /run/dbus, /etc/polkit-1/rules.d, /etc/passwd, /etc/group and /etc/shadow: the machine's own
// bus, rules and users are never touched. Runs inside xvfb-run (see CMakeLists.txt).
#include "WizardDriver.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <climits>
#include <cstring>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

using gui::Wizard;

namespace {

using gui::kInstalledFile;
using gui::program;

// Set for the re-executed test: the mount namespace it came from, which it must have left.
constexpr const char* kOuterNamespace = "LINDREL_POLKIT_OUTER_NAMESPACE";
const QString kUserName = QStringLiteral("lindrel-polkit");
const QString kPkexec = QStringLiteral("/usr/bin/pkexec"); // where the wizard looks for it
const QString kPolkitd = QStringLiteral("/usr/lib/polkit-1/polkitd");
QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray mountNamespace() {
    char target[128] = {};
    const ssize_t length = ::readlink("/proc/self/ns/mnt", target, sizeof target - 1);
    return length > 0 ? QByteArray(target, length) : QByteArray();
}

// Why this machine cannot run the test, or empty.
QString whyNotHere() {
    if (::geteuid() != 0)
        return QStringLiteral("needs root: it mounts in a namespace of its own and starts polkitd");
    for (const char* name : {"unshare", "setpriv", "dbus-daemon", "dbus-send", "xhost"})
        if (program(name).isEmpty())
            return QStringLiteral("%1 is missing (scripts/setup.sh installs it)").arg(QLatin1String(name));
    for (const QString& path : {kPkexec, kPolkitd})
        if (::access(QFile::encodeName(path).constData(), X_OK) != 0)
            return QStringLiteral("%1 is missing (scripts/setup.sh installs it)").arg(path);
    struct stat status {};
    if (::stat(QFile::encodeName(kPkexec).constData(), &status) != 0 || status.st_uid != 0 ||
        !(status.st_mode & S_ISUID))
        return QStringLiteral("%1 is not set-user-ID root").arg(kPkexec);
    struct statvfs fileSystem {};
    if (::statvfs(QFile::encodeName(kPkexec).constData(), &fileSystem) == 0 &&
        (fileSystem.f_flag & ST_NOSUID))
        return QStringLiteral("%1 lies on a file system mounted nosuid").arg(kPkexec);
    // In a user namespace of its own, root is not the machine's: the copied user files keep
    // owners it cannot give, and pkexec's set-user-ID would lead to that namespace's root alone.
    const QList<QByteArray> uidMap =
        gui::readFile(QStringLiteral("/proc/self/uid_map")).simplified().split(' ');
    if (uidMap != QList<QByteArray>{"0", "0", "4294967295"})
        return QStringLiteral("runs in a user namespace: its root is not the machine's");
    const QByteArray processStatus = gui::readFile(QStringLiteral("/proc/self/status"));
    if (QRegularExpression(QStringLiteral("^NoNewPrivs:\\s*1$"), QRegularExpression::MultilineOption)
            .match(QString::fromLatin1(processStatus))
            .hasMatch())
        return QStringLiteral("no_new_privs is set: pkexec could not become root");
    return {};
}

// Runs the test again in a private mount namespace, in this process's place. Returns only when it
// cannot, with the reason to skip.
QString reexecuteInPrivateNamespace(char** argv) {
    if (const QString reason = whyNotHere(); !reason.isEmpty())
        return reason;
    const QString unshare = program("unshare");
    const QStringList namespaceOptions = {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                          QStringLiteral("private")};
    QProcess probe;
    probe.start(unshare, namespaceOptions + QStringList{program("true")});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("the machine refuses a private mount namespace: %1")
            .arg(QString::fromLocal8Bit(probe.readAllStandardError()).trimmed());

    char self[PATH_MAX] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return QStringLiteral("cannot find this test's program: %1").arg(errnoText());
    ::setenv(kOuterNamespace, mountNamespace().constData(), 1);
    std::vector<QByteArray> vector = {QFile::encodeName(unshare)};
    for (const QString& option : namespaceOptions)
        vector.push_back(option.toUtf8());
    vector.push_back("--");
    vector.push_back(self);
    for (char** argument = argv + 1; *argument; ++argument)
        vector.push_back(*argument);
    std::vector<char*> pointers;
    for (QByteArray& argument : vector)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    ::execv(pointers.front(), pointers.data());
    return QStringLiteral("cannot run %1: %2").arg(unshare, errnoText());
}

// Every mount must be private: a shared one would carry the test's mounts to the machine.
bool allMountsPrivate() {
    const QList<QByteArray> lines = gui::readFile(QStringLiteral("/proc/self/mountinfo")).split('\n');
    for (const QByteArray& line : lines) {
        const qsizetype end = line.indexOf(" - ");
        if (end >= 0 && line.left(end).contains(" shared:"))
            return false;
    }
    return !lines.isEmpty();
}

// A system bus of the test's own at the system bus's usual socket, with polkitd on it.
class PolkitDaemons {
public:
    explicit PolkitDaemons(QString folder) : folder_(std::move(folder)) {}
    ~PolkitDaemons() {
        if (QTest::currentTestFailed())
            qInfo().noquote() << QStringLiteral("dbus-daemon:\n%1\npolkitd:\n%2")
                                     .arg(QString::fromUtf8(bus_.log()), QString::fromUtf8(polkit_.log()));
    }

    // Empty once polkitd holds its name on the bus; otherwise why not.
    QString start(const QString& busConfig) {
        const QString addressFile = folder_ + QStringLiteral("/bus-address");
        QFile::remove(addressFile);
        if (!bus_.start({program("dbus-daemon"), QStringLiteral("--config-file=") + busConfig,
                         QStringLiteral("--nofork"), QStringLiteral("--print-address")},
                        folder_ + QStringLiteral("/dbus-daemon.log"), addressFile))
            return QStringLiteral("cannot start dbus-daemon");
        QDeadlineTimer deadline(10000);
        while (!gui::readFile(addressFile).endsWith('\n')) {
            if (deadline.hasExpired() || !bus_.running())
                return QStringLiteral("dbus-daemon printed no address");
            QThread::msleep(20);
        }
        address_ = QString::fromUtf8(gui::readFile(addressFile).trimmed());

        if (!polkit_.start({kPolkitd, QStringLiteral("--no-debug")},
                           folder_ + QStringLiteral("/polkitd.log")))
            return QStringLiteral("cannot start polkitd");
        while (!nameOwned()) {
            if (deadline.hasExpired() || !polkit_.running())
                return QStringLiteral("polkitd did not take its name on the bus");
            QThread::msleep(50);
        }
        return {};
    }

    void stop() {
        polkit_.stop();
        bus_.stop();
    }

private:
    bool nameOwned() const { return gui::nameOwned(address_, QStringLiteral("org.freedesktop.PolicyKit1")); }

    QString folder_;
    QString address_;
    gui::Daemon bus_;
    gui::Daemon polkit_;
};

// The system bus's own policy in short, and the services' policies; no service is ever activated
// by the bus, so it starts no process of its own.
const char* const kBusConfig =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>system</type>\n"
    "  <listen>unix:path=/run/dbus/system_bus_socket</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow user=\"*\"/>\n"
    "    <deny own=\"*\"/>\n"
    "    <deny send_type=\"method_call\"/>\n"
    "    <allow send_type=\"signal\"/>\n"
    "    <allow send_requested_reply=\"true\" send_type=\"method_return\"/>\n"
    "    <allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
    "    <allow receive_type=\"method_call\"/>\n"
    "    <allow receive_type=\"method_return\"/>\n"
    "    <allow receive_type=\"error\"/>\n"
    "    <allow receive_type=\"signal\"/>\n"
    "    <allow send_destination=\"org.freedesktop.DBus\" send_interface=\"org.freedesktop.DBus\"/>\n"
    "  </policy>\n"
    "  <includedir>/usr/share/dbus-1/system.d</includedir>\n"
    "</busconfig>\n";

bool writeFile(const QString& path, const QByteArray& contents) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}

} // namespace

class TestPolkit : public QObject {
    Q_OBJECT

public:
    explicit TestPolkit(QString skipReason) : skipReason_(std::move(skipReason)) {}
    ~TestPolkit() override { tearDown(); }

private:
    QString skipReason_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString root_; // the test's folder, a file system of its own
    QStringList mounts_;
    bool madeRunDbus_ = false;
    bool xhostAdded_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    int hosts_ = 0;

    QString path(const QString& name) const { return root_ + QLatin1Char('/') + name; }
    QString rulesFolder() const { return path(QStringLiteral("rules")); }
    QString xhostUser() const { return QStringLiteral("SI:localuser:#%1").arg(uid_); }

    // Mounts in this namespace only; false with the reason when the machine forbids it.
    bool mountOver(const QString& source, const QString& target, QString* why, const char* type = nullptr,
                   unsigned long flags = MS_BIND, const char* options = nullptr) {
        if (::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(), type, flags,
                    options) != 0) {
            *why = QStringLiteral("cannot mount %1 over %2: %3").arg(source, target, errnoText());
            return false;
        }
        mounts_.append(target);
        return true;
    }

    // Changes the X server's access list, or lists it when `change` is empty.
    bool xhost(const QString& change, QByteArray* output = nullptr) {
        QProcess tool;
        tool.start(program("xhost"), change.isEmpty() ? QStringList() : QStringList{change});
        const bool ran =
            tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
        if (output)
            *output = tool.readAllStandardOutput();
        return ran;
    }

    void tearDown() {
        if (xhostAdded_)
            xhost(QLatin1Char('-') + xhostUser());
        xhostAdded_ = false;
        while (!mounts_.isEmpty())
            ::umount2(QFile::encodeName(mounts_.takeLast()).constData(), MNT_DETACH);
        if (madeRunDbus_)
            ::rmdir("/run/dbus");
        madeRunDbus_ = false;
        dir_.reset();
    }

    // Copies of the user files with a user of the test's own; the first free id from 2000 on.
    bool writeUserFiles(QString* why) {
        const QString passwd = QString::fromUtf8(gui::readFile(QStringLiteral("/etc/passwd")));
        const QString group = QString::fromUtf8(gui::readFile(QStringLiteral("/etc/group")));
        auto used = [](const QString& table, uint id) {
            return table.contains(QRegularExpression(QStringLiteral("^[^:\\n]*:[^:\\n]*:%1:").arg(id),
                                                     QRegularExpression::MultilineOption));
        };
        if (passwd.contains(QRegularExpression(QStringLiteral("^%1:").arg(kUserName),
                                               QRegularExpression::MultilineOption))) {
            *why = QStringLiteral("the machine already has a user %1").arg(kUserName);
            return false;
        }
        uid_ = 2000;
        while (used(passwd, uid_) || used(group, uid_))
            ++uid_;
        gid_ = uid_;
        const QString id = QString::number(uid_);
        const struct {
            const char* name;
            QString line;
        } files[] = {
            {"passwd", QStringLiteral("%1:x:%2:%2::/nonexistent:/bin/sh").arg(kUserName, id)},
            {"group", QStringLiteral("%1:x:%2:").arg(kUserName, id)},
            {"shadow", QStringLiteral("%1:!:19000::::::").arg(kUserName)},
        };
        QDir().mkpath(path(QStringLiteral("etc")));
        for (const auto& file : files) {
            const QString original = QStringLiteral("/etc/") + QLatin1String(file.name);
            const QString copy = path(QStringLiteral("etc/")) + QLatin1String(file.name);
            QByteArray contents = gui::readFile(original);
            if (!contents.isEmpty() && !contents.endsWith('\n'))
                contents += '\n';
            struct stat status {};
            if (::stat(QFile::encodeName(original).constData(), &status) != 0 ||
                !writeFile(copy, contents + file.line.toUtf8() + '\n') ||
                ::chown(QFile::encodeName(copy).constData(), status.st_uid, status.st_gid) != 0 ||
                ::chmod(QFile::encodeName(copy).constData(), status.st_mode & 07777) != 0) {
                *why = QStringLiteral("cannot copy %1").arg(original);
                return false;
            }
            if (!mountOver(copy, original, why))
                return false;
        }
        return true;
    }

    // A fresh host for one case: root's down to usr/sbin/installer, with the user's home and
    // var/tmp the user's.
    QString newHost() {
        const QString host = path(QStringLiteral("H%1").arg(++hosts_));
        if (!gui::makeHost(host, {{QStringLiteral("rights"), QStringLiteral("system")},
                                  {QStringLiteral("installer-seconds"), QStringLiteral("0.3")}}))
            return {};
        const QString home = host + QStringLiteral("/Users/user");
        QStringList owned = {home, host + QStringLiteral("/var/tmp")};
        for (QDirIterator it(home, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            owned << it.next();
        for (const QString& entry : owned)
            if (::lchown(QFile::encodeName(entry).constData(), uid_, gid_) != 0)
                return {};
        if (::chmod(QFile::encodeName(host + QStringLiteral("/var/tmp")).constData(), 01777) != 0)
            return {};
        return host;
    }

    // The rule for polkit: this user may run the host's root helper (YES) or may not (NO); none
    // when `result` is empty.
    bool writeRule(const QString& result, const QString& helper) {
        const QString file = rulesFolder() + QStringLiteral("/50-lindrel-polkit.rules");
        QFile::remove(file);
        if (result.isEmpty())
            return true;
        QString quoted = helper;
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('"'), QStringLiteral("\\\""));
        const QString rule = QStringLiteral("polkit.addRule(function(action, subject) {\n"
                                            "    if (action.id == \"org.freedesktop.policykit.exec\" &&\n"
                                            "        action.lookup(\"program\") == \"%1\" &&\n"
                                            "        subject.user == \"%2\")\n"
                                            "        return polkit.Result.%3;\n"
                                            "});\n")
                                 .arg(quoted, kUserName, result);
        return writeFile(file, rule.toUtf8());
    }

    // The wizard as the test's user, in an environment of that user's.
    Wizard::Launch asUser(const QString& host) const {
        Wizard::Launch launch;
        for (const char* name :
             {"XAUTHORITY", "TMPDIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            launch.environment.remove(QLatin1String(name));
        launch.environment.insert(QStringLiteral("HOME"), host + QStringLiteral("/Users/user"));
        launch.environment.insert(QStringLiteral("USER"), kUserName);
        launch.environment.insert(QStringLiteral("LOGNAME"), kUserName);
        launch.environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh")); // pkexec checks it
        launch.environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        launch.sandbox = path(QStringLiteral("bin/lindrel-sandbox"));
        launch.launcher = {program("setpriv"), QStringLiteral("--reuid=%1").arg(uid_),
                           QStringLiteral("--regid=%1").arg(gid_), QStringLiteral("--init-groups"),
                           QStringLiteral("--")};
        return launch;
    }

private slots:
    void initTestCase() {
        if (!skipReason_.isEmpty())
            QSKIP(qPrintable(skipReason_));
        if (const QString reason = whyNotHere(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "run under xvfb-run: there is no X display");
        QVERIFY(QFile::exists(gui::kSandbox));
        // Never mount over the machine's files: only in the private namespace that unshare made.
        const QByteArray outer = qgetenv(kOuterNamespace);
        QVERIFY2(!outer.isEmpty() && mountNamespace() != outer, "not in a mount namespace of its own");
        QVERIFY2(allMountsPrivate(), "a mount of this namespace is shared with the machine");
        // Processes whose parent ends are handed to this test, so none hides.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
        ::umask(022);
        // Everyone started from here finds the bus at its usual socket, which is the test's.
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");

        // In /tmp, whose ancestors anyone may pass, on a file system of the namespace's own.
        dir_ = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/lindrel-polkit-XXXXXX"));
        QVERIFY(dir_->isValid());
        root_ = dir_->path();
        QString why;
        if (!mountOver(QStringLiteral("tmpfs"), root_, &why, "tmpfs", MS_NODEV, "mode=0755"))
            QSKIP(qPrintable(why));

        QVERIFY2(writeUserFiles(&why), qPrintable(why));
        const struct passwd* polkitd = ::getpwnam("polkitd"); // the user polkitd becomes
        QVERIFY2(polkitd, "the machine has no polkitd user");
        QVERIFY(QDir().mkpath(rulesFolder()));
        QCOMPARE(::chown(QFile::encodeName(rulesFolder()).constData(), polkitd->pw_uid, 0), 0);
        QCOMPARE(::chmod(QFile::encodeName(rulesFolder()).constData(), 0700), 0);
        QVERIFY2(mountOver(rulesFolder(), QStringLiteral("/etc/polkit-1/rules.d"), &why), qPrintable(why));

        // A machine without a system bus may lack /run/dbus: an empty folder to mount over, removed
        // again at the end.
        if (!QFileInfo::exists(QStringLiteral("/run/dbus"))) {
            QCOMPARE(::mkdir("/run/dbus", 0755), 0);
            madeRunDbus_ = true;
        }
        QVERIFY(QDir().mkpath(path(QStringLiteral("bus"))));
        QVERIFY2(mountOver(path(QStringLiteral("bus")), QStringLiteral("/run/dbus"), &why), qPrintable(why));
        QVERIFY(writeFile(path(QStringLiteral("bus.conf")), kBusConfig));

        // The user runs a copy of the sandbox: the build folder may lie where it cannot reach.
        QVERIFY(QDir().mkpath(path(QStringLiteral("bin"))));
        QVERIFY(QFile::copy(gui::kSandbox, path(QStringLiteral("bin/lindrel-sandbox"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("runtime"))));
        QCOMPARE(::chown(QFile::encodeName(path(QStringLiteral("runtime"))).constData(), uid_, gid_), 0);
        QCOMPARE(::chmod(QFile::encodeName(path(QStringLiteral("runtime"))).constData(), 0700), 0);

        // The X server lives outside the namespace and does not know the user's name: its id.
        QVERIFY2(xhost(QLatin1Char('+') + xhostUser()), "xhost cannot let the test's user in");
        xhostAdded_ = true;
        QByteArray granted;
        QVERIFY2(xhost({}, &granted) && granted.contains(xhostUser().toUtf8()),
                 "the X server forgot the grant once xhost left: run it with -noreset");
    }

    void cleanupTestCase() { tearDown(); }

    void pkexecWay_data() {
        QTest::addColumn<QString>("result");     // the rule's answer; empty: no rule at all
        QTest::addColumn<QString>("pkexecSays"); // on the console when refused
        QTest::newRow("rule allows the root helper") << "YES" << QString();
        QTest::newRow("rule refuses") << "NO"
                                      << "Not authorized";
        QTest::newRow("no rule, no agent") << QString() << "No authentication agent found";
    }

    void pkexecWay() {
        QFETCH(QString, result);
        QFETCH(QString, pkexecSays);
        const QString host = newHost();
        QVERIFY(!host.isEmpty());
        const QString helper =
            host + QStringLiteral("/Volumes/Lindrel/Lindrel.app/Contents/MacOS/lindrel-root-helper");
        const QString installLog = host + QStringLiteral("/var/log/install.log");
        QVERIFY(writeRule(result, helper));

        const QString daemonFolder = path(QStringLiteral("daemons%1").arg(hosts_)); // their logs
        QVERIFY(QDir().mkpath(daemonFolder));
        PolkitDaemons daemons(daemonFolder);
        const QString why = daemons.start(path(QStringLiteral("bus.conf")));
        QVERIFY2(why.isEmpty(), qPrintable(why));

        Wizard wizard(host);
        QVERIFY(wizard.start(asUser(host)));
        QVERIFY2(wizard.click(QStringLiteral("checkBoxButton")), qPrintable(wizard.diagnostics()));
        QVERIFY(wizard.drag(QStringLiteral("sourceIconView"), QStringLiteral("destinationView")));

        if (pkexecSays.isEmpty()) {
            QVERIFY2(wizard.waitForLog({QStringLiteral("Asking User Credentials"),
                                        QStringLiteral("Stored User Credentials"),
                                        QStringLiteral("Preparing for Installation!!!"),
                                        QStringLiteral("Installing %1/Volumes/Lindrel/Setup.pkg").arg(host),
                                        QStringLiteral("Installation successful")}),
                     qPrintable(wizard.diagnostics()));
            QVERIFY(wizard.geometry(QStringLiteral("installationResultLabel")).isValid());
            // The tool ran as root: it says so in the install log, and its payload is root's.
            const QRegularExpression rootRun(QStringLiteral("installer\\[\\d+\\]: Running as user 0$"),
                                             QRegularExpression::MultilineOption);
            QVERIFY2(rootRun.match(QString::fromUtf8(gui::readFile(installLog))).hasMatch(),
                     gui::readFile(installLog).constData());
            struct stat status {};
            QCOMPARE(::stat(QFile::encodeName(host + kInstalledFile).constData(), &status), 0);
            QCOMPARE(status.st_uid, uid_t(0));
            QVERIFY(wizard.click(QStringLiteral("closeButton")));
        } else {
            // Each attempt asks polkit again through pkexec, and is refused with pkexec's reason;
            // the next drag waits until the wizard has taken the refusal.
            for (int attempt = 1; attempt <= 2; ++attempt) {
                if (attempt > 1)
                    QVERIFY(wizard.drag(QStringLiteral("sourceIconView"), QStringLiteral("destinationView")));
                QVERIFY2(QTest::qWaitFor(
                             [&] {
                                 const QByteArray errors = wizard.errors();
                                 return errors.count(pkexecSays.toUtf8()) == attempt &&
                                        errors.count("Authorization Copy Rights Failed") == attempt;
                             },
                             30000),
                         qPrintable(wizard.diagnostics()));
            }
            QVERIFY2(wizard.waitForLog({QStringLiteral("Asking User Credentials"),
                                        QStringLiteral("Asking User Credentials")}),
                     qPrintable(wizard.diagnostics()));
            const QByteArray log = wizard.log();
            QCOMPARE(log.count("Asking User Credentials"), 2);
            QVERIFY2(!log.contains("Stored User Credentials") && !log.contains("Preparing for Installation"),
                     log.constData());
            QVERIFY(!wizard.geometry(QStringLiteral("installProgressIndicator"), 0).isValid());
            QVERIFY(!gui::readFile(installLog).contains("Running as user"));
            QVERIFY(!QFileInfo::exists(host + kInstalledFile));
            QVERIFY(wizard.focusWindow());
            QVERIFY(wizard.key(QStringLiteral("ctrl+q")));
        }
        QVERIFY2(wizard.waitForExit(), qPrintable(wizard.diagnostics()));
        QCOMPARE(wizard.exitCode(), 0);

        daemons.stop();
        const QSet<qint64> left = gui::leftProcesses();
        QVERIFY2(left.isEmpty(),
                 qPrintable(QStringLiteral("%1 process(es) of the test still ran").arg(left.size())));
    }
};

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QString skipReason;
    if (!qEnvironmentVariableIsSet(kOuterNamespace))
        skipReason = reexecuteInPrivateNamespace(argv); // returns only when it cannot
    TestPolkit test(skipReason);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_polkit.moc"
