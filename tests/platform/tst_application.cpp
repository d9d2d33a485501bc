#include "platform/Application.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace lindrel::platform;

namespace {

constexpr int kFailSafeExitCode = 99;

// Runs the event loop and returns its exit code; a fail-safe ends a loop that nothing ended with
// kFailSafeExitCode, so that a fault fails the case instead of hanging it.
int runLoop(int failSafeMs = 20000) {
    QTimer failSafe;
    failSafe.setSingleShot(true);
    QObject::connect(&failSafe, &QTimer::timeout, [] { QCoreApplication::exit(kFailSafeExitCode); });
    failSafe.start(failSafeMs);
    return QCoreApplication::exec();
}

} // namespace

// The first case relies on main() asking for termination before the application object exists.
class TestApplication : public QObject {
    Q_OBJECT
private slots:
    void requestBeforeApplicationObjectHolds();
    void requestBeforeLoopHolds();
    void clearedRequestDoesNotEndLoop();
    void requestInsideLoopEndsIt();
    void requestFromAnotherThreadEndsLoop();
    void cleanup() { clearTerminationRequest(); }
};

void TestApplication::requestBeforeApplicationObjectHolds() {
    QVERIFY(terminationRequested());
    QCOMPARE(runLoop(), 0);
}

void TestApplication::requestBeforeLoopHolds() {
    terminateApplication();
    QVERIFY(terminationRequested());
    QCOMPARE(runLoop(), 0);
    QVERIFY(terminationRequested()); // the request stays until cleared
}

void TestApplication::clearedRequestDoesNotEndLoop() {
    terminateApplication();
    clearTerminationRequest();
    QVERIFY(!terminationRequested());
    // Queued after the request's own exit: it ends the loop only if that exit did nothing.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(7); }, Qt::QueuedConnection);
    QCOMPARE(runLoop(), 7);
}

void TestApplication::requestInsideLoopEndsIt() {
    bool ranInLoop = false;
    QTimer::singleShot(50, [&] {
        ranInLoop = true;
        terminateApplication();
    });
    QCOMPARE(runLoop(), 0);
    QVERIFY(ranInLoop);
}

void TestApplication::requestFromAnotherThreadEndsLoop() {
    std::unique_ptr<QThread> worker(QThread::create([] {
        QThread::msleep(50);
        terminateApplication();
    }));
    worker->start();
    QCOMPARE(runLoop(), 0);
    QVERIFY(worker->wait(5000));
}

int main(int argc, char** argv) {
    terminateApplication(); // before any application object exists
    QCoreApplication app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
