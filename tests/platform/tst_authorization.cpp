// Administrator rights, each way: a simulated host's answer, an already-root program, and pkexec with
// our root helper (with a stand-in for pkexec that answers as the test says), down to the tool the
// helper accepts to start.
#include "platform/Authorization.h"

#include "TaskReading.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace lindrel::platform;
using namespace std::chrono_literals;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeExecutable(const QString& path, const QByteArray& text, mode_t mode = 0755) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && (file.close(), true) &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// A folder with a stand-in pkexec and a host root whose installer prints its arguments.
class PkexecFixture {
public:
    PkexecFixture() {
        QDir().mkpath(root());
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
        // Records how it was called and what its standard input is, then answers as `mode` says;
        // "grant" runs the program named after the option, as pkexec does once authorized.
        writeExecutable(pkexec(), "#!/bin/sh\n"
                                  "printf '%s\\n' \"$@\" > '" +
                                      QFile::encodeName(dir_.filePath("pkexec-args")) +
                                      "'\n"
                                      "readlink /proc/self/fd/0 > '" +
                                      QFile::encodeName(dir_.filePath("pkexec-stdin")) +
                                      "'\n"
                                      "case \"$(cat '" +
                                      QFile::encodeName(dir_.filePath("mode")) +
                                      "')\" in\n"
                                      "  dismiss) exit 126 ;;\n"
                                      "  refuse) exit 127 ;;\n"
                                      "  grant) shift; exec \"$@\" ;;\n"
                                      "  *) echo 'something else'; exit 1 ;;\n"
                                      "esac\n");
        // The helper installs only the package beside its own bundle: a copy of it in the host's.
        QDir().mkpath(QFileInfo(helper()).path());
        QFile::copy(QStringLiteral(LINDREL_ROOT_HELPER), helper());
        QDir().mkpath(package());
        writeExecutable(tool(), "#!/bin/sh\n"
                                "echo 'installer:%50'\n"
                                "printf '%s\\n' \"$0\" \"$@\"\n"
                                "exit 3\n");
    }

    QString root() const { return dir_.filePath(QStringLiteral("host")); }
    QString pkexec() const { return dir_.filePath(QStringLiteral("pkexec")); }
    QString tool() const { return root() + QStringLiteral("/usr/sbin/installer"); }
    QString helper() const {
        return root() + QStringLiteral("/Volumes/Lindrel/Lindrel.app/Contents/MacOS/lindrel-root-helper");
    }
    QString package() const { return root() + QStringLiteral("/Volumes/Lindrel/Setup.pkg"); }
    QString file(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    void setMode(const QByteArray& mode) {
        QFile file(dir_.filePath(QStringLiteral("mode")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(mode);
    }

    std::unique_ptr<Authorization> authorization(QString* error = nullptr) const {
        PkexecSetup setup;
        setup.pkexec = pkexec();
        setup.helper = helper();
        setup.root = root();
        return makePkexecAuthorization(setup, error);
    }

    QStringList toolArguments() const {
        return {QStringLiteral("-pkg"), package(), QStringLiteral("-target"), root(),
                QStringLiteral("-verboseR")};
    }

private:
    QTemporaryDir dir_;
};

} // namespace

class TestAuthorization : public QObject {
    Q_OBJECT

private slots:
    void simulatedHostAnswers_data() {
        QTest::addColumn<Rights>("answer");
        QTest::newRow("granted") << Rights::Granted;
        QTest::newRow("refused") << Rights::Refused;
        QTest::newRow("cancelled") << Rights::Cancelled;
    }

    // The rights key decides, also for a program that runs as root.
    void simulatedHostAnswers() {
        QFETCH(Rights, answer);
        HostConfig config = Host::forThisMachine(QStringLiteral(LINDREL_BUILD_BUNDLE_DIR));
        config.simulated = true;
        config.rights = answer;
        Host::configure(config);
        auto authorization = Authorization::create();
        QVERIFY(authorization);
        QCOMPARE(authorization->way(), Authorization::Way::Simulated);
        QCOMPARE(authorization->copyRights(), answer);
        QCOMPARE(authorization->holdsRights(), answer == Rights::Granted);
        QString error;
        auto task = authorization->executeWithPrivileges(QStringLiteral("/bin/echo"), {QStringLiteral("ran")},
                                                         &error);
        QCOMPARE(bool(task), answer == Rights::Granted);
        if (task) {
            QCOMPARE(readToEnd(*task), QByteArray("ran\n"));
            QCOMPARE(task->waitForExit(), ExitStatus{});
        } else {
            QCOMPARE(error, QStringLiteral("administrator rights are not held"));
        }
        Host::configure(Host::forThisMachine(QString()));
    }

    void realMachineWay_data() {
        QTest::addColumn<bool>("simulated");
        QTest::newRow("real machine") << false;
        // "rights = system": the host's refusal is not asked.
        QTest::newRow("simulated host asking the system") << true;
    }

    void realMachineWay() {
        QFETCH(bool, simulated);
        HostConfig config = Host::forThisMachine(QStringLiteral("/nonexistent/Lindrel.app"));
        if (simulated) {
            config.simulated = true;
            config.rights = Rights::Refused;
            config.rightsFromSystem = true;
        }
        Host::configure(config);
        QString error;
        auto authorization = Authorization::create(&error);
        if (::geteuid() == 0) {
            QVERIFY(authorization);
            QCOMPARE(authorization->way(), Authorization::Way::AlreadyRoot);
            QCOMPARE(authorization->copyRights(), Rights::Granted);
        } else {
            // No root helper in that bundle: no way to get the rights.
            QVERIFY(!authorization);
            QVERIFY(error.contains(QStringLiteral("lindrel-root-helper")));
        }
        Host::configure(Host::forThisMachine(QString()));
    }

    // pkexec's answers: 126 is a dismissed prompt, 127 a refusal; anything else is no grant either.
    void pkexecAnswers_data() {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<Rights>("answer");
        QTest::addColumn<QString>("reason");
        QTest::newRow("dismissed") << QByteArray("dismiss") << Rights::Cancelled
                                   << "the request was dismissed";
        QTest::newRow("not authorized")
            << QByteArray("refuse") << Rights::Refused << "not authorized, or no authentication agent";
        QTest::newRow("other failure")
            << QByteArray("other") << Rights::Refused << "the root helper exited with status 1";
        QTest::newRow("granted") << QByteArray("grant") << Rights::Granted << "";
    }

    void pkexecAnswers() {
        QFETCH(QByteArray, mode);
        QFETCH(Rights, answer);
        QFETCH(QString, reason);
        PkexecFixture fixture;
        fixture.setMode(mode);
        auto authorization = fixture.authorization();
        QVERIFY(authorization);
        QCOMPARE(authorization->way(), Authorization::Way::Pkexec);
        QString why;
        QCOMPARE(authorization->copyRights(&why), answer);
        QCOMPARE(why, reason);
        QCOMPARE(authorization->holdsRights(), answer == Rights::Granted);
        // Called with an argument vector: the option, our helper and the root; input from /dev/null.
        QCOMPARE(readAll(fixture.file("pkexec-args")), "--disable-internal-agent\n" +
                                                           QFile::encodeName(fixture.helper()) + '\n' +
                                                           QFile::encodeName(fixture.root()) + '\n');
        QCOMPARE(readAll(fixture.file("pkexec-stdin")), QByteArray("/dev/null\n"));
        // Asked again while held: no new prompt.
        if (answer == Rights::Granted) {
            QFile::remove(fixture.file("pkexec-args"));
            QCOMPARE(authorization->copyRights(), Rights::Granted);
            QVERIFY(!QFile::exists(fixture.file("pkexec-args")));
        }
    }

    void pkexecOrHelperMissing() {
        PkexecFixture fixture;
        QString error;
        PkexecSetup setup;
        setup.pkexec = fixture.file("no-pkexec");
        setup.helper = QStringLiteral(LINDREL_ROOT_HELPER);
        QVERIFY(!makePkexecAuthorization(setup, &error));
        QCOMPARE(error, fixture.file("no-pkexec") + QStringLiteral(": No such file or directory"));
        setup.pkexec = fixture.pkexec();
        setup.helper = fixture.file("no-helper");
        QVERIFY(!makePkexecAuthorization(setup, &error));
        QCOMPARE(error, fixture.file("no-helper") + QStringLiteral(": No such file or directory"));
    }

    // The helper starts the tool with the vector it was given; the output and exit status are the tool's.
    void helperStartsTheTool() {
        PkexecFixture fixture;
        fixture.setMode("grant");
        auto authorization = fixture.authorization();
        QVERIFY(authorization);
        QCOMPARE(authorization->copyRights(), Rights::Granted);
        QString error;
        auto task = authorization->executeWithPrivileges(fixture.tool(), fixture.toolArguments(), &error);
        QVERIFY2(task, qPrintable(error));
        // A script is started from the descriptor the helper checked: the kernel names it to the
        // interpreter as /dev/fd/N.
        const QByteArray output = readToEnd(*task);
        QVERIFY2(QRegularExpression(QStringLiteral("^installer:%50\n/dev/fd/\\d+\n"))
                     .match(QString::fromUtf8(output))
                     .hasMatch(),
                 output.constData());
        QCOMPARE(output.mid(output.indexOf('\n', 15) + 1),
                 QFile::encodeName(fixture.toolArguments().join(u'\n')) + '\n');
        QCOMPARE(task->waitForExit(5s), (ExitStatus{ExitStatus::Kind::Exited, 3}));
    }

    // Nothing but the installer of its root, in the one fixed shape, and only a tool no one else can
    // have replaced. (What the helper makes of hostile requests and hosts is tried in tst_root.)
    void helperRefuses_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<mode_t>("toolMode");
        QTest::addColumn<QString>("reason");
        const QStringList shape{"-pkg", "ROOT/Volumes/Lindrel/Setup.pkg", "-target", "ROOT", "-verboseR"};
        QTest::newRow("another program") << "/bin/sh" << shape << mode_t(0755) << "the program must be TOOL";
        QTest::newRow("an extra argument") << "TOOL" << shape + QStringList{"-dumplog"} << mode_t(0755)
                                           << "expected the installer and five arguments, got 7 items";
        QTest::newRow("another target")
            << "TOOL" << QStringList{"-pkg", "/p.pkg", "-target", "/", "-verboseR"} << mode_t(0755)
            << "the target must be ROOT";
        QTest::newRow("relative package")
            << "TOOL" << QStringList{"-pkg", "p.pkg", "-target", "ROOT", "-verboseR"} << mode_t(0755)
            << "the package path \"p.pkg\" is not an absolute path";
        QTest::newRow("tool others may change")
            << "TOOL" << shape << mode_t(0777) << "TOOL may be changed by other users";
        QTest::newRow("tool not executable") << "TOOL" << shape << mode_t(0644) << "TOOL is not executable";
    }

    void helperRefuses() {
        QFETCH(QString, tool);
        QFETCH(QStringList, arguments);
        QFETCH(mode_t, toolMode);
        QFETCH(QString, reason);
        PkexecFixture fixture;
        fixture.setMode("grant");
        QVERIFY(::chmod(QFile::encodeName(fixture.tool()).constData(), toolMode) == 0);
        tool.replace(QStringLiteral("TOOL"), fixture.tool());
        arguments.replaceInStrings(QStringLiteral("ROOT"), fixture.root());
        reason.replace(QStringLiteral("TOOL"), fixture.tool())
            .replace(QStringLiteral("ROOT"), fixture.root());
        auto authorization = fixture.authorization();
        QVERIFY(authorization);
        QCOMPARE(authorization->copyRights(), Rights::Granted);
        QString error;
        QVERIFY(!authorization->executeWithPrivileges(tool, arguments, &error));
        QCOMPARE(error, QStringLiteral("the root helper refused: ") + reason);
    }
};

QTEST_GUILESS_MAIN(TestAuthorization)
#include "tst_authorization.moc"
