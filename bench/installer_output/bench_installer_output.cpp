// Lines per second through splitting, preparation and the installer output rules, against a plain
// split of the same bytes into lines as the floor.

#include "engine/InstallerOutput.h"
#include "engine/LineSplitter.h"

#include "SummaryReporter.h"

#include <QHash>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <random>

using namespace lindrel::engine;

namespace {

// generateOutput adds two closing lines after these, which is why main prints this count plus 2.
constexpr int GeneratedLines = 400000;
constexpr qsizetype ReadSize = 64 * 1024; // what one read from the tool's pipe gives at most

// A long install as the tool reports it: mostly progress lines, phase and status lines in between,
// and chatter of all lengths, some of it localized.
QByteArray generateOutput(int lines) {
    static const char* const phases[] = {
        "installer:PHASE:Preparing for installation\xE2\x80\xA6",
        "installer:PHASE:Preparing the disk\xE2\x80\xA6",
        "installer:PHASE:Waiting for other installations to complete\xE2\x80\xA6",
        "installer:PHASE:Configuring the installation\xE2\x80\xA6",
        "installer:PHASE:Writing files\xE2\x80\xA6",
        "installer:PHASE:Running package scripts\xE2\x80\xA6",
        "installer:PHASE:Validating packages\xE2\x80\xA6",
        "installer:PHASE:Preparing Setup\xE2\x80\xA6",
        "installer:PHASE:Dateien werden geschrieben \xE2\x80\xA6",
    };
    static const char* const statuses[] = {
        "installer:STATUS:",
        "installer:STATUS:Running installer actions\xE2\x80\xA6",
        "installer:STATUS:Finishing the Installation\xE2\x80\xA6",
        "installer:STATUS:Optimizing system for installed software\xE2\x80\xA6",
    };
    static const char* const chatter[] = {
        "installer: Package name is Setup",
        "installer: Installing at base path /",
        "installer: Upgrading at base path /",
        "installer:   Extracting Contents/Resources/Tessarin Plug-ins/Lindrel.bundle/Contents/MacOS/Lindrel",
        "installer: \xE6\xAD\xA3\xE5\x9C\xA8\xE5\x86\x99\xE5\x85\xA5\xE6\x96\x87\xE4\xBB\xB6 "
        "Contents/Resources/"
        "\xE5\xB8\xAE\xE5\x8A\xA9.lproj/Localizable.strings",
        "PackageKit: Touched bundle /Applications/Tessarin 5/Plug-ins/Lindrel.bundle",
        "",
    };

    // The seed is fixed and mt19937 gives the same sequence everywhere, so each run measures the
    // same bytes. Adding an entry to a table or an extra draw shifts what follows and makes
    // figures hard to compare with earlier ones.
    std::mt19937 random(20240611);
    QByteArray out;
    // 48 bytes a line is only an estimate (19.2 MB for 400,000 lines); the array still grows if
    // the lines need more.
    out.reserve(qsizetype(lines) * 48);
    double percent = 1.0;
    char number[32];
    for (int i = 0; i < lines; ++i) {
        const unsigned pick = random() % 100;
        // Out of a hundred draws about 70 give a progress line, 10 a phase, 10 a status and 10
        // chatter.
        if (pick < 70) {
            // The steps shrink as the value climbs: from 1.0 the first one adds 99 * 0.00002 +
            // 0.0001 = 0.00208, which prints as "installer:%1.002080".
            percent += (100.0 - percent) * 0.00002 + 0.0001;
            std::snprintf(number, sizeof number, "installer:%%%.6f", percent);
            out.append(number);
        } else if (pick < 80) {
            out.append(phases[random() % std::size(phases)]);
        } else if (pick < 90) {
            out.append(statuses[random() % std::size(statuses)]);
        } else {
            out.append(chatter[random() % std::size(chatter)]);
            // About one line in a hundred gets up to 399 extra bytes, so the splitter also meets
            // lines far longer than the usual ones.
            if (pick == 99)
                out.append(QByteArray(int(random() % 400), 'x'));
        }
        out.append('\n');
    }
    out.append("installer:PHASE:The software was successfully installed.\n"
               "installer: The install was successful.\n");
    return out;
}

const QByteArray& output() {
    // Built on the first call, which main makes when it prints the size, so generation falls
    // outside the timed loops and both benchmarks read the same bytes.
    static const QByteArray bytes = generateOutput(GeneratedLines);
    return bytes;
}

// Hands the bytes over in blocks of ReadSize, so a line can begin in one block and end in the
// next: 150,000 bytes arrive as 65,536, 65,536 and 18,928. The callback is passed on as an lvalue
// because it is used for every block and again by finish, which must come after the last feed.
template <typename OnLine> void feedAll(LineSplitter& splitter, const QByteArray& bytes, OnLine&& onLine) {
    const QByteArrayView all(bytes);
    for (qsizetype at = 0; at < all.size(); at += ReadSize)
        splitter.feed(all.sliced(at, std::min(ReadSize, all.size() - at)), onLine);
    splitter.finish(onLine);
}

void splitOnly(benchmark::State& state) {
    const QByteArray& bytes = output();
    int64_t lines = 0;
    for (auto _ : state) {
        // A new splitter for each iteration, so nothing carries over from the end of the previous
        // pass.
        LineSplitter splitter;
        qsizetype lineBytes = 0;
        feedAll(splitter, bytes, [&](QByteArrayView line) {
            lineBytes += line.size();
            ++lines;
        });
        // Without this use of the sum the compiler could drop the work that leads to it.
        benchmark::DoNotOptimize(lineBytes);
    }
    // The callback has counted lines over all iterations, so the count goes in as it is, while the
    // byte count covers one pass and has to be multiplied.
    state.SetItemsProcessed(lines);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void splitPrepareApply(benchmark::State& state) {
    const QByteArray& bytes = output();
    const QHash<QString, QString> table{
        {QStringLiteral("PHASE_WriteFiles"), QStringLiteral("Writing files…")},
        {QStringLiteral("PHASE_RunScripts"), QStringLiteral("Running package scripts…")},
        {QStringLiteral("PHASE_PrepareInstall"), QStringLiteral("Preparing for installation…")},
        {QStringLiteral("PHASE_PrepareDisk"), QStringLiteral("Preparing the disk…")},
        {QStringLiteral("PHASE_Wait"), QStringLiteral("Waiting for other installations to finish…")},
        {QStringLiteral("PHASE_Configure"), QStringLiteral("Configuring the installation…")},
        {QStringLiteral("PHASE_ValidatePkgs"), QStringLiteral("Validating the package…")},
        {QStringLiteral("PHASE_RunInstallActions"), QStringLiteral("Running installer actions…")},
        {QStringLiteral("PHASE_FinishInstall"), QStringLiteral("Finishing the installation…")},
    };
    std::atomic<bool> installFailed{false};
    // The lookup falls back to the key itself when the table lacks it. Both the flag and the table
    // are declared before the rules, so they outlive the object that was given them.
    InstallerOutputRules rules(installFailed, [&table](const QString& key) { return table.value(key, key); });
    int64_t lines = 0;
    for (auto _ : state) {
        // The rules object lives through all iterations, so each pass has to begin a run of its
        // own.
        rules.startRun(13, 0);
        LineSplitter splitter;
        int64_t sum = 0;
        // One string serves all lines of a pass: prepareLine fills it and apply reads it before
        // the next line replaces it.
        QString prepared;
        feedAll(splitter, bytes, [&](QByteArrayView line) {
            prepareLine(line, prepared);
            const ProgressRecord record = rules.apply(prepared);
            // Uses both the number and the text of the record, so that neither can be optimized
            // away.
            sum += record.progressValue + record.progressString.size();
            ++lines;
        });
        benchmark::DoNotOptimize(sum);
    }
    // Marking the run as an error makes SummaryReporter leave it out, and main then prints no
    // ratio.
    if (installFailed.load())
        state.SkipWithError("the generated output should not read as a failed install");
    state.SetItemsProcessed(lines);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

// The macro registers each benchmark under its function's name, and main looks the results up by
// these names; renaming a function means changing the lookup too.
BENCHMARK(splitOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(splitPrepareApply)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("generated output: %d lines, %lld bytes\n", GeneratedLines + 2,
                static_cast<long long>(output().size()));
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Gives 0 for a benchmark without a result. The library derives items_per_second from
    // SetItemsProcessed, so the items here are lines.
    const auto linesPerSecond = [&reporter](const char* name) {
        const auto result = reporter.results.find(name);
        return result == reporter.results.end() ? 0.0 : result->second.counters["items_per_second"];
    };
    const double floor = linesPerSecond("splitOnly");
    const double rules = linesPerSecond("splitPrepareApply");
    // Also keeps the division below from dividing by zero.
    if (floor == 0 || rules == 0)
        return 0; // a filter left one of them out
    std::printf("\nfloor, split only:               %12.0f lines/s\n", floor);
    std::printf("split + preparation + rules:     %12.0f lines/s\n", rules);
    // Speeds are compared, so the floor goes on top: 20 million lines/s against 5 million gives
    // 4.00, which meets the aim.
    std::printf("ratio floor / rules:             %12.2f (aim: 5 or less)\n", floor / rules);
    return 0;
}
