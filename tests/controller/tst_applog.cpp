// The application log: the file across starts, its size limit, the in-memory copy, and the
// shared folder's traps (a plain file where the folder belongs, a planted link).
#include "CVViewController.h"
#include "TestHost.h"
#include "platform/Bundle.h"
#include "platform/ConsoleLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <sys/stat.h>
#include <thread>

namespace {

// Paths are written as the program names them. host.path() turns them into the place on the test
// host where a test looks, while host.writeFile() takes them as they stand. kRule is the line of
// 33 slashes above and below the header's version line.
const QString kFolder = QStringLiteral("/var/tmp/corvane");
const QString kFile = QStringLiteral("/var/tmp/corvane/Lindrel_Installer.log");
const QString kRule = QString(33, QLatin1Char('/'));

// A file that cannot be opened reads as empty, so comparing with non-empty bytes also proves that
// the file is there.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat reports on a link itself, not on its target. The mask drops the file type but keeps the
// set-id and sticky bits, so a match with 0777 also rules those out. A missing path gives 0.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

// Compares the three places a message reaches: the log file, the controller's in-memory snapshot
// and the console. Each test prepares its TestHost first, then activates it, and only then creates
// the controller and calls initLogFile(), so the controller meets whatever was planted on disk.
class TestAppLog : public QObject {
    Q_OBJECT

    QStringList console_;

private slots:
    // Qt Test calls this before each test function and each data row, so console_ holds the
    // messages of one run only.
    void init() {
        console_.clear();
        lindrel::platform::setConsoleObserver([this](const QString& m) { console_ << m; });
    }
    // The observer captures this object, so it is taken out after every test, also after one that
    // failed.
    void cleanup() { lindrel::platform::setConsoleObserver({}); }

    void firstStartCreatesFolderAndHeader() {
        TestHost host;
        host.activate();
        CVViewController c;
        c.initLogFile();
        c.WriteLog(QStringLiteral("first message"));

        QCOMPARE(modeOf(host.path(kFolder)), mode_t(0777));
        const QStringList lines = QString::fromUtf8(readAll(host.path(kFile))).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 6); // header of four lines, the message, and the final line feed
        // The header message begins with a line feed, so its date and separator stand alone on the
        // first line. The separator has three characters; a greater length proves that something
        // precedes it.
        QVERIFY2(lines[0].endsWith(QLatin1String(" : ")) && lines[0].size() > 3, qPrintable(lines[0]));
        QCOMPARE(lines[1], kRule);
        const QString version = lindrel::platform::Bundle::main()
                                    .objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion"))
                                    .toString();
        QVERIFY(!version.isEmpty());
        QVERIFY2(lines[2].startsWith(QStringLiteral("Lindrel %1 is initialized at ").arg(version)),
                 qPrintable(lines[2]));
        QCOMPARE(lines[3], kRule);
        QVERIFY(lines[4].endsWith(QLatin1String(" : first message")));
        QCOMPARE(lines[5], QString());

        // Memory: no dates; console: every message, size report first.
        QCOMPARE(c.internalLogSnapshot(),
                 QStringLiteral("\n%1\n%2\n%1\nfirst message\n").arg(kRule, lines[2]));
        QVERIFY(!console_.isEmpty());
        QCOMPARE(console_.first(), QStringLiteral("Existing Log file size: 0"));
        QCOMPARE(console_.last(), QStringLiteral("first message\n"));
    }

    void sizeLimit_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("deleted");
        // 10 * 1024 * 1024 = 10,485,760 bytes. The limit itself is still allowed; deletion begins
        // at 10,485,761.
        QTest::newRow("exactly 10 MiB stays") << qint64(10'485'760) << false;
        QTest::newRow("one byte more is deleted") << qint64(10'485'761) << true;
    }

    void sizeLimit() {
        QFETCH(qint64, size);
        QFETCH(bool, deleted);
        TestHost host;
        host.writeFile(kFile, QByteArray(size, 'x'));
        host.activate();
        CVViewController c;
        c.initLogFile();

        const QByteArray content = readAll(host.path(kFile));
        // The size reported is the one found at the start, also in the row where the file is then
        // deleted.
        QVERIFY(console_.contains(QStringLiteral("Existing Log file size: %1").arg(size)));
        const QString deletion = QStringLiteral("Deleted existing log file as it exceeded size limit!");
        if (deleted) {
            const QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
            // The deletion notice opens the new file, so it must be written after the old one is
            // gone.
            QVERIFY(lines[0].endsWith(QLatin1String(" : ") + deletion));
            QVERIFY(lines[1].endsWith(QLatin1String(" : "))); // the header entry follows
            QCOMPARE(lines[2], kRule);
            // The first line feed ends the notice, the second is the one the header begins with.
            QVERIFY(c.internalLogSnapshot().startsWith(deletion + QLatin1String("\n\n") + kRule));
        } else {
            // The old bytes stay in front and the new entries are appended.
            QVERIFY(content.startsWith(QByteArray(size, 'x')));
            QVERIFY(content.size() > size);
            QVERIFY(!c.internalLogSnapshot().contains(deletion));
            QVERIFY(c.internalLogSnapshot().startsWith(QLatin1String("\n") + kRule));
        }
    }

    void plainFileWhereTheFolderBelongs() {
        TestHost host;
        host.writeFile(kFolder, "not a folder");
        host.activate();
        CVViewController c;
        c.initLogFile();
        c.WriteLog(QStringLiteral("still logged"));

        QVERIFY(QFileInfo(host.path(kFolder)).isFile());
        QCOMPARE(readAll(host.path(kFolder)), QByteArray("not a folder"));
        // Something exists at the folder's path, so no creation error is logged, unlike in
        // missingFolderThatCannotBeCreated().
        QVERIFY(!c.internalLogSnapshot().contains(QLatin1String("Create folder failed")));
        QVERIFY(c.internalLogSnapshot().endsWith(QLatin1String("still logged\n")));
        QVERIFY(console_.contains(QStringLiteral("still logged\n")));
    }

    void plantedLinksAreNotFollowed() {
        TestHost host;
        QDir().mkpath(host.path(kFolder));
        // Someone else's file, linked at the log's path and inside the folder.
        const QString victim = host.path(QStringLiteral("/victim.txt"));
        host.writeFile(QStringLiteral("/victim.txt"), "precious");
        // Starting from 0600 makes a permission change through either link show up in the mode
        // check below.
        QFile::setPermissions(victim, QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(QFile::link(victim, host.path(kFile)));
        QVERIFY(QFile::link(victim, host.path(kFolder + QStringLiteral("/other.log"))));
        host.activate();

        CVViewController c;
        c.initLogFile();
        c.WriteLog(QStringLiteral("message"));

        QCOMPARE(readAll(victim), QByteArray("precious"));
        QCOMPARE(modeOf(victim), mode_t(0600));
        // The link is neither replaced nor removed; the message is kept in memory.
        QVERIFY(QFileInfo(host.path(kFile)).isSymLink());
        QVERIFY(c.internalLogSnapshot().endsWith(QLatin1String("message\n")));
    }

    void missingFolderThatCannotBeCreated() {
        TestHost host;
        // Without /var the log folder has no parent, and the missing levels are not created for
        // it.
        QDir(host.path(QStringLiteral("/var/tmp"))).removeRecursively();
        QDir(host.path(QStringLiteral("/var"))).removeRecursively();
        host.activate();
        CVViewController c;
        c.initLogFile();
        // The error comes before the header and names the path without the host's root.
        QVERIFY(c.internalLogSnapshot().startsWith(
            QLatin1String("Error: Create folder failed /var/tmp/corvane\n")));
        QVERIFY(!QFileInfo::exists(host.path(kFile)));
    }

    void writersOnTwoThreadsDoNotInterleave() {
        TestHost host;
        host.activate();
        CVViewController c;
        c.initLogFile();
        constexpr int kCount = 300;
        auto write = [&c](const QString& tag) {
            for (int i = 0; i < kCount; ++i)
                c.WriteLog(QStringLiteral("%1 message %2 with some length to it").arg(tag).arg(i));
        };
        std::thread other(write, QStringLiteral("run"));
        write(QStringLiteral("main"));
        // Both writers must be done before the two copies are read.
        other.join();

        const QStringList memory = c.internalLogSnapshot().split(QLatin1Char('\n'));
        const QStringList file = QString::fromUtf8(readAll(host.path(kFile))).split(QLatin1Char('\n'));
        // The anchors make a torn line fail, and so do two messages run together on one line.
        static const QRegularExpression line(
            QStringLiteral("^(main|run) message \\d+ with some length to it$"));
        for (const QStringList& lines : {memory, file}) {
            int messages = 0;
            for (const QString& l : lines) {
                // Lines in the file carry a date before " : ", those in memory do not. Cutting at
                // the first separator lets one pattern serve both.
                const QString text =
                    l.contains(QLatin1String(" : ")) ? l.section(QLatin1String(" : "), 1) : l;
                if (text.contains(QLatin1String("message"))) {
                    QVERIFY2(line.match(text).hasMatch(), qPrintable(l));
                    ++messages;
                }
            }
            // 2 * 300 = 600 messages in each copy, which also catches one that was lost without
            // damaging its neighbours.
            QCOMPARE(messages, 2 * kCount);
        }
    }
};

QTEST_MAIN(TestAppLog)
#include "tst_applog.moc"
