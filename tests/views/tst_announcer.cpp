// What a running installation says to a screen reader, and when: the rules of RunAnnouncer on a
// clock of the test's own.
#include "Announcer.h"

#include <QTest>

using lindrel::widgets::RunAnnouncer;
using namespace std::chrono_literals;

class TestAnnouncer : public QObject {
    Q_OBJECT

    QStringList said_;
    RunAnnouncer::Clock::time_point now_ = RunAnnouncer::Clock::time_point() + 1h;

    std::unique_ptr<RunAnnouncer> announcer() {
        said_.clear();
        auto announcer = std::make_unique<RunAnnouncer>(
            nullptr, [this](const QString& text) { said_ << text; }, RunAnnouncer::Say{}, 50ms,
            [this] { return now_; });
        announcer->start();
        return announcer;
    }

private slots:
    // A burst of phases is heard as its newest one, once it has settled; the same phase again is
    // not heard again.
    void phasesSettleFirst() {
        auto a = announcer();
        a->phase(QStringLiteral("Preparing"));
        a->phase(QStringLiteral("Configuring"));
        a->phase(QStringLiteral("Writing files"));
        QVERIFY(said_.isEmpty());
        QTRY_COMPARE(said_, QStringList{QStringLiteral("Writing files")});
        a->phase(QStringLiteral("Writing files"));
        QTest::qWait(150);
        QCOMPARE(said_, QStringList{QStringLiteral("Writing files")});
        a->phase(QStringLiteral("Running package scripts"));
        QTRY_COMPARE(said_.size(), 2);
        QCOMPARE(said_.last(), QStringLiteral("Running package scripts"));
    }

    // The result cuts every phase still waiting, and nothing is said after it until the next run.
    void nothingAfterTheResult() {
        auto a = announcer();
        a->phase(QStringLiteral("Finishing"));
        a->finish();
        a->signOfLife(QStringLiteral("Still working"));
        a->timeRemaining(QStringLiteral("Less than a minute remaining"));
        QTest::qWait(150);
        QVERIFY2(said_.isEmpty(), qPrintable(said_.join(u'|')));
        a->start();
        a->phase(QStringLiteral("Preparing"));
        QTRY_COMPARE(said_, QStringList{QStringLiteral("Preparing")});
    }

    // A sign of life is heard when it begins and at most once a minute while it lasts; a new
    // silence begins anew.
    void signOfLifeOncePerMinute() {
        auto a = announcer();
        a->signOfLife(QStringLiteral("10 seconds"));
        now_ += 10s;
        a->signOfLife(QStringLiteral("20 seconds"));
        now_ += 49s;
        a->signOfLife(QStringLiteral("70 seconds"));
        QCOMPARE(said_, QStringList{QStringLiteral("10 seconds")});
        now_ += 1s;
        a->signOfLife(QStringLiteral("80 seconds"));
        QCOMPARE(said_, (QStringList{QStringLiteral("10 seconds"), QStringLiteral("80 seconds")}));
        a->signOfLifeEnded();
        now_ += 1s;
        a->signOfLife(QStringLiteral("10 seconds"));
        QCOMPARE(said_.size(), 3);
    }

    // The time remaining is heard when it first appears, not on each change, until the next run.
    void timeRemainingOnce() {
        auto a = announcer();
        a->timeRemaining(QString()); // hidden: nothing to say
        a->timeRemaining(QStringLiteral("About 3 minutes remaining"));
        a->timeRemaining(QStringLiteral("About 2 minutes remaining"));
        QCOMPARE(said_, QStringList{QStringLiteral("About 3 minutes remaining")});
        a->start();
        a->timeRemaining(QStringLiteral("About a minute remaining"));
        QCOMPARE(said_.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestAnnouncer)
#include "tst_announcer.moc"
