#include "platform/Application.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace lindrel::platform;

namespace {

constexpr int kFailSafeExitCode = 99;

// Runs the event loop with a fail-safe that ends it with kFailSafeExitCode after the given time;
// returns the loop's exit code.
int runLoop(int failSafeMs = 5000) {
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
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(runLoop(), 0);
    QVERIFY(timer.elapsed() < 4000);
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
    QCOMPARE(runLoop(300), kFailSafeExitCode);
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
