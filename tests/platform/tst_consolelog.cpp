/*
 * Checks the lines that consoleLog writes to standard error and what it passes to an observer.
 * Each test redirects the process's standard error into a temporary file while it logs, then
 * examines the captured bytes, the observer's record or both. The redirection and the observer are
 * shared by the whole process, so both are undone after use.
 */
#include "platform/ConsoleLog.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <unistd.h>

using namespace lindrel::platform;

namespace {

// Runs body with standard error sent to a file, and returns what was written there.
template <typename Body> QByteArray captureStandardError(Body body) {
    QTemporaryFile capture;
    if (!capture.open())
        return "capture failed";
    // Sends out text buffered earlier, so that it reaches the real standard error and not the
    // capture.
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(capture.handle(), STDERR_FILENO);
    body();
    dup2(saved, STDERR_FILENO);
    close(saved);
    // The redirected descriptor shares its position with capture, which now stands at the end.
    // Opening the file again by name reads from the start. It must happen before capture goes out
    // of scope and deletes the file.
    QFile file(capture.fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestConsoleLog : public QObject {
    Q_OBJECT
private slots:
    // The observers refer to local variables of their test, so none may stay set once that test
    // has returned.
    void cleanup() { setConsoleObserver(nullptr); }
    void lineCarriesDateProgramAndProcess();
    void lineFeedAddedOnlyWhenMissing_data();
    void lineFeedAddedOnlyWhenMissing();
    void observerGetsMessageAsPassed();
    void observerMayLog();
    void linesFromManyThreadsStayWhole();
};

void TestConsoleLog::lineCarriesDateProgramAndProcess() {
    const QByteArray out =
        captureStandardError([] { consoleLog(QString::fromUtf8("Existing Log file size: 0 ✓")); });
    const QRegularExpression line(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} Lindrel\[%1\] %2\n$)")
            .arg(QCoreApplication::applicationPid())
            .arg(QRegularExpression::escape(QString::fromUtf8("Existing Log file size: 0 ✓"))));
    QVERIFY2(line.match(QString::fromUtf8(out)).hasMatch(), out.constData());
}

void TestConsoleLog::lineFeedAddedOnlyWhenMissing_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("ending");
    QTest::newRow("without line feed") << "TSN package" << QByteArray("] TSN package\n");
    QTest::newRow("with line feed") << "MacOS Version: 10.6\n" << QByteArray("] MacOS Version: 10.6\n");
    QTest::newRow("inner line feeds kept") << "\n/////\nLindrel" << QByteArray("] \n/////\nLindrel\n");
    QTest::newRow("empty") << "" << QByteArray("] \n");
}

void TestConsoleLog::lineFeedAddedOnlyWhenMissing() {
    QFETCH(QString, message);
    QFETCH(QByteArray, ending);
    const QByteArray out = captureStandardError([&] { consoleLog(message); });
    QVERIFY2(out.endsWith(ending), out.constData());
    // The ending alone would not reveal an extra line written before it. The message with inner
    // line feeds gives three: two of its own and the one added.
    QCOMPARE(out.count('\n'), ending.count('\n'));
}

void TestConsoleLog::observerGetsMessageAsPassed() {
    QStringList seen;
    setConsoleObserver([&](const QString& message) { seen << message; });
    captureStandardError([] {
        consoleLog("one");
        consoleLog("two\n");
    });
    // The observer gets neither the date prefix nor the added line feed, and one already in the
    // message is kept.
    QCOMPARE(seen, QStringList({"one", "two\n"}));

    setConsoleObserver(nullptr);
    captureStandardError([] { consoleLog("three"); });
    QCOMPARE(seen.size(), 2);
}

void TestConsoleLog::observerMayLog() {
    QStringList seen;
    // Logging from inside the observer must neither block nor lose a line. The recursion stops
    // after one step, because "inner" does not log again.
    setConsoleObserver([&](const QString& message) {
        seen << message;
        if (message == "outer")
            consoleLog("inner");
    });
    const QByteArray out = captureStandardError([] { consoleLog("outer"); });
    QCOMPARE(seen, QStringList({"outer", "inner"}));
    QCOMPARE(out.count('\n'), 2);
}

void TestConsoleLog::linesFromManyThreadsStayWhole() {
    constexpr int threads = 4;
    constexpr int lines = 200;
    // Atomic because the observer may be called from several threads at once.
    std::atomic<int> observed{0};
    setConsoleObserver([&](const QString&) { ++observed; });
    const QByteArray out = captureStandardError([&] {
        std::vector<std::unique_ptr<QThread>> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back(QThread::create([t] {
                for (int i = 0; i < lines; ++i)
                    consoleLog(QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(QString(40, u'x')));
            }));
            workers.back()->start();
        }
        // All workers must end before the lambda returns, because standard error is restored right
        // after it and a running QThread must not be destroyed.
        for (auto& worker : workers)
            QVERIFY(worker->wait(30000));
    });
    QCOMPARE(observed.load(), threads * lines);
    const QList<QByteArray> written = out.split('\n');
    // 800 lines split at their line feeds give 801 pieces, the last one empty. The loop below
    // leaves that one out.
    QCOMPARE(written.size(), threads * lines + 1); // the text ends with a line feed
    const QRegularExpression whole(QStringLiteral(R"(\] thread \d line \d+ x{40}$)"));
    for (qsizetype i = 0; i + 1 < written.size(); ++i)
        QVERIFY2(whole.match(QString::fromUtf8(written[i])).hasMatch(), written[i].constData());
}

QTEST_GUILESS_MAIN(TestConsoleLog)
#include "tst_consolelog.moc"
