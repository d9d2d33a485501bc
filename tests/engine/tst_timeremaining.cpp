// The time remaining as the progress panel shows it: the tool's lines go through the output rules,
// each line's value and phase reach the estimator, and the panel asks for an estimate after every
// line and on a 1 s tick. Whatever it shows must be near the time that really remained.
#include "InstallerFixtures.h"
#include "engine/InstallerOutput.h"
#include "engine/TimeRemaining.h"

#include <QList>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

using namespace lindrel::engine;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

double secondsOf(milliseconds span) {
    return std::chrono::duration<double>(span).count();
}

// The scripts phase as the panel shows it, with a lookup that gives the key itself.
const QString RunScriptsText = QStringLiteral("PHASE_RunScripts");

// A run of the tool, line by line, with when it really ended.
struct Run {
    struct Line {
        milliseconds at;
        QString text;
    };
    // A change of pace no estimator can foresee: until 30 s after it, what is shown is held to what
    // the pace before it predicted (the bar full at steadyEnd), not to the truth.
    struct Change {
        milliseconds at;
        milliseconds steadyEnd;
    };
    QList<Line> lines;
    QList<Change> changes;
    milliseconds end{};
    bool showsInSecondHalf = false; // must show an estimate for most of the run's second half
    int32_t osMajor = 13;
    int32_t osMinor = 0;

    Run& line(milliseconds at, const QString& text) {
        lines.append({at, text});
        return *this;
    }
    Run& percent(milliseconds at, double value) {
        return line(at, QStringLiteral("installer:%") + QString::number(value, 'f', 6));
    }
    // Progress lines every step from start to stop, both included, the value rising evenly.
    Run& even(double from, double to, milliseconds start, milliseconds stop, milliseconds step) {
        for (milliseconds at = start; at <= stop; at += step)
            percent(at, from + (to - from) * secondsOf(at - start) / secondsOf(stop - start));
        return *this;
    }
    // Lines that move nothing, every step from start to stop.
    Run& chatter(const QString& text, milliseconds start, milliseconds stop, milliseconds step) {
        for (milliseconds at = start; at <= stop; at += step)
            line(at, text);
        return *this;
    }
    Run& change(milliseconds at, milliseconds steadyEnd) {
        changes.append({at, steadyEnd});
        return *this;
    }
    Run& endsAt(milliseconds at) {
        end = at;
        return *this;
    }
    Run& mustShowInSecondHalf() {
        showsInSecondHalf = true;
        return *this;
    }
};

// A recorded output, its lines spread evenly over the given time as the simulated tool spreads a
// transcript; the run ends with its last line.
Run replayed(const lindrel::test::InstallerFixture& fixture, milliseconds over) {
    Run run;
    run.osMajor = fixture.osMajor;
    run.osMinor = fixture.osMinor;
    QList<QByteArray> lines = lindrel::test::readFixture(fixture.file).split('\n');
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (qsizetype i = 0; i < lines.size(); ++i)
        run.line(over * i / std::max<qsizetype>(1, lines.size() - 1), prepareLine(lines[i]));
    return run.endsAt(over);
}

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

int rank(const TimeRemaining& estimate) {
    return estimate.kind == TimeRemaining::Kind::Minutes ? estimate.minutes : 0;
}

// Empty when a shown estimate is near enough to what remains (in seconds), else why not: within a
// quarter or half a minute; "less than a minute" with at most 90 s left.
QString offBy(const TimeRemaining& shown, double remaining) {
    bool near = true;
    if (shown.kind == TimeRemaining::Kind::LessThanAMinute)
        near = remaining <= 90.0;
    else if (shown.kind == TimeRemaining::Kind::Minutes)
        near = std::abs(shown.minutes * 60.0 - remaining) <= std::max(0.25 * remaining, 30.0);
    return near ? QString() : QStringLiteral("%1 s remained").arg(remaining);
}

} // namespace

Q_DECLARE_METATYPE(Run)

class TestTimeRemaining : public QObject {
    Q_OBJECT

private slots:
    void runs_data();
    void runs();
    void scriptsPhase_data();
    void scriptsPhase();
};

void TestTimeRemaining::runs_data() {
    QTest::addColumn<Run>("run");

    // The tool's first number is above 0.08, as in direct mode: a first 0 would choose scaled mode,
    // where the next number fills the bar (the runner checks that it does not).
    // 0 to 100 % in ten minutes, the first line at 2 %: the bar holds 10 until the tool passes it.
    QTest::newRow("even pace from 2 %")
        << Run().even(2, 100, 12s, 600s, 2s).endsAt(600s).mustShowInSecondHalf();
    QTest::newRow("even pace, a line every 10 s")
        << Run().even(1, 100, 6s, 600s, 6s).endsAt(600s).mustShowInSecondHalf();

    // The bar races to 80 % in a minute and then stands for five minutes: whatever the fast part
    // promised, nothing may stay up during the stall, whether or not lines keep coming.
    const auto fastThenStalled = [] {
        return Run().even(1, 80, 0s, 60s, 500ms).change(60s, 75s).even(80, 100, 360s, 370s, 1s).endsAt(370s);
    };
    QTest::newRow("fast to 80 %, then stalled, silent") << fastThenStalled();
    QTest::newRow("fast to 80 %, then stalled, with chatter")
        << fastThenStalled()
               .chatter(QStringLiteral("installer:STATUS:"), 61s, 359s, 5s)
               .chatter(QStringLiteral("installer:%80.000000"), 63s, 359s, 5s);
    QTest::newRow("fast to 80 %, then package scripts with chatter")
        << fastThenStalled()
               .line(61s, QStringLiteral("installer:PHASE:Running package scripts…"))
               .chatter(QStringLiteral("installer:STATUS:Running package scripts…"), 62s, 358s, 4s)
               .line(359s, QStringLiteral("installer:PHASE:Finishing the Installation…"));
    // The same in thirty seconds, as the tool often does it: too short a stretch to trust at all.
    QTest::newRow("fast to 80 % in 30 s, then scripts")
        << Run()
               .even(1, 80, 0s, 30s, 250ms)
               .change(30s, 37500ms)
               .line(31s, QStringLiteral("installer:PHASE:Running package scripts…"))
               .chatter(QStringLiteral("installer:STATUS:Running package scripts…"), 35s, 330s, 5s)
               .even(80, 100, 331s, 340s, 1s)
               .endsAt(340s);
    // Scripts before the files: the bar does not move while they run.
    QTest::newRow("scripts first, then even")
        << Run()
               .line(0s, QStringLiteral("installer:PHASE:Running package scripts…"))
               .percent(1s, 1)
               .chatter(QStringLiteral("installer:STATUS:Running package scripts…"), 5s, 120s, 5s)
               .line(121s, QStringLiteral("installer:PHASE:Writing files…"))
               .even(1, 100, 122s, 422s, 2s)
               .endsAt(422s)
               .mustShowInSecondHalf();

    // A quarter in four minutes, then the rest in two.
    QTest::newRow("slow start, then fast")
        << Run().even(1, 25, 0s, 240s, 2s).even(25, 100, 242s, 360s, 2s).change(240s, 960s).endsAt(360s);
    // Three silent minutes at 60 %, the same pace before and after.
    QTest::newRow("a silence at 60 %") << Run()
                                              .even(1, 60, 0s, 360s, 2s)
                                              .change(360s, 600s)
                                              .even(60, 100, 540s, 780s, 2s)
                                              .change(540s, 780s)
                                              .endsAt(780s);
    // +5 % every 20 s, with a status line in between.
    Run bursts;
    for (int step = 1; step <= 18; ++step)
        bursts.percent(step * 20s, 10 + 5 * step);
    QTest::newRow("bursts of 5 % every 20 s")
        << bursts.chatter(QStringLiteral("installer:STATUS:Writing files…"), 5s, 355s, 10s)
               .endsAt(360s)
               .mustShowInSecondHalf();
    QTest::newRow("a tiny package") << Run().even(1, 100, 0s, 4s, 200ms).endsAt(4s);
    QTest::newRow("no progress lines")
        << Run().chatter(QStringLiteral("installer:STATUS:"), 0s, 60s, 5s).endsAt(60s);

    for (const lindrel::test::InstallerFixture& fixture : lindrel::test::installerFixtures()) {
        for (const milliseconds over : {120s, 600s})
            QTest::addRow("%s over %lld s", qPrintable(fixture.name), qlonglong(over.count() / 1000))
                << replayed(fixture, over);
    }
}

void TestTimeRemaining::runs() {
    QFETCH(Run, run);
    std::stable_sort(run.lines.begin(), run.lines.end(),
                     [](const Run::Line& a, const Run::Line& b) { return a.at < b.at; });

    std::atomic<bool> failed{false};
    InstallerOutputRules rules(failed, [](const QString& key) { return key; });
    rules.startRun(run.osMajor, run.osMinor);
    TimeRemainingEstimator estimator;
    QString phase; // as the panel shows it

    TimeRemaining previous;
    std::optional<milliseconds> hiddenAt; // when a shown estimate was last hidden
    int secondHalfTicks = 0;
    int secondHalfShown = 0;

    // What the panel shows at `at`, held to the bounds.
    const auto look = [&](milliseconds at, bool tick) {
        const TimeRemaining shown = estimator.estimate(at);
        const QString where = QStringLiteral("at %1 s: %2").arg(secondsOf(at)).arg(describe(shown));
        if (shown.isShown()) {
            // Until 30 s after a change of pace, the pace before it is all an estimator can know.
            milliseconds reference = run.end;
            for (const Run::Change& change : run.changes) {
                if (at < change.at + 30s) {
                    reference = change.steadyEnd;
                    break;
                }
            }
            const QString off = offBy(shown, secondsOf(reference - at));
            QVERIFY2(off.isEmpty(), qPrintable(where + QStringLiteral(", but ") + off));
            QVERIFY2(!previous.isShown() || rank(shown) <= rank(previous) + 1,
                     qPrintable(where + QStringLiteral(", after ") + describe(previous)));
            QVERIFY2(previous.isShown() || !hiddenAt || at - *hiddenAt >= 10s,
                     qPrintable(where + QStringLiteral(", hidden at %1 s").arg(secondsOf(*hiddenAt))));
        } else if (previous.isShown()) {
            hiddenAt = at;
        }
        if (tick && at >= run.end / 2 && at < run.end) {
            ++secondHalfTicks;
            secondHalfShown += shown.isShown() ? 1 : 0;
        }
        previous = shown;
    };

    milliseconds tick = 0s;
    for (const Run::Line& line : run.lines) {
        for (; tick < line.at; tick += 1s) {
            look(tick, true);
            if (QTest::currentTestFailed())
                return;
        }
        const ProgressRecord record = rules.apply(line.text);
        QVERIFY2(record.progressValue < TimeRemainingEstimator::FullValue || line.at >= run.end * 3 / 4,
                 qPrintable(QStringLiteral("the bar is full at %1 s").arg(secondsOf(line.at))));
        if (!record.progressString.isEmpty()) {
            phase = record.progressString;
            estimator.scriptsRunning(isPackageScriptsPhase(phase, RunScriptsText));
        }
        estimator.progress(record.progressValue, line.at);
        look(line.at, false);
        if (QTest::currentTestFailed())
            return;
    }
    for (; tick <= run.end + 60s; tick += 1s) {
        look(tick, true);
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY2(!previous.isShown(), "still shown after the end");
    if (run.showsInSecondHalf)
        QVERIFY2(
            secondHalfShown * 2 > secondHalfTicks,
            qPrintable(QStringLiteral("shown for %1 of %2 s").arg(secondHalfShown).arg(secondHalfTicks)));
}

void TestTimeRemaining::scriptsPhase_data() {
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("scripts");
    QTest::newRow("localized") << QStringLiteral("Paketskripte werden ausgeführt…") << true;
    QTest::newRow("the tool's own, translation off") << QStringLiteral("Running package scripts…") << true;
    QTest::newRow("another phase") << QStringLiteral("Dateien werden geschrieben…") << false;
    QTest::newRow("nothing shown") << QString() << false;
}

void TestTimeRemaining::scriptsPhase() {
    QFETCH(QString, shown);
    QFETCH(bool, scripts);
    QCOMPARE(isPackageScriptsPhase(shown, u"Paketskripte werden ausgeführt…"), scripts);
}

QTEST_GUILESS_MAIN(TestTimeRemaining)
#include "tst_timeremaining.moc"
