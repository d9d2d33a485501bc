// Start-up: from the start of the process to its first panel painted, and the peak resident memory
// at that moment, for the wizard on a ready simulated host (lindrel-sandbox run) against a bare Qt
// Widgets window with a label and a menu bar. Both are child processes started the same way, with
// the offscreen platform, and report the moment of their first paint themselves
// (LINDREL_REPORT_FIRST_PAINT=1). The repetitions of the two run interleaved; the summary gives
// the medians and the wizard's ratios to the bare window.

#include "SummaryReporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int Repetitions = 31;
constexpr int ChildTimeoutMs = 60'000;

QString hostDir;
QString runtimeDir;

long long monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

QProcessEnvironment childEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LINDREL_REPORT_FIRST_PAINT"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
    return environment;
}

struct Launch {
    double seconds = 0; // process start to first paint
    double peakMegabytes = 0;
    QString error;
};

// Starts the program, waits for its first-paint report and for its end.
Launch launch(const QString& program, const QStringList& arguments) {
    Launch result;
    QProcess child;
    child.setProgram(program);
    child.setArguments(arguments);
    child.setProcessEnvironment(childEnvironment());
    child.setProcessChannelMode(QProcess::SeparateChannels);
    const long long started = monotonicNanoseconds();
    child.start();
    if (!child.waitForStarted(ChildTimeoutMs)) {
        result.error = QStringLiteral("cannot start %1: %2").arg(program, child.errorString());
        return result;
    }
    if (!child.waitForFinished(ChildTimeoutMs)) {
        child.kill();
        child.waitForFinished();
        result.error = QStringLiteral("%1 did not end").arg(program);
        return result;
    }
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
    static const QRegularExpression report(
        QStringLiteral(R"(first-paint monotonic-ns=(\d+) peak-rss-kb=(\d+))"));
    const QRegularExpressionMatch match = report.match(output);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || !match.hasMatch()) {
        result.error =
            QStringLiteral("%1 gave no first-paint report (exit %2): %3 %4")
                .arg(program)
                .arg(child.exitCode())
                .arg(output.right(300), QString::fromLocal8Bit(child.readAllStandardError()).right(300));
        return result;
    }
    result.seconds = double(match.captured(1).toLongLong() - started) / 1e9;
    result.peakMegabytes = match.captured(2).toDouble() / 1024.0;
    return result;
}

void measure(benchmark::State& state, const QString& program, const QStringList& arguments) {
    double peak = 0;
    for (auto _ : state) {
        const Launch run = launch(program, arguments);
        if (!run.error.isEmpty()) {
            state.SkipWithError(run.error.toStdString().c_str());
            return;
        }
        state.SetIterationTime(run.seconds);
        peak += run.peakMegabytes;
    }
    state.counters["peak_rss_MB"] = benchmark::Counter(peak, benchmark::Counter::kAvgIterations);
}

void bareWindow(benchmark::State& state) {
    measure(state, QStringLiteral(LINDREL_BARE_WINDOW_EXE), {});
}

void wizard(benchmark::State& state) {
    measure(state, QStringLiteral(LINDREL_SANDBOX_EXE), {QStringLiteral("run"), hostDir});
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);

    // The two programs' repetitions run in random order, so that a drift of the machine's speed
    // weighs on both alike. A flag on the command line overrides this.
    std::vector<char*> arguments(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;

    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::fprintf(stderr, "bench_startup: no temporary folder\n");
        return 1;
    }
    hostDir = scratch.filePath(QStringLiteral("host"));
    runtimeDir = scratch.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtimeDir);
    QFile::setPermissions(runtimeDir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess init;
    init.start(QStringLiteral(LINDREL_SANDBOX_EXE), {QStringLiteral("init"), hostDir});
    if (!init.waitForFinished(ChildTimeoutMs) || init.exitStatus() != QProcess::NormalExit ||
        init.exitCode() != 0) {
        std::fprintf(stderr, "bench_startup: lindrel-sandbox init failed: %s\n",
                     init.readAllStandardError().constData());
        return 1;
    }

    struct Program {
        const char* name;
        void (*function)(benchmark::State&);
    };
    for (const Program& program :
         {Program{"startup/bare_window", bareWindow}, Program{"startup/wizard", wizard}})
        benchmark::RegisterBenchmark(program.name, program.function)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(Repetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& r = reporter.results;
    const auto bare = r.find("startup/bare_window");
    const auto wizardResult = r.find("startup/wizard");
    if (bare == r.end() || wizardResult == r.end() || bare->second.ms <= 0)
        return 1;
    const double bareRss =
        bare->second.counters.count("peak_rss_MB") ? bare->second.counters.at("peak_rss_MB") : 0;
    const double wizardRss = wizardResult->second.counters.count("peak_rss_MB")
                                 ? wizardResult->second.counters.at("peak_rss_MB")
                                 : 0;
    std::printf(
        "\nStart-up to the first panel painted, medians of %d runs each (aim: within 1.2x the bare window)\n",
        Repetitions);
    std::printf("  %-14s %9s %14s\n", "", "time", "peak RSS");
    std::printf("  %-14s %7.1f ms %11.1f MB\n", "bare window", bare->second.ms, bareRss);
    std::printf("  %-14s %7.1f ms %11.1f MB\n", "wizard", wizardResult->second.ms, wizardRss);
    std::printf("  %-14s %8.2fx %13.2fx\n", "ratio", wizardResult->second.ms / bare->second.ms,
                bareRss > 0 ? wizardRss / bareRss : 0.0);
    return 0;
}
