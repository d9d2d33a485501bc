// The installation run under a flood of output: a tool that writes 10,000 lines a second for 10 s.
// Two runs, each measuring the time from a line's write to the bar showing it (p50, p99, worst) and
// the longest time the main thread's event loop did not come round (a 1 ms timer's longest gap).
// Aim: p99 within 16 ms, no stall over 50 ms.
//  - value: every progress line carries a value of its own (the bar's range is widened to hold
//    them), and the time runs to the bar taking that value or a later one;
//  - painted: the values climb from 10 to 100 as in a real installation, on the bar as it is, and
//    the time runs from the line that first carried a value to the bar's first paint at it.
// The console lines the run writes go to /dev/null while it lasts.

#include "Box.h"
#include "CVGlobalConstants.h"
#include "CVViewController.h"
#include "MainInterface.h"
#include "platform/Host.h"
#include "platform/HostPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"

#include "SummaryReporter.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QMainWindow>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace lindrel;

namespace {

constexpr int Rate = 10'000;
constexpr int Seconds = 10;

int64_t monotonicNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A simulated host in a temporary folder with the build's bundle and the writer as its installer.
class BenchHost {
public:
    explicit BenchHost(const char* mode) {
        const QString root = dir_.path();
        for (const char* folder : {"Volumes/Lindrel", "var/tmp", "var/log", "usr/sbin", "Users/user", "bench",
                                   "Applications/Ostrel/Tessarin 5/Tessarin.app"})
            QDir(root).mkpath(QString::fromLatin1(folder));
        QFile::link(QStringLiteral(LINDREL_BUILD_BUNDLE_DIR),
                    root + QStringLiteral("/Volumes/Lindrel/Lindrel.app"));
        QFile::copy(QStringLiteral(LINDREL_BENCH_WRITER), root + QString::fromLatin1(paths::InstallerTool));
        write(QStringLiteral("/Volumes/Lindrel/Setup.pkg"), "xar!");
        write(QString::fromLatin1(paths::SystemInstallLog), "an earlier installation\n");
        write(QStringLiteral("/bench/rate"), QByteArray::number(Rate));
        write(QStringLiteral("/bench/seconds"), QByteArray::number(Seconds));
        write(QStringLiteral("/bench/mode"), mode);
        QDir(root).mkpath(QStringLiteral("System/Library/CoreServices"));
        platform::writePropertyListFile(
            root + QString::fromLatin1(paths::SystemVersionFile),
            QVariantMap{{QStringLiteral("ProductVersion"), QStringLiteral("13.6.1")}},
            platform::PlistFormat::Xml);
        config_.root = root;
        config_.homeDir = root + QStringLiteral("/Users/user");
        config_.bundlePath = root + QStringLiteral("/Volumes/Lindrel/Lindrel.app");
        config_.simulated = true;
        config_.cpuType = 7;
        config_.freeBytes = 500'000'000'000ULL;
    }

    void activate() const { platform::Host::configure(config_); }
    QString path(const QString& absolute) const { return dir_.path() + absolute; }

private:
    void write(const QString& absolute, const QByteArray& bytes) {
        QFile file(path(absolute));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::fprintf(stderr, "cannot write %s\n", qPrintable(absolute));
    }

    QTemporaryDir dir_;
    platform::HostConfig config_;
};

struct Shown {
    int64_t at;
    int value;
};

// Notes each paint of the bar: when, and at which value.
class PaintWatch : public QObject {
public:
    std::vector<Shown>* shown = nullptr;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            shown->push_back({monotonicNow(), static_cast<QProgressBar*>(watched)->value()});
        return false;
    }
};

enum class Measure { Value, Painted };

struct Figures {
    double p50Ms = -1, p99Ms = -1, worstMs = -1, stallMs = -1;
    double lines = 0, unshown = 0;
};

double percentile(std::vector<int64_t>& values, double fraction) {
    if (values.empty())
        return -1;
    const size_t at = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    std::nth_element(values.begin(), values.begin() + ptrdiff_t(at), values.end());
    return double(values[at]) / 1e6;
}

Figures runOnce(Measure measure) {
    Figures figures;
    BenchHost host(measure == Measure::Value ? "distinct" : "spread");
    host.activate();
    installationInProgress = false;
    auto ui = std::make_unique<MainInterface>();
    ui->mainWindow()->show();
    QCoreApplication::processEvents();
    CVViewController* c = ui->controller();
    std::vector<Shown> shown;
    shown.reserve(200'000);
    PaintWatch watch;
    watch.shown = &shown;
    QMetaObject::Connection valueWatch;
    if (measure == Measure::Value) {
        c->installProgressIndicator->setMaximum(std::numeric_limits<int>::max());
        valueWatch =
            QObject::connect(c->installProgressIndicator, &QProgressBar::valueChanged, [&shown](int value) {
                shown.push_back({monotonicNow(), value});
            });
    } else {
        c->installProgressIndicator->installEventFilter(&watch);
    }

    // The event loop's pulse: the longest gap between two turns of a 1 ms timer.
    int64_t lastTick = 0;
    int64_t longestGap = 0;
    QTimer pulse;
    pulse.setTimerType(Qt::PreciseTimer);
    pulse.setInterval(1);
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        const int64_t now = monotonicNow();
        if (lastTick != 0)
            longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });

    QEventLoop loop;
    QTimer done;
    done.setInterval(5);
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (lindrel::widgets::superviewBox(c->installationResultView) == c->installationBox)
            loop.quit();
    });

    const int savedError = ::dup(STDERR_FILENO);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(devNull, STDERR_FILENO);
    pulse.start();
    done.start();
    platform::NotificationCenter::defaultCenter().post(PerformDragOperationNotification);
    QTimer::singleShot((Seconds + 30) * 1000, &loop, &QEventLoop::quit); // should the run never end
    loop.exec();
    pulse.stop();
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedError);
    ::close(devNull);
    c->installProgressIndicator->removeEventFilter(&watch);
    QObject::disconnect(valueWatch);

    struct Written {
        int64_t value;
        int64_t at;
    };
    QFile timesFile(host.path(QStringLiteral("/bench/times")));
    if (!timesFile.open(QIODevice::ReadOnly))
        return figures;
    const QByteArray bytes = timesFile.readAll();
    std::vector<Written> written(size_t(bytes.size()) / sizeof(Written));
    std::memcpy(written.data(), bytes.constData(), written.size() * sizeof(Written));

    // Both lists are in time order, and the values in them only grow.
    std::vector<int64_t> latencies;
    latencies.reserve(written.size());
    if (measure == Measure::Value) {
        // Each line: to the bar's first value at or past the line's.
        size_t next = 0;
        for (const Written& line : written) {
            ++figures.lines;
            while (next < shown.size() && (shown[next].value < line.value || shown[next].at < line.at))
                ++next;
            if (next == shown.size())
                ++figures.unshown;
            else
                latencies.push_back(shown[next].at - line.at);
        }
    } else {
        // Each paint at a new value: from the line that first carried it. A QProgressBar leaves out
        // repaints for steps narrower than its chunk, so not every value is painted.
        size_t line = 0;
        int lastPainted = -1;
        for (const Shown& paint : shown) {
            if (paint.value <= lastPainted || paint.value <= 10)
                continue;
            lastPainted = paint.value;
            while (line < written.size() && written[line].value < paint.value)
                ++line;
            if (line == written.size())
                break;
            ++figures.lines;
            latencies.push_back(paint.at - written[line].at);
        }
    }
    figures.p50Ms = percentile(latencies, 0.50);
    figures.p99Ms = percentile(latencies, 0.99);
    figures.worstMs =
        latencies.empty() ? -1 : double(*std::max_element(latencies.begin(), latencies.end())) / 1e6;
    figures.stallMs = double(longestGap) / 1e6;
    return figures;
}

void installRun(benchmark::State& state, Measure measure) {
    Figures last;
    for (auto _ : state) {
        const int64_t start = monotonicNow();
        last = runOnce(measure);
        state.SetIterationTime(double(monotonicNow() - start) / 1e9);
        if (last.lines == 0) {
            state.SkipWithError("the writer left no times");
            return;
        }
    }
    state.counters["p50_ms"] = last.p50Ms;
    state.counters["p99_ms"] = last.p99Ms;
    state.counters["worst_ms"] = last.worstMs;
    state.counters["stall_ms"] = last.stallMs;
    state.counters["lines"] = last.lines;
    state.counters["unshown"] = last.unshown;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RegisterBenchmark("install_run/value", installRun, Measure::Value)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("install_run/painted", installRun, Measure::Painted)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (const auto& [name, result] : reporter.results) {
        const auto& c = result.counters;
        auto get = [&c](const char* key) {
            return c.count(key) ? c.at(key) : -1.0;
        };
        std::printf("\n%s (10,000 lines/s for %d s): %.0f measured\n", name.c_str(), Seconds, get("lines"));
        std::printf(
            "  write to bar: p50 %.2f ms, p99 %.2f ms (aim <= 16), worst %.2f ms; never shown: %.0f\n",
            get("p50_ms"), get("p99_ms"), get("worst_ms"), get("unshown"));
        std::printf("  longest main-thread stall: %.2f ms (aim <= 50)\n", get("stall_ms"));
    }
    return 0;
}
