/*
 * Runs the installer tool as a child process against a throwaway host folder and package, then
 * checks its exit status, its output, the installed files and the install log. init() builds both
 * folders afresh, a case adjusts the host's ini file, and runInstaller() starts the tool and
 * returns a Run. Output goes two ways from there: it is compared as raw lines, and interpret()
 * feeds it to the engine's output rules to see what the wizard would conclude. The ini has to be
 * written before the tool starts. Two cases drive QProcess themselves, because they must act while
 * the tool is still running.
 */
#include "engine/InstallerOutput.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace lindrel;

namespace {

// Compared as a whole line where the output must end with it. FailureText is only the beginning of
// its line, so it is matched with startsWith() or contains().
const QByteArray SuccessLine = "installer: The install was successful.";
const QByteArray FailureText = "installer: The install failed";

using testfiles::writeFile;

// The target is stored as given, so a relative one resolves from the link's own folder. symlink()
// does not overwrite: an existing file at the path has to be removed first.
void makeLink(const QString& target, const QString& path) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
}

// The marker keeps a missing file from passing as an empty one. In newLogLines() it also fails the
// prefix check, so a lost log is reported as lost lines.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// lstat() looks at the path itself, so a link is not followed to its target. The mask keeps the
// permission, set-id and sticky bits; a missing path gives 0, which cannot equal the 0755 expected
// of the tool.
mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// The defaults describe a run that went wrong. A tool that never started or had to be stopped for
// hanging keeps exit code -1, so it cannot be taken for the "killed" case, which expects the
// signal number.
struct Run {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    qint64 pid = 0;
    QByteArray output;
    QList<QByteArray> lines() const {
        // The last line end leaves an empty item: "a\nb\n" splits into "a", "b" and "", and the
        // last is dropped. Empty output splits into a single empty item and so gives an empty
        // list. Only one item is removed, so a blank last line survives.
        QList<QByteArray> lines = output.split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
};

Run runInstaller(const QStringList& arguments) {
    QProcess process;
    // Error output goes straight to the test's own, so Run::output holds standard output alone.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(LINDREL_INSTALLER_EXE), arguments);
    Run run;
    if (!process.waitForStarted(30000))
        return run;
    // Taken while the process is running, since QProcess reports 0 once it has ended.
    // eachOutcome() looks for this number in the log lines.
    run.pid = process.processId();
    // Only a guard against a hang; the outcome is what the cases check.
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Reaps the killed process before the QProcess is destroyed. The run is returned with its
        // failing defaults, not with the status of our own kill.
        process.waitForFinished();
        return run;
    }
    run.status = process.exitStatus();
    run.exitCode = process.exitCode();
    run.output = process.readAllStandardOutput();
    return run;
}

// The output as the wizard sees it: read 127 bytes at a time, each piece prepared and put through
// the installer output rules.
struct Interpreted {
    bool failed = false;
    QList<int32_t> values;
};

Interpreted interpret(const QByteArray& output) {
    std::atomic<bool> failed{false};
    // The lookup returns the key itself, so no translations are needed here.
    engine::InstallerOutputRules rules(failed, [](const QString& key) { return key; });
    rules.startRun(13, 0);
    Interpreted result;
    for (qsizetype start = 0; start < output.size();) {
        // A piece ends at a line end or after 127 bytes, whichever comes first, and never spans
        // two lines. A line of 200 bytes with its line end becomes pieces of 127 and 73. The end
        // lies beyond start in both branches, so the size is at least 1 and the loop advances.
        const qsizetype lineEnd = output.indexOf('\n', start);
        const qsizetype end = lineEnd < 0 ? output.size() : lineEnd + 1;
        const qsizetype size = qMin<qsizetype>(end - start, 127);
        result.values
            << rules.apply(engine::prepareLine(QByteArrayView(output).sliced(start, size))).progressValue;
        start += size;
    }
    // Read after the last piece, so a failure noticed anywhere in the output counts.
    result.failed = failed.load();
    return result;
}

// The numbers of the tool's progress lines, as written.
QList<double> percentages(const QList<QByteArray>& lines) {
    QList<double> numbers;
    for (const QByteArray& line : lines) {
        // The prefix is 11 characters long, so "installer:%0.5" leaves "0.5". Text that is not a
        // number becomes 0, which after a larger value breaks the rising order eachOutcome()
        // checks.
        if (line.startsWith("installer:%"))
            numbers << line.mid(11).toDouble();
    }
    return numbers;
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, so rows share no files. A failed
// QVERIFY or QCOMPARE inside a helper leaves only that helper; the calling case carries on, though
// it is marked as failed.
class TestInstaller : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void eachOutcome_data();
    void eachOutcome();
    void replaysATranscript_data();
    void replaysATranscript();
    void refusesBadInput_data();
    void refusesBadInput();
    void neverWritesThroughPlantedLinks_data();
    void neverWritesThroughPlantedLinks();
    void outputComesALineAtATime();
    void stopsWhenItsOutputIsClosed();

private:
    void setIni(const QByteArray& text) { writeFile(host_ + QStringLiteral("/simulated-host.ini"), text); }
    // The one accepted form, in this order. refusesBadInput() shows that leaving out the last
    // option, swapping, adding or changing the case of an option is refused.
    QStringList arguments() const {
        return {QStringLiteral("-pkg"), package_, QStringLiteral("-target"), host_,
                QStringLiteral("-verboseR")};
    }
    QString installed(const char* relative) const {
        return host_ + QLatin1Char('/') + QLatin1String(relative);
    }
    void checkPayloadInstalled();
    void checkNothingInstalled();
    // The lines the run appended to the install log; the earlier ones must stay as they were.
    QStringList newLogLines();

    // Held by pointer so that init() can make a new folder for each row and cleanup() can delete
    // it by destroying the object.
    std::unique_ptr<QTemporaryDir> dir_;
    QString host_;
    QString package_;
    QString installLog_;
    QByteArray earlierLog_;
};

void TestInstaller::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    host_ = dir_->filePath(QStringLiteral("host"));
    package_ = dir_->filePath(QStringLiteral("disk/Setup.pkg"));
    installLog_ = host_ + QStringLiteral("/var/log/install.log");
    // A line from another process, dated in the past. newLogLines() compares it byte for byte,
    // then strips it so that only the run's own lines are checked.
    earlierLog_ = "2023-10-02 09:14:07+02 Simulated-Mac installd[402]: installd: Starting\n";
    writeFile(installLog_, earlierLog_);
    // Already on the host: a folder the payload merges into, with a file of its own.
    writeFile(installed("Applications/Ostrel/keep.txt"), "mine");

    const QString payload = package_ + QStringLiteral("/Contents/Payload");
    writeFile(package_ + QStringLiteral("/Contents/PackageInfo"), "<pkg-info/>");
    writeFile(payload + QStringLiteral("/Applications/Ostrel/Tessarin 5/Plug-ins/Lindrel.plugin/Info.plist"),
              "<plist/>");
    writeFile(payload + QStringLiteral("/usr/local/bin/lindrel-tool"), "#!/bin/sh\n", 0755);
    // A relative link, so once copied it must lead to the tool installed beside it and not back
    // into the package.
    makeLink(QStringLiteral("lindrel-tool"), payload + QStringLiteral("/usr/local/bin/lindrel"));
    setIni("# the wizard's keys are not the tool's business\nrights = granted\ninstaller-seconds = 0\n");
}

void TestInstaller::cleanup() {
    dir_.reset();
}

void TestInstaller::checkPayloadInstalled() {
    QCOMPARE(readFile(installed("Applications/Ostrel/Tessarin 5/Plug-ins/Lindrel.plugin/Info.plist")),
             QByteArray("<plist/>"));
    QCOMPARE(readFile(installed("Applications/Ostrel/keep.txt")), QByteArray("mine"));
    QCOMPARE(modeOf(installed("usr/local/bin/lindrel-tool")), mode_t(0755));
    // symLinkTarget() returns an absolute path, resolved from the link's folder. The relative
    // "lindrel-tool" therefore reads as the host's usr/local/bin/lindrel-tool, while a link into
    // the package would differ.
    QCOMPARE(QFileInfo(installed("usr/local/bin/lindrel")).symLinkTarget(),
             installed("usr/local/bin/lindrel-tool"));
    QVERIFY(QFileInfo(installed("usr/local/bin/lindrel")).isSymLink());
}

void TestInstaller::checkNothingInstalled() {
    // Looks below Applications/Ostrel, because init() creates that folder itself. Nothing in
    // init() creates usr on the host, so there the top folder is enough.
    QVERIFY(!QFileInfo::exists(installed("Applications/Ostrel/Tessarin 5")));
    QVERIFY(!QFileInfo::exists(installed("usr")));
}

QStringList TestInstaller::newLogLines() {
    // If the old text is no longer the exact beginning, the marker is returned in place of the
    // log. It does not have the dated form, so eachOutcome() fails on it and prints it.
    const QByteArray log = readFile(installLog_);
    if (!log.startsWith(earlierLog_))
        return {QStringLiteral("<earlier lines lost>")};
    return QString::fromUtf8(log.mid(earlierLog_.size())).split(u'\n', Qt::SkipEmptyParts);
}

void TestInstaller::eachOutcome_data() {
    QTest::addColumn<QByteArray>("iniLine");
    QTest::addColumn<bool>("crashes");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("lastLine"); // how the output ends; empty: cut short
    QTest::addColumn<bool>("installs");
    QTest::addColumn<bool>("rulesSeeFailure");
    QTest::addColumn<QString>("lastLogged");

    QTest::newRow("success by default")
        << QByteArray() << false << 0 << SuccessLine << true << false << "The install was successful.";
    QTest::newRow("failure") << QByteArray("installer-outcome = failure") << false << 1 << FailureText
                             << false << true << "The install failed.";
    // The rules cannot tell this one: only the exit status says it failed.
    QTest::newRow("exit status") << QByteArray("installer-outcome = Exit-Status") << false << 1 << SuccessLine
                                 << true << false << "The install was successful.";
    // For a crashed process QProcess gives the signal number as exit code. The output just stops,
    // without a failure line, so the rules see no failure here either.
    QTest::newRow("killed") << QByteArray("installer-outcome = killed") << true << int(SIGKILL)
                            << QByteArray() << false << false << QString();
}

void TestInstaller::eachOutcome() {
    QFETCH(QByteArray, iniLine);
    QFETCH(bool, crashes);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, lastLine);
    QFETCH(bool, installs);
    QFETCH(bool, rulesSeeFailure);
    QFETCH(QString, lastLogged);
    setIni("installer-seconds = 0\n" + iniLine + '\n');

    const Run run = runInstaller(arguments());
    QCOMPARE(run.status, crashes ? QProcess::CrashExit : QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    const QList<QByteArray> lines = run.lines();
    QVERIFY(!lines.isEmpty());
    QVERIFY2(run.output.endsWith('\n'), run.output.constData()); // whole lines only, also when cut
    // The killed run must end without a closing line of either kind, yet with some progress shown:
    // it has to die partway, not before it began.
    if (lastLine.isEmpty()) {
        QVERIFY2(!run.output.contains(SuccessLine) && !run.output.contains(FailureText),
                 run.output.constData());
        QVERIFY(!percentages(lines).isEmpty());
    } else {
        QVERIFY2(lines.last().startsWith(lastLine), run.output.constData());
    }
    for (const QByteArray& line : lines)
        QVERIFY2(line.startsWith("installer:"), line.constData());

    // What the wizard makes of it.
    const Interpreted seen = interpret(run.output);
    QCOMPARE(seen.failed, rulesSeeFailure);
    const QList<double> numbers = percentages(lines);
    // Equal neighbours are allowed; only a step backwards fails.
    QVERIFY(std::is_sorted(numbers.begin(), numbers.end()));
    // Includes the "exit status" row, whose output also ends in success. The set drops repeated
    // values, so at least six different ones must have been shown on the way to 100.
    if (lastLine == SuccessLine) {
        QCOMPARE(seen.values.last(), 100);
        QVERIFY2(QSet<int32_t>(seen.values.begin(), seen.values.end()).size() >= 6,
                 "progress moves in steps");
    }

    if (installs)
        checkPayloadInstalled();
    else
        checkNothingInstalled();

    const QStringList logged = newLogLines();
    QVERIFY(!logged.isEmpty());
    // With process id 402, "2023-10-02 09:14:07+02 Simulated-Mac installer[402]: x" matches; the
    // zone may also be written +0200. The id ties each new line to the process started here, and
    // \S rejects an empty message.
    const QRegularExpression dated(
        QStringLiteral(
            R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d[+-]\d\d(\d\d)? Simulated-Mac installer\[%1\]: \S.*$)")
            .arg(run.pid));
    for (const QString& line : logged)
        QVERIFY2(dated.match(line).hasMatch(), qPrintable(line));
    // Whose rights the run had, near the start: ours.
    const QString who = QStringLiteral(": Running as user %1").arg(::geteuid());
    // Searches the first three lines, or fewer if the log is shorter. endsWith() keeps user 100
    // from matching a line about user 1000.
    QVERIFY2(std::any_of(logged.cbegin(), logged.cbegin() + std::min<qsizetype>(3, logged.size()),
                         [&](const QString& line) { return line.endsWith(who); }),
             qPrintable(logged.join(u'\n')));
    if (!lastLogged.isEmpty())
        QVERIFY2(logged.last().endsWith(lastLogged), qPrintable(logged.last()));
    else
        QVERIFY(!logged.join(u'\n').contains(QStringLiteral("Install succeeded")));
}

void TestInstaller::replaysATranscript_data() {
    QTest::addColumn<bool>("relative");
    QTest::addColumn<QByteArray>("outcome");
    QTest::addColumn<int>("keptLines"); // -1: all of them
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("installs");

    QTest::newRow("relative to the host") << true << QByteArray("success") << -1 << 0 << true;
    // The recording sounds successful; the outcome still decides.
    QTest::newRow("absolute, failure") << false << QByteArray("failure") << -1 << 1 << false;
    // The transcript splits into five lines, of which the first two must have been written.
    QTest::newRow("killed halfway") << true << QByteArray("killed") << 2 << int(SIGKILL) << false;
}

void TestInstaller::replaysATranscript() {
    QFETCH(bool, relative);
    QFETCH(QByteArray, outcome);
    QFETCH(int, keptLines);
    QFETCH(int, exitCode);
    QFETCH(bool, installs);

    // An empty line, a CRLF line and no line end at the end: written as recorded, a line at a time.
    const QByteArray transcript = "installer: Paketname ist Setup\n"
                                  "installer:PHASE:Dateien werden geschrieben …\n"
                                  "\n"
                                  "installer:%0.5\r\n"
                                  "installer: Die Installation war erfolgreich.";
    const QString file = host_ + QStringLiteral("/recordings/german.txt");
    writeFile(file, transcript);
    setIni("installer-seconds = 0.2\ninstaller-outcome = " + outcome + "\ninstaller-transcript = " +
           (relative ? QByteArray("recordings/german.txt") : QFile::encodeName(file)) + '\n');

    const Run run = runInstaller(arguments());
    QCOMPARE(run.status, outcome == "killed" ? QProcess::CrashExit : QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    // Splitting at '\n' leaves the '\r' on the fourth item, so the CRLF must come back unchanged.
    // The blank line stays as an empty item.
    QList<QByteArray> expected = transcript.split('\n');
    if (keptLines >= 0)
        expected = expected.first(keptLines);
    // The last line gains a line end the recording lacks. When killed after two lines, the output
    // is exactly those two, each with its line end.
    QCOMPARE(run.output, expected.join('\n') + '\n');
    if (installs)
        checkPayloadInstalled();
    else
        checkNothingInstalled();
}

void TestInstaller::refusesBadInput_data() {
    QTest::addColumn<QStringList>("arguments"); // PKG and HOST stand for the package and the host
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("mentions");

    // Rows vary this list: first(4) drops "-verboseR". The placeholders are in capitals because
    // the replacement is case-sensitive and must leave "-pkg" and "absent.pkg" alone.
    const QStringList good{"-pkg", "PKG", "-target", "HOST", "-verboseR"};
    const QByteArray fine("installer-seconds = 0\n");
    QTest::newRow("no arguments") << QStringList{} << fine << "usage: installer";
    QTest::newRow("no -verboseR") << good.first(4) << fine << "usage: installer";
    QTest::newRow("options swapped") << QStringList{"-target", "HOST", "-pkg", "PKG", "-verboseR"} << fine
                                     << "usage: installer";
    QTest::newRow("an option more") << good + QStringList{"-dumplog"} << fine << "usage: installer";
    QTest::newRow("verbose in other case")
        << good.first(4) + QStringList{"-verboser"} << fine << "usage: installer";
    QTest::newRow("package missing") << QStringList{"-pkg", "HOST/absent.pkg", "-target", "HOST", "-verboseR"}
                                     << fine << "package path specified was invalid";
    QTest::newRow("target missing") << QStringList{"-pkg", "PKG", "-target", "HOST/absent", "-verboseR"}
                                    << fine << "target path specified was invalid";
    QTest::newRow("target is a file")
        << QStringList{"-pkg", "PKG", "-target", "HOST/var/log/install.log", "-verboseR"} << fine
        << "target path specified was invalid";
    QTest::newRow("seconds not a number")
        << good << QByteArray("installer-seconds = soon") << "installer-seconds";
    QTest::newRow("seconds negative") << good << QByteArray("installer-seconds = -1") << "installer-seconds";
    QTest::newRow("seconds with a decimal comma")
        << good << QByteArray("installer-seconds = 0,5") << "installer-seconds";
    QTest::newRow("unknown outcome") << good << QByteArray("installer-outcome = maybe")
                                     << "installer-outcome";
    QTest::newRow("transcript missing")
        << good << QByteArray("installer-seconds = 0\ninstaller-transcript = nowhere.txt") << "nowhere.txt";
}

void TestInstaller::refusesBadInput() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, ini);
    QFETCH(QString, mentions);
    setIni(ini);
    // Replaces inside the strings too, so "HOST/absent" becomes a path in this row's own host
    // folder.
    arguments.replaceInStrings(QStringLiteral("PKG"), package_);
    arguments.replaceInStrings(QStringLiteral("HOST"), host_);

    const Run run = runInstaller(arguments);
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 1);
    const QList<QByteArray> lines = run.lines();
    // Exactly two lines, the first naming what was wrong. The second is not checked, but is
    // printed if the case fails.
    QVERIFY2(lines.size() == 2 && lines.first().startsWith("installer: Error - ") &&
                 lines.first().contains(mentions.toUtf8()),
             run.output.constData());
    QVERIFY(interpret(run.output).failed);
    checkNothingInstalled();
    // The log must be unchanged to the byte: a refused run adds no line of its own.
    QCOMPARE(readFile(installLog_), earlierLog_);
}

void TestInstaller::neverWritesThroughPlantedLinks_data() {
    QTest::addColumn<QString>("planted"); // a path in the host made a link to something outside
    QTest::addColumn<bool>("fails");

    // A folder of the payload: following it would write outside the host.
    QTest::newRow("folder") << "usr/local" << true;
    // A file of the payload and the install log: replaced or refused, never written through.
    QTest::newRow("file") << "Applications/Ostrel/Tessarin 5/Plug-ins/Lindrel.plugin/Info.plist" << false;
    QTest::newRow("install log") << "var/log/install.log" << false;
}

void TestInstaller::neverWritesThroughPlantedLinks() {
    QFETCH(QString, planted);
    QFETCH(bool, fails);
    const QString outsideFile = dir_->filePath(QStringLiteral("outside/secret"));
    const QString outsideFolder = dir_->filePath(QStringLiteral("outside/folder"));
    writeFile(outsideFile, "untouched");
    QVERIFY(QDir().mkpath(outsideFolder));
    const QString path = host_ + QLatin1Char('/') + planted;
    // Needed for the install log, which init() has already written; symlink() would fail on it.
    // The other rows have nothing there, so the result is ignored.
    QFile::remove(path);
    // "usr/local" stands for a folder and gets a folder as its target; the other two rows point at
    // the file.
    makeLink(planted.endsWith(QLatin1String("local")) ? outsideFolder : outsideFile, path);

    const Run run = runInstaller(arguments());
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, fails ? 1 : 0);
    QVERIFY2(run.output.contains(fails ? FailureText : SuccessLine), run.output.constData());
    QCOMPARE(interpret(run.output).failed, fails);
    QCOMPARE(readFile(outsideFile), QByteArray("untouched"));
    // Hidden and system entries are counted as well, so a leftover temporary file would show.
    QVERIFY(
        QDir(outsideFolder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    // checkPayloadInstalled() reads through links and would not notice one left in place, hence
    // the separate check. The log row accepts either replacing or refusing the link, so only the
    // outside file is checked there. In the failing row the planted link itself makes usr exist,
    // which rules out checkNothingInstalled().
    if (!fails && planted.endsWith(QLatin1String("Info.plist"))) {
        QVERIFY(!QFileInfo(path).isSymLink());
        checkPayloadInstalled();
    }
}

void TestInstaller::outputComesALineAtATime() {
    // Long enough that the first line can be read well before the end. A tool that held its output
    // back until it finished would fail the state check below.
    setIni("installer-seconds = 1.5\n");
    QProcess process;
    process.start(QStringLiteral(LINDREL_INSTALLER_EXE), arguments());
    QVERIFY(process.waitForReadyRead(30000));
    // The first line is there while the run still has most of its time ahead.
    QCOMPARE(process.state(), QProcess::Running);
    QVERIFY(process.readLine().startsWith("installer: Package name is Setup"));
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // readLine() has already taken the first line; this is the rest, which must end in the exact
    // success line.
    QVERIFY(process.readAllStandardOutput().endsWith(SuccessLine + '\n'));
}

void TestInstaller::stopsWhenItsOutputIsClosed() {
    setIni("installer-seconds = 3\n");
    // The tool's output goes into a pipe of ours, whose reading end can really be closed.
    int pipe[2];
    // Close-on-exec keeps the tool from inheriting the reading end. With a copy of it open in the
    // child, closing ours would not break the pipe.
    QCOMPARE(::pipe2(pipe, O_CLOEXEC), 0);
    QProcess process;
    // Runs in the child before the tool is executed. The copy made by dup2() does not carry the
    // close-on-exec flag, so standard output stays open in the tool.
    process.setChildProcessModifier([writeEnd = pipe[1]] { ::dup2(writeEnd, STDOUT_FILENO); });
    process.start(QStringLiteral(LINDREL_INSTALLER_EXE), arguments());
    const bool started = process.waitForStarted(30000);
    ::close(pipe[1]);
    char first[16];
    // Waits for the first bytes, so the reading end is closed in the middle of a run. The result
    // is checked only after both ends are closed, since a failed QVERIFY returns at once and would
    // leave a descriptor open.
    const ssize_t got = started ? ::read(pipe[0], first, sizeof first) : -1;
    ::close(pipe[0]);
    QVERIFY(got > 0);

    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    // Writing to a pipe without a reader raises SIGPIPE, whose default action ends the process.
    // The tool must therefore leave that action in place, and must not have copied the payload
    // before its output is done.
    QCOMPARE(process.exitCode(), int(SIGPIPE));
    checkNothingInstalled();
}

// Creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestInstaller)
#include "tst_installer.moc"
