/*
 * Tests the layout of a simulated host folder in two ways: by calling the sandbox functions in
 * this process, and by running the built sandbox executable as a child process. Each case or data
 * row gets its own temporary folder, with fake build products in one part and the host in another.
 * Cases lay out a host, may edit or break it, and then compare whole trees as text, read the
 * settings back, or inspect the child's output, exit code and pictures. A failed check inside a
 * helper leaves only that helper, so callers test QTest::currentTestFailed() before they go on.
 */
#include "SandboxHost.h"
#include "platform/Host.h"
#include "platform/HostPaths.h"
#include "platform/PropertyList.h"

#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace lindrel;
using lindrel::platform::Host;

namespace {

using testfiles::writeFile;

// A file that cannot be opened gives a marker text instead of an empty array, so it is never
// mistaken for an empty file.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// One line per entry, with its type, permission bits and contents (or link target), so that two
// trees compare equal exactly when they hold the same things.
void describeInto(const QString& root, const QString& relative, QStringList& out) {
    // An empty relative path stands for the root itself, whose line then starts with "/ " and its
    // mode, as in "/ 755".
    const QString path = relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
    struct stat status {};
    // lstat looks at a link itself, not at its target, so dangling links are described too. A
    // missing root yields the single line " absent", which lets a case check that a host folder
    // was not created.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        out << relative + QStringLiteral(" absent");
        return;
    }
    // The mask drops the file type but keeps the setuid, setgid and sticky bits: 0100755 becomes
    // "755" and 041777 becomes "1777".
    const QString mode = QString::number(status.st_mode & 07777, 8);
    if (S_ISLNK(status.st_mode)) {
        // For a link, st_size is the length of its target. readlink adds no terminating null and
        // returns -1 on failure, which qMax turns into an empty target.
        QByteArray target(static_cast<qsizetype>(status.st_size), '\0');
        const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(),
                                          static_cast<size_t>(target.size()));
        out << relative + QStringLiteral(" link -> ") +
                   QString::fromLocal8Bit(target.left(qMax<ssize_t>(length, 0)));
    } else if (S_ISDIR(status.st_mode)) {
        out << relative + QStringLiteral("/ ") + mode;
        // Hidden brings in dot files and System brings in dangling links, both of which entryList
        // would otherwise leave out. Sorting by name keeps the order independent of the file
        // system.
        const QStringList entries = QDir(path).entryList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        // Links were handled above and are never entered, so a link to a parent folder cannot make
        // this recursion endless.
        for (const QString& entry : entries)
            describeInto(root, relative.isEmpty() ? entry : relative + QLatin1Char('/') + entry, out);
    } else {
        // The hash stands for the contents, which keeps each entry to one short line even for
        // binary files.
        out << relative + QLatin1Char(' ') + mode + QLatin1Char(' ') +
                   QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha1).toHex();
    }
}

QStringList describeTree(const QString& root) {
    QStringList out;
    describeInto(root, QString(), out);
    return out;
}

// Gives 0 for a path that does not exist, so a comparison with a real mode fails instead of
// passing by accident.
mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// The single thing that a row of the refusal test breaks before it calls initHost.
enum class Failure { NonEmptyFolder, FileInsteadOfFolder, NoBundle, NoPackage, NoInstallerTool };

} // namespace

// Lets QVariant carry the enum through the data table's column and QFETCH. The macro specialises a
// template of Qt's, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Failure)

class TestSandbox : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test function, and around each row of one that
    // has a data table.
    void init();
    void cleanup();

    void initLaysOutAHostTheProgramReads();
    // A slot ending in _data is not a test: Qt Test calls it to fill the table for the function of
    // the same name.
    void initRefusesAndLeavesThingsAsTheyWere_data();
    void initRefusesAndLeavesThingsAsTheyWere();
    void reinitReplacesTheBuildProductsAndKeepsTheRest();
    void initInstallsTheBuiltInstallerTool();

    void commandLineErrors_data();
    void commandLineErrors();
    void runShowsEachOutcomeAndTakesAScreenshot_data();
    void runShowsEachOutcomeAndTakesAScreenshot();
    void runReportsTheFirstPaintWhenAsked();
    void contactSheetHoldsEveryPictureInOrder();

private:
    // Stand-ins for what the build produces: an executable, a nested folder, a relative link.
    void makeBuildProducts(const QByteArray& executable);
    // Blocks until the child has ended. The returned process belongs to this object, so callers do
    // not delete it. Values in extra win over the inherited environment.
    QProcess* runTool(const QStringList& arguments, const QProcessEnvironment& extra = {});

    // Owns everything a case writes; resetting it deletes the folder.
    std::unique_ptr<QTemporaryDir> dir_;
    // Only paths after init; the files exist once makeBuildProducts has run.
    sandbox::BuildProducts products_;
    // Not created by init, because several cases need a host folder that does not exist yet.
    QString host_;
};

void TestSandbox::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    products_ = {dir_->filePath(QStringLiteral("build/Lindrel.app")),
                 dir_->filePath(QStringLiteral("build/Setup.pkg")),
                 dir_->filePath(QStringLiteral("build/lindrel-installer"))};
    host_ = dir_->filePath(QStringLiteral("host"));
}

// Host::configure is static and outlives a case, so it goes back to a default configuration;
// otherwise the next case would start with paths that point into a deleted folder.
void TestSandbox::cleanup() {
    Host::configure(platform::HostConfig{});
    dir_.reset();
}

// The argument goes into the executable, the package and the installer alike, so two calls with
// different text give builds that can be told apart. QCOMPARE only returns from here, so callers
// must check for failure.
void TestSandbox::makeBuildProducts(const QByteArray& executable) {
    const QString contents = products_.bundlePath + QStringLiteral("/Contents");
    writeFile(contents + QStringLiteral("/MacOS/Lindrel"), executable, 0755);
    writeFile(contents + QStringLiteral("/Info.plist"), "<plist/>");
    // Read-only, so that the tree comparison also notices a copy that loses an unusual mode.
    writeFile(contents + QStringLiteral("/Resources/en.lproj/Lindrel_en.qm"), "strings", 0444);
    // symlink fails if the name is already taken, so an earlier link has to go first.
    QFile::remove(contents + QStringLiteral("/Resources/current"));
    QCOMPARE(
        ::symlink("en.lproj", QFile::encodeName(contents + QStringLiteral("/Resources/current")).constData()),
        0);
    writeFile(products_.packagePath, "package " + executable);
    // Mode 0700 differs on purpose from the 0755 expected inside the host: a plain copy of the
    // permissions would fail that check.
    writeFile(products_.installerPath, "installer " + executable, 0700);
}

QProcess* TestSandbox::runTool(const QStringList& arguments, const QProcessEnvironment& extra) {
    auto* process = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the child paint windows on a machine without a display. It is
    // inserted after the system's values to override them, and before extra, which has the last
    // word.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(extra);
    process->setProcessEnvironment(environment);
    process->start(QStringLiteral(LINDREL_SANDBOX_EXE), arguments);
    // Only a guard against a hang; the outcome is what the cases check.
    if (!process->waitForFinished(120000)) {
        qWarning("lindrel-sandbox %s did not end in time", qPrintable(arguments.join(u' ')));
        process->kill(); // reported as a crash exit, which the cases reject
        // kill does not wait for the process to end, so this second wait is needed before the exit
        // status can be read.
        process->waitForFinished();
    }
    return process;
}

// Runs initHost on fake products, then checks the result three ways: the settings as parsed, the
// files as found through the host mapping, and the copied trees entry by entry.
void TestSandbox::initLaysOutAHostTheProgramReads() {
    makeBuildProducts("#!/bin/sh\n");
    if (QTest::currentTestFailed())
        return;
    QString error;
    QVERIFY2(sandbox::initHost(host_, products_, &error), qPrintable(error));
    QVERIFY(sandbox::isHost(host_));

    // The empty optional marks failure, with the reason in error. A root equal to host_ shows that
    // the settings belong to this folder.
    const std::optional<platform::HostConfig> config = Host::forSimulatedHost(host_, &error);
    QVERIFY2(config, qPrintable(error));
    QCOMPARE(config->root, host_);
    QCOMPARE(config->homeDir, host_ + QStringLiteral("/Users/user"));
    QCOMPARE(config->bundlePath, host_ + QStringLiteral("/Volumes/Lindrel/Lindrel.app"));
    QVERIFY(config->simulated);
    QCOMPARE(config->cpuType, std::optional<int64_t>(7)); // a ready x86 host, whatever runs this
    QVERIFY(!config->cpuQueryFails);
    QCOMPARE(config->freeBytes, std::optional<uint64_t>(500000000000ULL));
    QCOMPARE(config->volumeName, std::optional<QString>(QStringLiteral("Macintosh HD")));
    QVERIFY(config->rights == platform::Rights::Granted);

    // Everything below is looked up the way the program does, through the host mapping.
    Host::configure(*config);
    const std::optional<QVariantMap> version =
        platform::readDictionaryFile(Host::path(paths::SystemVersionFile));
    QVERIFY(version);
    QCOMPARE(version->value(QStringLiteral("ProductName")).toString(), QStringLiteral("macOS"));
    QCOMPARE(version->value(QStringLiteral("ProductVersion")).toString(), QStringLiteral("13.6.1"));

    const QString hostApplication = Host::path(paths::HostApplication);
    QVERIFY(QFileInfo(hostApplication).isDir());
    QVERIFY(platform::readDictionaryFile(hostApplication + QStringLiteral("/Contents/Info.plist")));

    // No store files: the host application is found at its install location alone.
    const QString userStore =
        config->homeDir + QLatin1Char('/') + QLatin1String(paths::UserPackageVersionStore);
    const QString machineStore = Host::path(paths::MachinePackageVersionStore);
    // For each store the containing folder must exist while the file itself must not.
    for (const QString& store : {userStore, machineStore}) {
        QVERIFY2(QFileInfo(QFileInfo(store).path()).isDir(), qPrintable(store));
        QVERIFY2(!QFileInfo::exists(store), qPrintable(store));
    }

    const QStringList logLines = QString::fromUtf8(readFile(Host::path(paths::SystemInstallLog)))
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Without this check an empty log would pass, since the loop below would have nothing to
    // reject.
    QVERIFY(!logLines.isEmpty());
    // Each line needs a date and time with a zone offset of two or four digits, such as +01 or
    // +0100, then two words, the second ending in a bracketed number and a colon, then some text.
    static const QRegularExpression dated(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d[+-]\d\d(\d\d)? \S+ \S+\[\d+\]: \S.*$)"));
    for (const QString& line : logLines)
        QVERIFY2(dated.match(line).hasMatch(), qPrintable(line));

    // The program creates its log folder in var/tmp, which anyone may write to, as on the machine.
    const QString tmp = QFileInfo(Host::path(paths::AppLogFolder)).path();
    // 01777 is read, write and search for everyone plus the sticky bit, which modeOf keeps because
    // its mask is 07777 and not 0777.
    QCOMPARE(modeOf(tmp), mode_t(01777));
    // The installer tool, runnable by anyone as on the machine.
    QCOMPARE(readFile(Host::path(paths::InstallerTool)), readFile(products_.installerPath));
    QCOMPARE(modeOf(Host::path(paths::InstallerTool)), mode_t(0755));

    // The bundle and the package, copied exactly (executable bit, link), side by side.
    QCOMPARE(describeTree(config->bundlePath), describeTree(products_.bundlePath));
    const QString package = QFileInfo(config->bundlePath).path() + QStringLiteral("/Setup.pkg");
    QCOMPARE(describeTree(package), describeTree(products_.packagePath));
}

void TestSandbox::initRefusesAndLeavesThingsAsTheyWere_data() {
    QTest::addColumn<Failure>("failure");
    // A fragment that the error text must contain, so a refusal for some other cause fails the
    // row.
    QTest::addColumn<QString>("reason");
    QTest::newRow("non-empty folder that is not a host") << Failure::NonEmptyFolder << "not empty";
    QTest::newRow("a file instead of a folder") << Failure::FileInsteadOfFolder << "not a folder";
    QTest::newRow("bundle not built") << Failure::NoBundle << "Lindrel.app is missing";
    QTest::newRow("package not built") << Failure::NoPackage << "Setup.pkg is missing";
    QTest::newRow("installer tool not built") << Failure::NoInstallerTool << "lindrel-installer is missing";
}

// Starts from a complete set of products and breaks one thing, so the refusal can be traced to it.
// The host is described before and after the call, and both descriptions must match.
void TestSandbox::initRefusesAndLeavesThingsAsTheyWere() {
    QFETCH(Failure, failure);
    QFETCH(QString, reason);
    makeBuildProducts("#!/bin/sh\n");
    switch (failure) {
    case Failure::NonEmptyFolder:
        // A hidden file is the only entry, so a check for emptiness that skipped dot files would
        // wrongly accept this folder.
        writeFile(host_ + QStringLiteral("/.notes"), "mine");
        break;
    case Failure::FileInsteadOfFolder:
        writeFile(host_, "mine");
        break;
    case Failure::NoBundle:
        QVERIFY(QDir(products_.bundlePath).removeRecursively());
        break;
    case Failure::NoPackage:
        QVERIFY(QFile::remove(products_.packagePath));
        break;
    case Failure::NoInstallerTool:
        QVERIFY(QFile::remove(products_.installerPath));
        break;
    }
    if (QTest::currentTestFailed())
        return;
    // In the rows with a missing product the host does not exist yet, so this holds only the
    // "absent" line and the refused call must not leave even an empty folder behind.
    const QStringList before = describeTree(host_);

    QString error;
    QVERIFY(!sandbox::initHost(host_, products_, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(describeTree(host_), before);
}

// Lays out a host, edits it as a user might, changes the build and lays it out again. Bundle,
// package and installer must then match the new build, while the ini, the install log and the
// removed application stay as the user left them.
void TestSandbox::reinitReplacesTheBuildProductsAndKeepsTheRest() {
    makeBuildProducts("#!/bin/sh\necho old\n");
    if (QTest::currentTestFailed())
        return;
    QString error;
    QVERIFY2(sandbox::initHost(host_, products_, &error), qPrintable(error));

    // The user's edits: the ini, a removed host application; and a stale file in the old bundle.
    const QString ini = host_ + QLatin1Char('/') + QLatin1String(sandbox::HostIniName);
    QByteArray edited = readFile(ini);
    // replace does nothing if the text is not found; the later check for refused rights would then
    // fail.
    edited.replace("rights = granted", "rights = refused");
    // A fresh host reads as type 7, and the check further down expects 16777228, so the appended
    // line has to win over the value that init gave.
    edited += "cpu-type = 16777228\n";
    writeFile(ini, edited);
    // This case never calls Host::configure, so paths inside the host are built by hand from
    // host_.
    const QString hostApplication = host_ + QLatin1String(paths::HostApplication);
    QVERIFY(QDir(hostApplication).removeRecursively());
    const QString installedBundle = host_ + QStringLiteral("/Volumes/Lindrel/Lindrel.app");
    // This file is in no build. It must be gone after the second init, which shows that the bundle
    // is replaced and not merely copied over.
    writeFile(installedBundle + QStringLiteral("/Contents/Resources/stale.txt"), "stale");
    // Kept to show that the second init does not write the log afresh.
    const QByteArray installLog = readFile(host_ + QLatin1String(paths::SystemInstallLog));

    // A new build.
    QVERIFY(QDir(products_.bundlePath).removeRecursively());
    makeBuildProducts("#!/bin/sh\necho new\n");
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(sandbox::initHost(host_, products_, &error), qPrintable(error));

    QCOMPARE(readFile(ini), edited);
    const std::optional<platform::HostConfig> config = Host::forSimulatedHost(host_, &error);
    QVERIFY2(config, qPrintable(error));
    QCOMPARE(config->cpuType, std::optional<int64_t>(16777228));
    QVERIFY(config->rights == platform::Rights::Refused);
    QVERIFY(!QFileInfo::exists(hostApplication));
    QCOMPARE(readFile(host_ + QLatin1String(paths::SystemInstallLog)), installLog);

    QCOMPARE(describeTree(installedBundle), describeTree(products_.bundlePath));
    QCOMPARE(readFile(host_ + QStringLiteral("/Volumes/Lindrel/Setup.pkg")), readFile(products_.packagePath));
    QCOMPARE(readFile(host_ + QLatin1String(paths::InstallerTool)), readFile(products_.installerPath));
    // No half-finished copy may remain beside the bundle under this name.
    QVERIFY(!QFileInfo::exists(installedBundle + QStringLiteral(".partial")));
}

// Goes through the real executable and its own build products instead of the fakes, then runs the
// installed tool to show that it works from inside the host.
void TestSandbox::initInstallsTheBuiltInstallerTool() {
    QProcess* init = runTool({QStringLiteral("init"), host_});
    QVERIFY2(init->exitCode() == 0 && init->exitStatus() == QProcess::NormalExit,
             init->readAllStandardError().constData());
    const QString tool = host_ + QLatin1String(paths::InstallerTool);
    // Compared with the installer that the build made, byte for byte.
    QCOMPARE(readFile(tool), readFile(QStringLiteral(LINDREL_INSTALLER_EXE)));
    QCOMPARE(modeOf(tool), mode_t(0755));

    // The wizard's command on the host, with the tool's keys left to their defaults but the time.
    const QString ini = host_ + QLatin1Char('/') + QLatin1String(sandbox::HostIniName);
    // The old text is read back and written again with the new line at its end, so the other
    // settings survive.
    writeFile(ini, readFile(ini) + "installer-seconds = 0\n");
    QString error;
    // Confirms that the ini still parses with the added key, so that a failure below points to the
    // installer and not to the settings.
    QVERIFY2(Host::forSimulatedHost(host_, &error), qPrintable(error));
    // Started directly, since runTool always starts the sandbox executable.
    QProcess installer;
    installer.start(tool, {QStringLiteral("-pkg"), host_ + QStringLiteral("/Volumes/Lindrel/Setup.pkg"),
                           QStringLiteral("-target"), host_, QStringLiteral("-verboseR")});
    QVERIFY(installer.waitForFinished(120000));
    QCOMPARE(installer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(installer.exitCode(), 0);
    QVERIFY(installer.readAllStandardOutput().endsWith("installer: The install was successful.\n"));
    // The success message alone would not show that files arrived; this one must exist under the
    // target folder.
    QVERIFY(
        QFileInfo(host_ + QStringLiteral("/Library/Application Support/Corvane/Lindrel/VERSION")).isFile());
}

void TestSandbox::commandLineErrors_data() {
    QTest::addColumn<QString>("hostState"); // "", "non-host" or "malformed ini"
    QTest::addColumn<QStringList>("arguments");
    // In these rows 2 means that the arguments themselves are wrong, and 1 that they were
    // understood but the host or picture could not be used.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // Rows cannot use host_, because this function runs before init has made the row's temporary
    // folder. The test puts the real path in place of this word.
    const QString h = QStringLiteral("HOST");
    QTest::newRow("no command") << "" << QStringList{} << 2 << "no command given";
    QTest::newRow("unknown command") << "" << QStringList{"start", h} << 2 << "unknown command";
    QTest::newRow("init without a host") << "" << QStringList{"init"} << 2 << "needs a host folder";
    QTest::newRow("init with two hosts") << "" << QStringList{"init", h, h} << 2 << "unexpected argument";
    QTest::newRow("init with a run option")
        << "" << QStringList{"init", h, "--delay", "5"} << 2 << "unknown option";
    QTest::newRow("screenshot without a file")
        << "" << QStringList{"run", h, "--screenshot"} << 2 << "needs a value";
    QTest::newRow("delay not a number")
        << "" << QStringList{"run", h, "--screenshot", "s.png", "--delay=soon"} << 2
        << "--delay takes milliseconds";
    // The value begins with a dash but must still be taken as the value of --delay, so the
    // complaint is about milliseconds and not about an unknown option.
    QTest::newRow("negative delay") << "" << QStringList{"run", h, "--screenshot", "s.png", "--delay", "-1"}
                                    << 2 << "--delay takes milliseconds";
    QTest::newRow("shot folder without a name")
        << "" << QStringList{"run", h, "--shot-dir"} << 2 << "--shot-dir needs a value";
    QTest::newRow("shot folder for init") << "" << QStringList{"init", h, "--shot-dir", "shots"} << 2
                                          << "unknown option \"--shot-dir\" for init";
    QTest::newRow("contact sheet without pictures")
        << "" << QStringList{"contact-sheet", "HOST/sheet.png"} << 2 << "at least one picture";
    // The sheet would land inside the host path, so the before and after comparison also shows
    // that no output was written.
    QTest::newRow("contact sheet of a missing picture")
        << "" << QStringList{"contact-sheet", "HOST/sheet.png", "HOST/none.png"} << 1
        << "cannot read the picture";
    QTest::newRow("delay without screenshot")
        << "" << QStringList{"run", h, "--delay", "10"} << 2 << "only applies with --screenshot";
    QTest::newRow("run on a missing folder") << "" << QStringList{"run", h} << 1 << "is not a simulated host";
    QTest::newRow("run on a folder that is not a host")
        << "non-host" << QStringList{"run", h} << 1 << "is not a simulated host";
    QTest::newRow("init into a folder that is not a host")
        << "non-host" << QStringList{"init", h} << 1 << "is not empty and is not a simulated host";
    QTest::newRow("run on a host with a malformed ini")
        << "malformed ini" << QStringList{"run", h} << 1 << "cannot read the simulated host";
}

// Each row must end with an ordinary exit, the expected code and message, and a host that is
// exactly as it was. An empty hostState leaves the host folder uncreated.
void TestSandbox::commandLineErrors() {
    QFETCH(QString, hostState);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    if (hostState == QLatin1String("non-host")) {
        writeFile(host_ + QStringLiteral("/photo.jpg"), "mine");
    } else if (hostState == QLatin1String("malformed ini")) {
        makeBuildProducts("#!/bin/sh\n");
        QString error;
        QVERIFY2(sandbox::initHost(host_, products_, &error), qPrintable(error));
        // Replaces the whole ini of a valid host with one line whose value is not a number.
        writeFile(host_ + QLatin1Char('/') + QLatin1String(sandbox::HostIniName), "free-bytes = plenty\n");
    }
    if (QTest::currentTestFailed())
        return;
    const QStringList before = describeTree(host_);

    // Replaces the word wherever it occurs in an argument, so "HOST/sheet.png" becomes a path
    // under the host as well.
    arguments.replaceInStrings(QStringLiteral("HOST"), host_);
    QProcess* tool = runTool(arguments);
    QCOMPARE(tool->exitStatus(), QProcess::NormalExit);
    const QString errorOutput = QString::fromLocal8Bit(tool->readAllStandardError());
    QVERIFY2(errorOutput.contains(message), qPrintable(errorOutput));
    QCOMPARE(tool->exitCode(), exitCode);
    // Only wrong arguments have to bring up the usage text; for code 1 it is not checked.
    if (exitCode == 2)
        QVERIFY2(errorOutput.contains(QStringLiteral("Usage:")), qPrintable(errorOutput));
    QCOMPARE(describeTree(host_), before);
}

void TestSandbox::runShowsEachOutcomeAndTakesAScreenshot_data() {
    // Appended to the ini that init wrote; an empty value adds just a blank line.
    QTest::addColumn<QByteArray>("iniLine");
    QTest::addColumn<QString>("removed"); // a path inside the host
    QTest::addColumn<QString>("logged");

    QTest::newRow("ready") << QByteArray("cpu-type = 7") << QString() << "MacOS Version: 13.6";
    QTest::newRow("hardware alert") << QByteArray("cpu-type = 16777228") << QString()
                                    << "MacOS Version: 13.6";
    QTest::newRow("low space") << QByteArray("free-bytes = 1999999999") << QString()
                               << "The minimum disk space is required";
    QTest::newRow("host application missing")
        << QByteArray() << QString::fromLatin1(paths::HostApplication) << "TSN package is not installed";
    QTest::newRow("package missing") << QByteArray() << QStringLiteral("/Volumes/Lindrel/Setup.pkg")
                                     << "Error: Package is missing";
}

// Follows a user's whole path: init, one change to the host, then run with a screenshot. Every row
// must exit with 0, even those where the wizard reports a problem, since the outcome is read from
// the picture and the log.
void TestSandbox::runShowsEachOutcomeAndTakesAScreenshot() {
    QFETCH(QByteArray, iniLine);
    QFETCH(QString, removed);
    QFETCH(QString, logged);

    QProcess* init = runTool({QStringLiteral("init"), host_});
    QVERIFY2(init->exitCode() == 0 && init->exitStatus() == QProcess::NormalExit,
             init->readAllStandardError().constData());
    QVERIFY(sandbox::isHost(host_));
    // init's ini passes the processor check whatever machine runs this, unless the row says otherwise.
    const QString ini = host_ + QLatin1Char('/') + QLatin1String(sandbox::HostIniName);
    writeFile(ini, readFile(ini) + iniLine + '\n');
    // The emptiness test matters: with an empty path, host_ + removed would be the host itself and
    // the whole of it would be deleted.
    if (!removed.isEmpty())
        QVERIFY(sandbox::removeTree(host_ + removed) && !QFileInfo::exists(host_ + removed));

    // Lies beside the host folder, not in it.
    const QString screenshot = dir_->filePath(QStringLiteral("shot.png"));
    QProcess* run = runTool({QStringLiteral("run"), host_, QStringLiteral("--screenshot"), screenshot,
                             QStringLiteral("--delay"), QStringLiteral("100")});
    const QString output = QString::fromLocal8Bit(run->readAllStandardOutput());
    // Read once into a variable, because reading the channel empties it.
    const QByteArray errors = run->readAllStandardError();
    QVERIFY2(run->exitStatus() == QProcess::NormalExit && run->exitCode() == 0, errors.constData());
    QVERIFY2(output.contains(QStringLiteral("Screenshot saved to ") + screenshot), qPrintable(output));

    const QImage image(screenshot);
    QVERIFY(!image.isNull());
    // Samples every third pixel in both directions, about a ninth of the picture. A blank picture
    // would give one colour, so more than two are required.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    QVERIFY2(colours.size() > 2, "the screenshot is blank");

    // The log that the wizard wrote inside the host, printed after the heading.
    const QString logFile = host_ + QLatin1String(paths::AppLogFile);
    QVERIFY(QFileInfo(logFile).isFile());
    // The expected text is searched for from this heading onwards, so the same words earlier in
    // the output do not count.
    const qsizetype heading = output.indexOf(QStringLiteral("Application log (") + logFile);
    QVERIFY2(heading >= 0, qPrintable(output));
    QVERIFY2(output.indexOf(logged, heading) > heading, qPrintable(output));
}

// The start-up benchmark's hook: the run ends by itself once the first panel is painted and says
// when that was (on the monotonic clock) and how much memory the wizard had held by then.
void TestSandbox::runReportsTheFirstPaintWhenAsked() {
    QProcess* init = runTool({QStringLiteral("init"), host_});
    QVERIFY2(init->exitCode() == 0 && init->exitStatus() == QProcess::NormalExit,
             init->readAllStandardError().constData());

    QProcessEnvironment hook;
    hook.insert(QStringLiteral("LINDREL_REPORT_FIRST_PAINT"), QStringLiteral("1"));
    // The monotonic clock is shared by all processes on the machine, so the time that the child
    // reports can be compared with the two taken here.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole nanoseconds: 12 seconds and 5 nanoseconds give 12000000005. The cast comes before the
    // product so that it is computed in 64 bits.
    const qint64 started = qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    QProcess* run = runTool({QStringLiteral("run"), host_}, hook);
    clock_gettime(CLOCK_MONOTONIC, &now);
    const qint64 ended = qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    QVERIFY2(run->exitStatus() == QProcess::NormalExit && run->exitCode() == 0,
             run->readAllStandardError().constData());

    const QString output = QString::fromLocal8Bit(run->readAllStandardOutput());
    // Anchored at both ends, so this line must be the entire output, with no log or other message
    // around it.
    static const QRegularExpression report(
        QStringLiteral(R"(^first-paint monotonic-ns=(\d+) peak-rss-kb=(\d+)\n$)"));
    const QRegularExpressionMatch match = report.match(output);
    QVERIFY2(match.hasMatch(), qPrintable(output));
    const qint64 painted = match.captured(1).toLongLong();
    QVERIFY(painted > started && painted < ended);
    // A low floor of 1024 kB that rejects zero or a meaningless figure without depending on the
    // machine.
    QVERIFY(match.captured(2).toLongLong() > 1024);
    // Start-up ran to its end before the paint.
    QVERIFY(readFile(host_ + QLatin1String(paths::AppLogFile)).contains("MacOS Version: 13.6"));
}

// The demo's overview: every picture, whole or scaled down to a thumbnail, in reading order, each
// with its caption below it.
void TestSandbox::contactSheetHoldsEveryPictureInOrder() {
    // What is drawn into a test picture; the colour is later used to find it again on the sheet.
    struct Picture {
        QString name;
        QSize size;
        QRgb colour;
    };
    // Colours that the sheet's background, frames and captions never use; the last picture is too
    // big to keep its size.
    const QList<Picture> pictures = {{QStringLiteral("01-red"), {200, 120}, qRgb(255, 0, 0)},
                                     {QStringLiteral("02-green"), {150, 100}, qRgb(0, 255, 0)},
                                     {QStringLiteral("03-blue"), {300, 200}, qRgb(0, 0, 255)},
                                     {QStringLiteral("04-magenta"), {250, 156}, qRgb(255, 0, 255)},
                                     {QStringLiteral("05-yellow"), {1200, 900}, qRgb(255, 255, 0)}};
    QStringList arguments = {QStringLiteral("contact-sheet"), dir_->filePath(QStringLiteral("sheet.png"))};
    for (const Picture& picture : pictures) {
        QImage image(picture.size, QImage::Format_RGB32);
        image.fill(picture.colour);
        const QString file = dir_->filePath(picture.name + QStringLiteral(".png"));
        QVERIFY(image.save(file));
        arguments << file;
    }
    QProcess* tool = runTool(arguments);
    QVERIFY2(tool->exitStatus() == QProcess::NormalExit && tool->exitCode() == 0,
             tool->readAllStandardError().constData());

    // Argument 0 is the command name and argument 1 the sheet's path.
    const QImage sheet(arguments.at(1));
    QVERIFY(!sheet.isNull());
    // Where each picture's colour lies on the sheet, and how much of it there is.
    QList<QRect> places(pictures.size());
    // Counted apart from the rectangles, which grow to enclose every matching pixel. A 200 by 120
    // picture must count 24000; one pixel drawn over would give 23999 in an unchanged rectangle.
    QList<qint64> areas(pictures.size(), 0);
    for (int y = 0; y < sheet.height(); ++y) {
        for (int x = 0; x < sheet.width(); ++x) {
            // qRgb sets the alpha byte to 0xff, so it is forced here too and only the colour
            // decides.
            const QRgb pixel = sheet.pixel(x, y) | 0xff000000;
            for (qsizetype i = 0; i < pictures.size(); ++i) {
                if (pixel == pictures.at(i).colour) {
                    places[i] |= QRect(x, y, 1, 1);
                    ++areas[i];
                }
            }
        }
    }
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        const QString name = pictures.at(i).name;
        QVERIFY2(places.at(i).isValid(), qPrintable(name + QStringLiteral(" is not on the sheet")));
        // A solid block: nothing drawn over the picture.
        QCOMPARE(areas.at(i), qint64(places.at(i).width()) * places.at(i).height());
        // All but the last picture must appear at their exact size; the last, 1200 by 900, must
        // have been reduced.
        if (i + 1 < pictures.size()) {
            QCOMPARE(places.at(i).size(), pictures.at(i).size);
        } else { // scaled down, keeping its shape
            const QSize shown = places.at(i).size();
            QVERIFY2(shown.width() < pictures.at(i).size.width() && shown.width() >= 100,
                     qPrintable(QStringLiteral("%1 wide").arg(shown.width())));
            // At 4:3, three times the width equals four times the height. Rounding may break this
            // slightly: 240 by 180 gives 0 and 240 by 179 gives 4, within the limit of 8.
            QVERIFY(qAbs(shown.width() * 3 - shown.height() * 4) <= 8);
        }
        if (i > 0) { // on the same row to the right of the one before, or on a row below
            // right() and bottom() of a QRect name its last column and row, so a strict comparison
            // means that the pictures do not overlap.
            const QRect before = places.at(i - 1);
            const QRect place = places.at(i);
            QVERIFY2((place.top() == before.top() && place.left() > before.right()) ||
                         place.top() > before.bottom(),
                     qPrintable(name));
        }
        // The caption: dark text just below the picture.
        const QRect below(places.at(i).left() - 40, places.at(i).bottom() + 2, places.at(i).width() + 80, 24);
        // The band is 24 rows high and reaches 40 pixels past the picture on either side, for
        // captions wider than it. The loops stay within the sheet, as pixel() needs valid
        // coordinates. A grey value below 100 counts as dark.
        int dark = 0;
        for (int y = below.top(); y <= below.bottom(); ++y)
            for (int x = qMax(0, below.left()); x <= qMin(sheet.width() - 1, below.right()); ++x)
                if (y < sheet.height() && qGray(sheet.pixel(x, y)) < 100)
                    ++dark;
        QVERIFY2(dark > 20, qPrintable(name + QStringLiteral(" has no caption")));
    }
}

// A core application is enough here: QImage needs no window system, and the windows are opened in
// the child processes.
QTEST_GUILESS_MAIN(TestSandbox)
#include "TestSandbox.moc"
