// The child-process wrapper: the argument vector as given, nothing inherited but what it is given,
// how a child ended, and signals only for a child that is still ours.
#include "platform/Task.h"

#include "TaskReading.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

using lindrel::platform::ExitStatus;
using lindrel::platform::Task;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(ExitStatus)

namespace {

std::shared_ptr<Task> start(const QString& program, const QStringList& arguments, QString* error = nullptr) {
    Task::Launch launch;
    launch.program = program;
    launch.arguments = arguments;
    return Task::launch(launch, error);
}

} // namespace

class TestTask : public QObject {
    Q_OBJECT

private slots:
    // Each argument reaches the child as one word, as written: no shell reads it.
    void argumentsArriveAsWritten() {
        const QStringList arguments{QStringLiteral("two words"), QStringLiteral("\"quoted\""),
                                    QStringLiteral("$HOME;rm -rf x"), QString(), QStringLiteral("ünïcode")};
        auto task =
            start(QStringLiteral("/usr/bin/printf"), QStringList{QStringLiteral("[%s]\\n")} + arguments);
        QVERIFY(task);
        QCOMPARE(readToEnd(*task),
                 QByteArray("[two words]\n[\"quoted\"]\n[$HOME;rm -rf x]\n[]\n[ünïcode]\n"));
        QCOMPARE(task->waitForExit(), ExitStatus{});
    }

    // Standard input is /dev/null, whatever ours is; no other descriptor of ours reaches the child.
    void inheritsOnlyWhatItIsGiven() {
        int held[2];
        QVERIFY(::pipe(held) == 0); // without close-on-exec, as another part of a program might
        const int savedInput = ::dup(STDIN_FILENO);
        ::dup2(held[0], STDIN_FILENO); // our input: a pipe that never ends
        auto cat = start(QStringLiteral("/bin/cat"), {});
        auto listing = start(QStringLiteral("/bin/ls"), {QStringLiteral("/proc/self/fd")});
        ::dup2(savedInput, STDIN_FILENO);
        ::close(savedInput);
        QVERIFY(cat && listing);
        QCOMPARE(readToEnd(*cat), QByteArray());
        QCOMPARE(cat->waitForExit(5s), ExitStatus{});
        // ls sees 0, 1, 2 and the folder it lists, nothing of ours.
        QCOMPARE(readToEnd(*listing).split('\n').size(), 5);
        listing->waitForExit();
        ::close(held[0]);
        ::close(held[1]);
    }

    void exitStatuses_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<ExitStatus>("status");
        QTest::addColumn<QString>("description");
        QTest::newRow("success") << "exit 0" << ExitStatus{ExitStatus::Kind::Exited, 0}
                                 << "exited with status 0";
        QTest::newRow("failure") << "exit 3" << ExitStatus{ExitStatus::Kind::Exited, 3}
                                 << "exited with status 3";
        QTest::newRow("killed") << "kill -KILL $$" << ExitStatus{ExitStatus::Kind::Signalled, SIGKILL}
                                << "was ended by signal 9 (SIGKILL)";
        QTest::newRow("terminated") << "kill -TERM $$" << ExitStatus{ExitStatus::Kind::Signalled, SIGTERM}
                                    << "was ended by signal 15 (SIGTERM)";
    }

    void exitStatuses() {
        QFETCH(QString, script);
        QFETCH(ExitStatus, status);
        QFETCH(QString, description);
        auto task = start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        QVERIFY(task);
        QCOMPARE(task->waitForExit(), status);
        QCOMPARE(task->exitStatus(), status);
        QCOMPARE(status.describe(), description);
        QCOMPARE(status.succeeded(), status == ExitStatus{});
    }

    void launchFailures_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "/nonexistent/tool"
                                 << "No such file or directory";
        QTest::newRow("not executable") << "NOT_EXECUTABLE"
                                        << "Permission denied";
        QTest::newRow("relative path") << "ls"
                                       << "ls is not an absolute path";
    }

    void launchFailures() {
        QFETCH(QString, program);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        if (program == u"NOT_EXECUTABLE") {
            program = dir.filePath(QStringLiteral("plain"));
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n");
            file.close();
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        }
        QString error;
        QVERIFY(!start(program, {}, &error));
        QCOMPARE(error, reason);
    }

    // A child that was reaped is never signalled: its number may be someone else's by then.
    void signalsOnlyAChildStillOurs() {
        auto quick = start(QStringLiteral("/bin/true"), {});
        QVERIFY(quick);
        quick->waitForExit();
        QVERIFY(!quick->terminate());

        auto slow = start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(slow);
        QCOMPARE(slow->waitForExit(50ms), std::nullopt);
        QVERIFY(slow->terminate());
        QCOMPARE(slow->waitForExit(5s), (ExitStatus{ExitStatus::Kind::Signalled, SIGTERM}));
        QVERIFY(!slow->terminate());
    }

    // Alive while it runs; ended as soon as it has ended, before anyone reaps it, and stopped
    // (SIGSTOP) still counts as running.
    void knowsWhetherTheChildRuns() {
        auto slow = start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(slow);
        QVERIFY(slow->isRunning());
        QVERIFY(slow->sendSignal(SIGSTOP));
        QVERIFY(slow->isRunning());
        QVERIFY(slow->sendSignal(SIGKILL));
        QTRY_VERIFY(!slow->isRunning());
        QCOMPARE(slow->exitStatus(), std::nullopt); // not reaped by asking
        QCOMPARE(slow->waitForExit(5s), (ExitStatus{ExitStatus::Kind::Signalled, SIGKILL}));
        QVERIFY(!slow->isRunning());
    }

    // Waits for output or for the end give way when the cancel descriptor becomes readable.
    void waitsCanBeCancelled() {
        auto task = start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(task);
        const int cancel = ::eventfd(0, EFD_CLOEXEC);
        const uint64_t one = 1;
        QCOMPARE(::write(cancel, &one, sizeof one), ssize_t(sizeof one));
        char byte;
        QCOMPARE(task->readOutput(&byte, 1, cancel), Task::ReadCancelled);
        QCOMPARE(task->waitForExit(std::nullopt, cancel), std::nullopt);
        ::close(cancel);
        task->terminate();
        task->waitForExit();
    }

    void outputIntoADescriptorAndOwnSession() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out"));
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        Task::Launch launch;
        launch.program = QStringLiteral("/bin/cat");
        launch.arguments = {QStringLiteral("/proc/self/stat")};
        launch.output = Task::Output::Descriptor;
        launch.outputDescriptor = fd;
        launch.ownSession = true;
        auto task = Task::launch(launch);
        ::close(fd);
        QVERIFY(task);
        QCOMPARE(task->outputDescriptor(), -1);
        QCOMPARE(task->waitForExit(), ExitStatus{});
        QFile out(path);
        QVERIFY(out.open(QIODevice::ReadOnly));
        // "pid (cat) state ppid pgrp session ...": a session of its own is led by the child itself.
        const QList<QByteArray> fields = out.readAll().split(' ');
        QVERIFY(fields.size() > 5);
        QCOMPARE(fields[5].toInt(), task->processIdentifier());
    }
};

QTEST_GUILESS_MAIN(TestTask)
#include "tst_task.moc"
