/*
 * Runs the replay tool as a child process, feeds it installer output on standard input, and
 * compares what it prints with the expected records. initTestCase() loads the English texts first,
 * because the data rows look up their expected texts in english_. Every test then goes through
 * replay(), which gathers exit state and both output channels into one value. Good arguments must
 * give records and a closing summary line, bad ones exit code 2 and the usage text.
 */
#include "InstallerFixtures.h"
#include "TranslationTable.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTest>

using lindrel::test::ExpectedRecord;

namespace {

// The English texts of the "Localizable" context, read straight from the string table source, so
// the tool's embedded copy is checked against what the table says.
QHash<QString, QString> englishTable() {
    QString error;
    const std::optional<testfiles::Table> all =
        testfiles::readTable(QStringLiteral(LINDREL_ENGLISH_TABLE), &error);
    QHash<QString, QString> table;
    // An unreadable table or a missing context gives an empty hash, which initTestCase() turns
    // into a failure.
    if (!all || !all->count(QStringLiteral("Localizable")))
        return table;
    for (const auto& [source, message] : all->at(QStringLiteral("Localizable")))
        // lrelease leaves out retired entries and empty translations; those yield the key.
        if (testfiles::isLive(message) && !message.text.isEmpty())
            table.insert(source, message.text);
    return table;
}

// The defaults describe a failed run, so a process that did not start or timed out cannot pass the
// tests' check for NormalExit.
struct Replay {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
};

Replay replay(const QStringList& arguments, const QByteArray& input) {
    QProcess process;
    process.start(QStringLiteral(LINDREL_REPLAY_PATH), arguments);
    Replay result;
    if (!process.waitForStarted(30000))
        return result;
    process.write(input);
    // Closing the channel gives the tool its end of input once the written bytes are through; a
    // reader waiting for more would otherwise run into the timeout below.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Waits for the killed process to be gone before the QProcess is destroyed. The result
        // keeps its failure defaults.
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.exitStatus = process.exitStatus();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace

class TestReplay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void printsRecords_data();
    void printsRecords();
    void badArguments_data();
    void badArguments();
    void help();

private:
    QHash<QString, QString> english_;
};

void TestReplay::initTestCase() {
    english_ = englishTable();
    // One known key proves the table was loaded. Without this check, lookups would quietly fall
    // back to the keys; a failure here keeps the other tests from running.
    QVERIFY2(english_.contains(QStringLiteral("PHASE_WriteFiles")), LINDREL_ENGLISH_TABLE);
}

void TestReplay::printsRecords_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("expected");

    for (const auto& f : lindrel::test::installerFixtures()) {
        QStringList expected;
        for (const ExpectedRecord& r : f.records) {
            const QString text = r.isKey ? english_.value(r.text, r.text) : r.text;
            // The text goes in last, so a percent sign with a digit inside it is not taken for a
            // placeholder.
            expected.append(QStringLiteral("%1\t%2").arg(r.value).arg(text));
        }
        expected.append(f.failed ? QStringLiteral("install failed: yes")
                                 : QStringLiteral("install failed: no"));
        const QString version = QStringLiteral("%1.%2").arg(f.osMajor).arg(f.osMinor);
        const QByteArray input = lindrel::test::readFixture(f.file);
        QTest::newRow(qPrintable(f.name))
            << QStringList{QStringLiteral("--os-version"), version} << input << expected;
        QTest::newRow(qPrintable(f.name + QStringLiteral(", joined option")))
            << QStringList{QStringLiteral("--os-version=") + version} << input << expected;
        // Without arguments the tool must behave as for 13.0, so only fixtures of that version can
        // reuse their expected lines.
        if (f.osMajor == 13 && f.osMinor == 0)
            QTest::newRow(qPrintable(f.name + QStringLiteral(", default version")))
                << QStringList{} << input << expected;
    }

    QTest::newRow("nothing") << QStringList{} << QByteArray()
                             << QStringList{QStringLiteral("install failed: no")};
    // Under 10.7 the status text stays as the tool wrote it, the stray byte becomes U+FFFD, the CR
    // vanishes, and the unended last line still gives a record.
    QTest::newRow("stray byte, no final line end")
        << QStringList{QStringLiteral("--os-version"), QStringLiteral("10.7")}
        << QByteArray("installer:%0.5\r\ninstaller:STATUS:Validating\xFF")
        << QStringList{QStringLiteral("10\t"), QStringLiteral("10\tValidating\uFFFD"),
                       QStringLiteral("install failed: no")};
    // The same status line as in the row above, but under 10.8 the table's text for
    // PHASE_ValidatePkgs is expected in its place.
    QTest::newRow("translated on 10.8")
        << QStringList{QStringLiteral("--os-version"), QStringLiteral("10.8")}
        << QByteArray("installer:STATUS:Validating\n")
        << QStringList{QStringLiteral("10\t") + english_.value(QStringLiteral("PHASE_ValidatePkgs")),
                       QStringLiteral("install failed: no")};
}

void TestReplay::printsRecords() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, expected);

    const Replay run = replay(arguments, input);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(run.out.endsWith('\n'));
    // Removing the final newline first keeps split() from adding an empty last entry: "a\nb\n"
    // gives two lines. Blank lines elsewhere are kept and would fail the comparison.
    const QStringList lines = QString::fromUtf8(run.out.chopped(1)).split(u'\n');
    QCOMPARE(lines, expected);
}

void TestReplay::badArguments_data() {
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("option without value") << QStringList{"--os-version"};
    QTest::newRow("major only") << QStringList{"--os-version", "13"};
    QTest::newRow("three numbers") << QStringList{"--os-version", "10.7.5"};
    QTest::newRow("not numbers") << QStringList{"--os-version", "x.y"};
    QTest::newRow("blank in value") << QStringList{"--os-version", " 13.0"};
    // This is 2^32 + 10, which would wrap to a plausible 10 if cut to 32 bits.
    QTest::newRow("beyond 32 bits") << QStringList{"--os-version", "4294967306.0"};
    QTest::newRow("empty joined value") << QStringList{"--os-version="};
    QTest::newRow("unknown option") << QStringList{"--verbose"};
    QTest::newRow("file name") << QStringList{"output.txt"};
    QTest::newRow("bad value after a good one") << QStringList{"--os-version", "10.7", "--os-version", "ten"};
}

void TestReplay::badArguments() {
    QFETCH(QStringList, arguments);
    // The input is a valid progress line, so empty standard output shows that no record is printed
    // once the arguments are refused.
    const Replay run = replay(arguments, QByteArray("installer:%50\n"));
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.contains("usage: lindrel-replay"), run.err.constData());
}

void TestReplay::help() {
    const Replay run = replay({QStringLiteral("--help")}, QByteArray());
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    // Help that was asked for goes to standard output with code 0, while the usage text after bad
    // arguments goes to standard error.
    QVERIFY(run.out.startsWith("usage: lindrel-replay"));
}

QTEST_GUILESS_MAIN(TestReplay)
#include "tst_replay.moc"
