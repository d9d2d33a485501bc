#include "platform/Thread.h"

#include <QTest>

#include <atomic>
#include <sched.h>
#include <thread>
#include <vector>

using namespace lindrel::platform;

class TestThread : public QObject {
    Q_OBJECT
private slots:
    void startsAwayFromItsCreatorThenMayGoAnywhere();
    void runsOnTheOnlyProcessorThereIs();
    void severalMayWaitForIt();
    void withoutWorkNothingStarts();
};

namespace {

// The processors the calling thread may run on.
std::vector<int> allowedProcessors() {
    cpu_set_t set;
    std::vector<int> processors;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                processors.push_back(cpu);
    return processors;
}

void allowOnly(const std::vector<int>& processors) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : processors)
        CPU_SET(cpu, &set);
    QCOMPARE(sched_setaffinity(0, sizeof set, &set), 0);
}

struct Seen {
    int firstProcessor = -1;
    std::vector<int> allowed;
};

// Runs a thread that notes where it began and where it may run.
Seen startAndWatch() {
    Seen seen;
    Thread thread([&seen] {
        seen.firstProcessor = sched_getcpu();
        seen.allowed = allowedProcessors();
    });
    if (!thread.started())
        qFatal("no thread could be started");
    thread.join();
    return seen;
}

} // namespace

void TestThread::startsAwayFromItsCreatorThenMayGoAnywhere() {
    const std::vector<int> all = allowedProcessors();
    if (all.size() < 2)
        QSKIP("one processor only");
    const std::vector<int> two{all[0], all[1]};
    std::thread creator([&two] {
        allowOnly(two);
        int tries = 0;
        for (; tries < 50; ++tries) {
            const int before = sched_getcpu();
            const Seen seen = startAndWatch();
            if (sched_getcpu() != before)
                continue; // the creator moved meanwhile: which processor was its own is unclear
            QCOMPARE_NE(seen.firstProcessor, before);
            QCOMPARE(seen.allowed, two);
            break;
        }
        QVERIFY2(tries < 50, "the creating thread never stayed on one processor");
    });
    creator.join();
}

void TestThread::runsOnTheOnlyProcessorThereIs() {
    const std::vector<int> one{allowedProcessors().front()};
    std::thread creator([&one] {
        allowOnly(one);
        QCOMPARE(Thread::processors(), 1);
        const Seen seen = startAndWatch();
        QCOMPARE(seen.firstProcessor, one.front());
        QCOMPARE(seen.allowed, one);
    });
    creator.join();
}

// One thread waits for another while the main thread waits for both, as start-up's preloads do.
void TestThread::severalMayWaitForIt() {
    std::atomic<int> runs = 0;
    Thread first([&runs] { ++runs; });
    Thread second([&first, &runs] {
        first.join();
        ++runs;
    });
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&first] { first.join(); });
    for (std::thread& waiter : waiters)
        waiter.join();
    first.join();
    second.join();
    second.join();
    QCOMPARE(runs.load(), 2);
}

// A preload left out for want of processors has nothing to wait for.
void TestThread::withoutWorkNothingStarts() {
    Thread none{std::function<void()>()};
    QVERIFY(!none.started());
    none.join();
    none.join();
}

QTEST_GUILESS_MAIN(TestThread)
#include "tst_thread.moc"
