/*
 * Checks the order and timing rules of NotificationCenter: post() runs the observers of one name
 * in the order they were added, on the calling thread, and returns when they are done.
 * addObserver() gives a token that removeObserver() takes, and both may be called from inside a
 * running observer. Apart from the first test, each one uses a center of its own, so no observers
 * are shared.
 */
#include "platform/NotificationCenter.h"

#include <QStringList>
#include <QTest>
#include <thread>

using namespace lindrel::platform;

class TestNotificationCenter : public QObject {
    Q_OBJECT
private slots:
    void defaultCenterIsOne();
    void observersRunInOrderForTheirName();
    void removedObserverIsNotCalled();
    void observerRemovedDuringPostIsSkipped();
    void observerAddedDuringPostWaitsForNextPost();
    void observerMayRemoveItself();
    void postRunsOnThePostersThread();
};

void TestNotificationCenter::defaultCenterIsOne() {
    // Compares addresses, not contents: both calls must give the same object, or posters and
    // observers would miss each other.
    QCOMPARE(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

void TestNotificationCenter::observersRunInOrderForTheirName() {
    NotificationCenter center;
    QStringList calls;
    center.addObserver("com.corvane.PerformDragOperationNotification", [&] { calls << "drag 1"; });
    center.addObserver("com.corvane.TermsNotAcceptedNotification", [&] { calls << "terms"; });
    center.addObserver("com.corvane.PerformDragOperationNotification", [&] { calls << "drag 2"; });

    center.post("com.corvane.PerformDragOperationNotification");
    QCOMPARE(calls, QStringList({"drag 1", "drag 2"}));
    calls.clear();
    center.post("com.corvane.TermsNotAcceptedNotification");
    QCOMPARE(calls, QStringList({"terms"}));
    calls.clear();
    // A name without observers is no error; the post simply does nothing.
    center.post("nobody listens");
    QVERIFY(calls.isEmpty());
}

void TestNotificationCenter::removedObserverIsNotCalled() {
    NotificationCenter center;
    int first = 0;
    int second = 0;
    const auto token = center.addObserver("n", [&] { ++first; });
    center.addObserver("n", [&] { ++second; });
    center.removeObserver(token);
    center.removeObserver(token); // twice is harmless
    center.removeObserver(12345); // so is an unknown token
    center.post("n");
    QCOMPARE(first, 0);
    QCOMPARE(second, 1);
}

void TestNotificationCenter::observerRemovedDuringPostIsSkipped() {
    NotificationCenter center;
    QStringList calls;
    // Declared ahead and captured by reference, because the first observer needs a token that
    // exists only after the second one is added. By the time of the post it holds the real value.
    NotificationCenter::Token later = 0;
    center.addObserver("n", [&] {
        calls << "first";
        center.removeObserver(later);
    });
    later = center.addObserver("n", [&] { calls << "later"; });
    center.post("n");
    QCOMPARE(calls, QStringList({"first"}));
}

void TestNotificationCenter::observerAddedDuringPostWaitsForNextPost() {
    NotificationCenter center;
    QStringList calls;
    bool added = false;
    center.addObserver("n", [&] {
        calls << "adder";
        // Without this guard each post would add another observer.
        if (!added) {
            added = true;
            center.addObserver("n", [&] { calls << "added"; });
        }
    });
    center.post("n");
    QCOMPARE(calls, QStringList({"adder"}));
    center.post("n");
    // The first post gave one adder; the second adds another adder and then the observer that
    // joined meanwhile.
    QCOMPARE(calls, QStringList({"adder", "adder", "added"}));
}

void TestNotificationCenter::observerMayRemoveItself() {
    NotificationCenter center;
    int calls = 0;
    // Captured by reference, since the token is assigned only after the lambda has been made.
    NotificationCenter::Token self = 0;
    self = center.addObserver("n", [&] {
        ++calls;
        center.removeObserver(self);
    });
    center.post("n");
    center.post("n");
    QCOMPARE(calls, 1);
}

void TestNotificationCenter::postRunsOnThePostersThread() {
    NotificationCenter center;
    std::thread::id ranOn;
    center.addObserver("n", [&] { ranOn = std::this_thread::get_id(); });
    // A plain thread and join(): the sanitizers see that hand-over, unlike QThread::wait().
    std::thread poster([&] { center.post("n"); });
    // Asked before join(), because a joined thread no longer has an id to compare.
    const std::thread::id posterId = poster.get_id();
    poster.join();
    QCOMPARE(ranOn, posterId);
}

QTEST_GUILESS_MAIN(TestNotificationCenter)
#include "tst_notificationcenter.moc"
