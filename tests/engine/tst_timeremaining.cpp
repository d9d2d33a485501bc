#include "engine/TimeRemaining.h"

#include <QList>
#include <QTest>
#include <chrono>

using namespace lindrel::engine;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

// What a check demands: exactly one estimate, or a shown estimate within a ratio of the time that
// really remained.
struct Bound {
    bool exact = true;
    TimeRemaining estimate;
    double low = 0.0;
    double high = 0.0;
};

Bound exactly(TimeRemaining estimate) {
    return {true, estimate, 0.0, 0.0};
}
Bound hidden() {
    return exactly(TimeRemaining::hidden());
}
Bound lessThanAMinute() {
    return exactly(TimeRemaining::lessThanAMinute());
}
Bound minutes(int count) {
    return exactly(TimeRemaining::inMinutes(count));
}
// Shown, and the minutes read as shown lie within [low, high] times the true remaining time; "less
// than a minute" passes when low times the true remaining time is below a minute.
Bound within(double low, double high) {
    return {false, {}, low, high};
}

struct Event {
    enum class Kind { Progress, Silence } kind = Kind::Progress;
    milliseconds at{};
    int value = 0;
};

struct Check {
    milliseconds at{};
    Bound bound;
};

// A run as the estimator sees it. Events are applied in the order given; each check is made once
// every event before its time has been applied, so checks see the events at their own time.
struct Series {
    QList<Event> events;
    QList<Check> checks;
    milliseconds end{}; // when the bar really became full

    Series& line(int value, milliseconds at) {
        events.append({Event::Kind::Progress, at, value});
        return *this;
    }
    // A line every step from start to stop, both included, the value rising evenly and truncated
    // as the output rules truncate it.
    Series& ramp(int from, int to, milliseconds start, milliseconds stop, milliseconds step) {
        for (milliseconds at = start; at <= stop; at += step)
            line(from + int(int64_t(to - from) * (at - start).count() / (stop - start).count()), at);
        return *this;
    }
    Series& silence(milliseconds at) {
        events.append({Event::Kind::Silence, at, 0});
        return *this;
    }
    Series& check(milliseconds at, Bound bound) {
        checks.append({at, bound});
        return *this;
    }
    Series& fullAt(milliseconds at) {
        end = at;
        return *this;
    }
};

QString describe(const TimeRemaining& estimate) {
    switch (estimate.kind) {
    case TimeRemaining::Kind::Hidden:
        return QStringLiteral("hidden");
    case TimeRemaining::Kind::LessThanAMinute:
        return QStringLiteral("less than a minute");
    case TimeRemaining::Kind::Minutes:
        return QStringLiteral("%1 minutes").arg(estimate.minutes);
    }
    return QStringLiteral("kind %1").arg(int(estimate.kind));
}

// Empty when the estimate keeps the bound, else why not.
QString violation(const TimeRemaining& got, const Bound& bound, milliseconds remaining) {
    if (bound.exact)
        return got == bound.estimate ? QString() : QStringLiteral("wanted %1").arg(describe(bound.estimate));
    const double seconds = std::chrono::duration<double>(remaining).count();
    const QString range = QStringLiteral("wanted %1 s to %2 s (true %3 s)")
                              .arg(bound.low * seconds)
                              .arg(bound.high * seconds)
                              .arg(seconds);
    switch (got.kind) {
    case TimeRemaining::Kind::Hidden:
        return range;
    case TimeRemaining::Kind::LessThanAMinute:
        return bound.low * seconds < 60.0 ? QString() : range;
    case TimeRemaining::Kind::Minutes: {
        const double shown = got.minutes * 60.0;
        return got.minutes > 0 && shown >= bound.low * seconds && shown <= bound.high * seconds ? QString()
                                                                                                : range;
    }
    }
    return range;
}

} // namespace

Q_DECLARE_METATYPE(Series)

class TestTimeRemaining : public QObject {
    Q_OBJECT

private slots:
    void series_data();
    void series();
};

void TestTimeRemaining::series_data() {
    QTest::addColumn<Series>("run");

    // Ten minutes from 10 to 100, a line every 2 s: the average pace is the true pace.
    QTest::newRow("even pace") << Series()
                                      .ramp(10, 100, 0s, 600s, 2s)
                                      .fullAt(600s)
                                      .check(60s, hidden()) // 19: not yet 10 above the first value
                                      .check(150s, within(0.8, 1.25))
                                      .check(300s, within(0.8, 1.25))
                                      .check(450s, within(0.8, 1.25))
                                      .check(570s, lessThanAMinute())
                                      .check(600s, hidden());

    // The first fifth of the bar takes half the time: the average pace overestimates the rest.
    QTest::newRow("slow start") << Series()
                                       .ramp(10, 30, 0s, 300s, 2s)
                                       .ramp(30, 100, 302s, 600s, 2s)
                                       .fullAt(600s)
                                       .check(150s, within(1.0, 3.0))
                                       .check(360s, within(1.0, 3.0))
                                       .check(480s, within(1.0, 3.0))
                                       .check(540s, within(1.0, 3.0))
                                       .check(600s, hidden());

    // The last tenth at half the pace: the average pace underestimates it.
    QTest::newRow("slow end") << Series()
                                     .ramp(10, 90, 0s, 480s, 2s)
                                     .ramp(90, 100, 482s, 600s, 2s)
                                     .fullAt(600s)
                                     .check(240s, within(0.6, 1.0))
                                     .check(480s, within(0.4, 1.0))
                                     .check(540s, within(0.0, 1.0))
                                     .check(600s, hidden());

    // Three silent minutes halfway; the pace is the same before and after. A line read before the
    // silence began, handed over after it, does not end it.
    QTest::newRow("a silence") << Series()
                                      .ramp(10, 55, 0s, 300s, 2s)
                                      .silence(310s)
                                      .line(55, 300s)
                                      .ramp(55, 100, 480s, 780s, 2s)
                                      .fullAt(780s)
                                      .check(300s, minutes(5))
                                      .check(320s, hidden())
                                      .check(479s, hidden())
                                      // Above 4/3 of the 5 shown before: the cap restarted.
                                      .check(480s, minutes(8))
                                      .check(630s, within(1.0, 2.0))
                                      .check(780s, hidden());

    QTest::newRow("jump to full") << Series()
                                         .ramp(10, 40, 0s, 120s, 2s)
                                         .line(100, 121s)
                                         .check(120s, minutes(4))
                                         .check(121s, hidden())
                                         .check(600s, hidden());
    QTest::newRow("past 100, then lower") << Series()
                                                 .line(10, 0s)
                                                 .line(50, 10s)
                                                 .line(104, 20s)
                                                 .line(90, 30s)
                                                 .check(15s, lessThanAMinute())
                                                 .check(20s, hidden())
                                                 .check(40s, hidden());
    QTest::newRow("full from the start") << Series().line(100, 0s).line(100, 30s).check(30s, hidden());
    QTest::newRow("no value yet") << Series().check(60s, hidden());

    // Trust is measured from the first value, which need be neither 10 nor at the run's start.
    QTest::newRow("rise of 9, then 10") << Series()
                                               .line(30, 30s)
                                               .ramp(39, 39, 31s, 89s, 2s)
                                               .line(40, 90s)
                                               .check(89s, hidden())
                                               .check(90s, minutes(6)); // 60 s for 10 of 70
    QTest::newRow("4.9 s, then 5 s after the first value")
        << Series().line(10, 2s).line(50, 3s).check(6900ms, hidden()).check(7s, lessThanAMinute());

    // A stall with lines still coming raises the raw estimate; the cap holds it at 4/3 of the lowest
    // shown (6 minutes), not of the last shown. Once "less than a minute" has been shown, it stays.
    QTest::newRow("cap at 4/3 of the lowest shown") << Series()
                                                           .line(10, 0s)
                                                           .ramp(55, 55, 360s, 660s, 5s)
                                                           .line(95, 720s)
                                                           .ramp(95, 95, 725s, 1200s, 5s)
                                                           .check(360s, minutes(6))
                                                           .check(600s, minutes(8)) // 10 raw
                                                           .check(660s, minutes(8)) // 11 raw
                                                           .check(720s, lessThanAMinute())
                                                           .check(1200s, lessThanAMinute()); // 71 s raw

    // Halfway along the bar the raw estimate is the time since the first value.
    const auto halfway = [](milliseconds at, Bound bound) {
        return Series().line(10, 0s).line(55, 1s).check(at, bound);
    };
    QTest::newRow("59.999 s") << halfway(59999ms, lessThanAMinute());
    QTest::newRow("60 s") << halfway(60s, minutes(1));
    QTest::newRow("89.999 s") << halfway(89999ms, minutes(1));
    QTest::newRow("90 s") << halfway(90s, minutes(2));
    QTest::newRow("150 s") << halfway(150s, minutes(3));
    QTest::newRow("two hours stay minutes") << halfway(2h, minutes(120));
    QTest::newRow("a lower value leaves the bar")
        << Series().line(10, 0s).line(55, 1s).line(40, 2s).check(60s, minutes(1));
}

void TestTimeRemaining::series() {
    QFETCH(Series, run);

    TimeRemainingEstimator estimator;
    qsizetype nextCheck = 0;
    const auto checkUntil = [&](milliseconds before) {
        for (; nextCheck < run.checks.size() && run.checks[nextCheck].at < before; ++nextCheck) {
            const Check& check = run.checks[nextCheck];
            if (nextCheck > 0)
                QVERIFY2(run.checks[nextCheck - 1].at <= check.at, "checks out of time order");
            const TimeRemaining got = estimator.estimate(check.at);
            const QString why = violation(got, check.bound, run.end - check.at);
            QVERIFY2(
                why.isEmpty(),
                qPrintable(
                    QStringLiteral("at %1 ms: got %2; %3").arg(check.at.count()).arg(describe(got), why)));
        }
    };
    for (const Event& event : run.events) {
        checkUntil(event.at);
        if (QTest::currentTestFailed())
            return;
        if (event.kind == Event::Kind::Progress)
            estimator.progress(event.value, event.at);
        else
            estimator.silence(event.at);
    }
    checkUntil(milliseconds::max());
    if (!QTest::currentTestFailed())
        QCOMPARE(nextCheck, run.checks.size());
}

QTEST_GUILESS_MAIN(TestTimeRemaining)
#include "tst_timeremaining.moc"
