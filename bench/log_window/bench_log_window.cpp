// The log window under load: the filter over a million install-log lines against a plain substring
// scan of the same lines (the floor); a 50 MB mirrored log from the start of the retrieval to its
// text in the window; and a keystroke in the search field to the filtered text in the window.

#include "CVViewController.h"
#include "MainInterface.h"
#include "engine/LogText.h"
#include "platform/Host.h"
#include "platform/HostPaths.h"

#include "SummaryReporter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <random>

using namespace lindrel;

namespace {

constexpr int FilterLines = 1'000'000;
// 52,428,800 bytes. The generator checks the size before each line, so the log ends at most one
// line past this.
constexpr qsizetype RetrievalBytes = 50 * 1024 * 1024;
constexpr int HeadLines = 40; // about one screen of the log window

// A long install as the system install log records it: extraction and receipts of the package,
// the installer tool's phases and progress, housekeeping of other daemons, the odd warning or error.
QByteArray generateInstallLog(int maxLines, qsizetype maxBytes) {
    // Stops at whichever limit is reached first; callers that care about only one pass the largest
    // value of the type for the other.
    static const char* const files[] = {
        "Lindrel.bundle/Contents/MacOS/Lindrel",
        "Lindrel.bundle/Contents/Info.plist",
        "Lindrel.bundle/Contents/Resources/de.lproj/Localizable.strings",
        "Lindrel.bundle/Contents/Resources/Presets/Warm Tape.preset",
        "Lindrel.bundle/Contents/Resources/ja.lproj/ヘルプ.html",
        "Lindrel.bundle/Contents/_CodeSignature/CodeResources",
    };
    static const char* const phases[] = {
        "Preparing for installation", "Preparing the disk",  "Writing files",
        "Running package scripts",    "Validating packages", "Registering updated components"};
    std::mt19937 random(20240611);
    QByteArray out;
    // The cast has to come before the multiplication: the retrieval passes the largest int as
    // maxLines, and 140 times that does not fit an int. The smaller of the two bounds is reserved,
    // 140,000,000 bytes for the million-line log.
    out.reserve(std::min<qsizetype>(maxBytes, qsizetype(maxLines) * 140));
    // snprintf cuts a line that does not fit, and the newline at its end would go first, joining
    // two entries. A longer message or file name has to stay within 511 bytes with the stamp.
    char line[512];
    int pid = 612;
    for (int i = 0; i < maxLines && out.size() < maxBytes; ++i) {
        const int second = i / 40;
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "2024-06-11 %02d:%02d:%02d+02 Studio-Mac", 9 + second / 3600 % 12,
                      second / 60 % 60, second % 60);
        const char* file = files[random() % std::size(files)];
        // Drawn in thousandths so that rare lines can be placed: only 999 gives an "Error" line,
        // about a thousand in a million, which is what the "rare" search term relies on.
        const unsigned pick = random() % 1000;
        if (pick < 400)
            std::snprintf(
                line, sizeof line,
                "%s installd[%d]: PackageKit: Extracting %s (destination=/Applications/Ostrel/Tessarin "
                "5/Plug-Ins, uid=0)\n",
                stamp, pid, file);
        else if (pick < 550)
            std::snprintf(line, sizeof line, "%s installer[%d]: installer:%%%.6f\n", stamp, pid + 811,
                          100.0 * i / maxLines);
        else if (pick < 650)
            std::snprintf(line, sizeof line,
                          "%s installd[%d]: PackageKit: Touching bundle /Applications/Ostrel/Tessarin "
                          "5/Plug-Ins/%s\n",
                          stamp, pid, file);
        else if (pick < 730)
            std::snprintf(line, sizeof line, "%s installer[%d]: PHASE:%s…\n", stamp, pid + 811,
                          phases[random() % std::size(phases)]);
        else if (pick < 800)
            std::snprintf(line, sizeof line,
                          "%s install_monitor[%d]: Temporarily excluding: /Applications, /Library, /System, "
                          "/bin, /private, /sbin, /usr\n",
                          stamp, pid + 89);
        else if (pick < 870)
            std::snprintf(
                line, sizeof line,
                "%s shove[%d]: [source=file] set flags on /Applications/Ostrel/Tessarin 5/Plug-Ins/%s\n",
                stamp, pid + 301, file);
        else if (pick < 930)
            std::snprintf(line, sizeof line,
                          "%s softwareupdated[%d]: Removing client SUUpdateServiceClient pid=%u, uid=0, "
                          "installAuth=NO rights=(), transactions=0\n",
                          stamp, pid - 200, 40000 + unsigned(random() % 20000));
        else if (pick < 980)
            std::snprintf(line, sizeof line,
                          "%s installd[%d]: PackageKit: Writing receipt for com.corvane.lindrel.pkg to /\n",
                          stamp, pid);
        else if (pick < 994)
            std::snprintf(line, sizeof line, "%s installer[%d]: STATUS:\n", stamp, pid + 811);
        else if (pick < 999)
            std::snprintf(line, sizeof line,
                          "%s installd[%d]: PackageKit: Warning: could not set flags on %s (Operation not "
                          "permitted)\n",
                          stamp, pid, file);
        else
            std::snprintf(
                line, sizeof line,
                "%s installer[%d]: Error: the package could not write %s (No space left on device)\n", stamp,
                pid + 811, file);
        out.append(line);
        // The ids of the other processes are offsets from this one (the installer starts at 612 +
        // 811 = 1423), so they move along with it.
        if (random() % 50000 == 0)
            ++pid; // the daemon restarts now and then
    }
    return out;
}

// The application log of one start, as the window joins it.
QString applicationLog() {
    // The single arg call fills both places marked %1, above and below the title line.
    const QString rule(33, QLatin1Char('/'));
    return QStringLiteral("\n%1\nLindrel 1.0.0 is initialized at 11/06/2024 09:13\n%1\nMacOS Version: 13.6\n"
                          "Installation started.\nInstallation finished.\n")
        .arg(rule);
}

// Generated once and shared by the filter benchmarks and the keystroke fixture, so both work on
// the same log.
const QByteArray& millionLineLog() {
    static const QByteArray bytes = generateInstallLog(FilterLines, std::numeric_limits<qsizetype>::max());
    return bytes;
}

// The first call generates, joins and splits the log, which takes far longer than one scan. The
// benchmarks therefore fetch the reference before their timed loops.
const QStringList& millionLines() {
    static const QStringList lines =
        engine::splitLogLines(engine::fullLogText(applicationLog(), QString::fromUtf8(millionLineLog())));
    return lines;
}

// The name becomes part of the benchmark's name and is used again to find its result; the text is
// UTF-8 and is converted in main.
struct Term {
    const char* name;
    const char* text;
};

// What a user looks for: nothing there, a rare word, a common word, two letters found almost everywhere.
const Term filterTerms[] = {
    {"none", "zq"}, {"rare", "Error"}, {"common", "PackageKit"}, {"almost-all", "in"}};

// Looks at each line once, case-sensitively, and only counts the hits. It builds no text, so the
// ratio to the filter includes the cost of putting the result together.
void scanFloor(benchmark::State& state, QString term) {
    const QStringList& lines = millionLines();
    for (auto _ : state) {
        qsizetype hits = 0;
        for (const QString& line : lines)
            hits += QStringView(line).contains(term) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
}

void filter(benchmark::State& state, QString term) {
    const QStringList& lines = millionLines();
    qsizetype size = 0;
    for (auto _ : state) {
        // The result is created and released within the iteration, so the time covers both.
        const QString shown = engine::filterLogLines(lines, term);
        size = shown.size();
        benchmark::DoNotOptimize(shown.constData());
    }
    // Length in UTF-16 units, the same for each iteration because lines and term do not change.
    state.counters["result_chars"] = double(size);
    state.SetItemsProcessed(state.iterations() * lines.size());
}

// A simulated host in a temporary folder with the build's bundle and a mirrored install log.
class BenchHost {
public:
    // Lays out the folders, the bundle and the log under a temporary root, then points the
    // configuration at them. Nothing takes effect in the process until activate is called.
    explicit BenchHost(const QByteArray& installLog) {
        const QString root = dir_.path();
        for (const char* folder :
             {"Volumes/Lindrel", "var/tmp", "Users/user", "Applications/Ostrel/Tessarin 5/Tessarin.app"})
            QDir(root).mkpath(QString::fromLatin1(folder));
        // A link instead of a copy: the interface works with the bundle in the build folder
        // itself.
        QFile::link(QStringLiteral(LINDREL_BUILD_BUNDLE_DIR),
                    root + QStringLiteral("/Volumes/Lindrel/Lindrel.app"));
        QFile log(root + QString::fromLatin1(paths::MirroredInstallLog));
        // A failed write is only reported and the constructor goes on. The file is closed when the
        // constructor returns, so the whole log is on disk before anyone can activate the host.
        if (!log.open(QIODevice::WriteOnly) || log.write(installLog) != installLog.size())
            std::fprintf(stderr, "cannot write the mirrored install log\n");
        config_.root = root;
        config_.homeDir = root + QStringLiteral("/Users/user");
        config_.bundlePath = root + QStringLiteral("/Volumes/Lindrel/Lindrel.app");
        config_.simulated = true;
        config_.cpuType = 7; // an x86 host: no hardware alert
        config_.freeBytes = 500'000'000'000ULL;
    }
    void activate() const { platform::Host::configure(config_); }

private:
    // Removes the folder when the host is destroyed, so the host has to outlive an interface that
    // was started on it.
    QTemporaryDir dir_;
    platform::HostConfig config_;
};

// Watches the log view: whether it changed, shows the head of a text, and holds all of it.
class ViewWatch {
public:
    // Has to be created before the action it watches, because it remembers the current document
    // and counts changes from here on.
    ViewWatch(QPlainTextEdit* view, const QString& expected)
        : view_(view), document_(view->document()), expectedSize_(expected.size()) {
        // Splits only the first 40 * 512 = 20,480 characters, since splitting 50 MB for one screen
        // would be wasteful. Generated log lines take at most 511 bytes each, so forty of them
        // fit. An empty expected text yields one empty line, which matches the single block of an
        // empty document.
        head_ =
            expected.first(std::min<qsizetype>(expected.size(), HeadLines * 512)).split(QLatin1Char('\n'));
        if (head_.size() > HeadLines)
            head_.resize(HeadLines);
        connection_ = QObject::connect(view, &QPlainTextEdit::textChanged, [this] { changed_ = true; });
    }
    // The view outlives the watch, and a later textChanged would otherwise write to a destroyed
    // object.
    ~ViewWatch() { QObject::disconnect(connection_); }

    // Text can arrive by editing the document or by giving the view another one, so both count.
    // The old document's pointer is only compared, never followed, and may belong to a document
    // that is gone.
    bool changed() const { return changed_ || view_->document() != document_; }

    // Asks for a change first: the text before the keystroke may begin with the same lines as the
    // result, and would then pass for it at once. Lines after the head are not looked at, so a
    // partly filled view already counts.
    bool showsHead() const {
        if (!changed())
            return false;
        QTextBlock block = view_->document()->firstBlock();
        for (const QString& line : head_) {
            if (!block.isValid() || block.text() != line)
                return false;
            block = block.next();
        }
        return true;
    }
    // Compares sizes only, which is cheap enough to do after each turn. A text document counts one
    // more character than its plain text because of the final paragraph separator: "ab\ncd" has 5
    // characters and the document reports 6.
    bool holdsAll() const { return changed() && view_->document()->characterCount() == expectedSize_ + 1; }

private:
    QPlainTextEdit* view_;
    const QTextDocument* document_; // the document shown before
    qsizetype expectedSize_;
    QStringList head_;
    bool changed_ = false;
    QMetaObject::Connection connection_;
};

// A time of -1 means the stage was not reached; callers test allMs for a negative value to detect
// a run that timed out.
struct Shown {
    double headMs = -1;
    double allMs = -1;
    // The longest turn of the event loop, in which the window could answer nothing else: before
    // and after the first screen showed. In the main thread's processor time, which the machine's
    // other work does not stretch as it stretches the time on the clock.
    double longestTurnMs = 0;
    double longestLaterTurnMs = 0;
};

// Counts only the calling thread, so both readings of a difference have to be taken on the same
// thread, here the main one.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Runs the event loop until the view holds the whole expected text (or a minute passes), timing
// each turn.
Shown waitUntilShown(const ViewWatch& watch, const QElapsedTimer& clock) {
    Shown shown;
    // The limit is checked only between turns, so one long turn can run past it. On a timeout
    // allMs keeps its -1.
    while (clock.elapsed() < 60'000) {
        const double turnStart = threadCpuMs();
        // Returns without waiting when no events are pending, so the loop keeps polling and
        // notices the text right after the turn that brought it.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double turnMs = threadCpuMs() - turnStart;
        shown.longestTurnMs = std::max(shown.longestTurnMs, turnMs);
        // Tested before headMs is set below, so the turn that brings the first screen does not
        // count as a later one. With turns of 12, 30 and 8 ms and the head shown after the second,
        // the longest turn is 30 and the longest later turn 8.
        if (shown.headMs >= 0)
            shown.longestLaterTurnMs = std::max(shown.longestLaterTurnMs, turnMs);
        if (shown.headMs < 0 && watch.showsHead())
            shown.headMs = double(clock.nsecsElapsed()) / 1e6;
        // Can hold in the same pass as the test above, when the view receives its whole text in
        // one turn; the two times are then almost equal.
        if (shown.headMs >= 0 && watch.holdsAll()) {
            shown.allMs = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    return shown;
}

std::unique_ptr<MainInterface> startInterface(const BenchHost& host) {
    // The host has to be configured before the interface is built, so that it starts on the
    // simulated folders. Showing the window and handling its events here keeps that work out of
    // the measured time.
    host.activate();
    auto ui = std::make_unique<MainInterface>();
    ui->logWindow()->show();
    QCoreApplication::processEvents();
    return ui;
}

void retrieval(benchmark::State& state) {
    // The log and the host are made once, outside the loop, while each iteration starts a new
    // interface so that its log window begins without retrieved text.
    const QByteArray log = generateInstallLog(std::numeric_limits<int>::max(), RetrievalBytes);
    const BenchHost host(log);
    const QString installText = QString::fromUtf8(log);
    double headTotal = 0, allTotal = 0, longestLater = 0;
    for (auto _ : state) {
        auto ui = startInterface(host);
        CVViewController* c = ui->controller();
        // The expected text is put together before the clock starts. The watch is declared after
        // the interface and so is destroyed before it.
        const ViewWatch watch(c->logTextView, engine::fullLogText(c->internalLogSnapshot(), installText));
        QElapsedTimer clock;
        clock.start();
        c->retrieveInstallationLogsToView();
        const Shown shown = waitUntilShown(watch, clock);
        if (shown.allMs < 0) {
            state.SkipWithError("the log never reached the window");
            break;
        }
        // Manual time is given in seconds and covers the retrieval up to the whole text, so
        // starting the interface is left out: 1,250 ms goes in as 1.25.
        state.SetIterationTime(shown.allMs / 1e3);
        headTotal += shown.headMs;
        allTotal += shown.allMs;
        longestLater = std::max(longestLater, shown.longestLaterTurnMs);
    }
    // The library divides the sum by the number of iterations: 900, 1,000 and 1,100 ms add up to
    // 3,000 and are reported as 1,000.
    state.counters["first_screen_ms"] = benchmark::Counter(headTotal, benchmark::Counter::kAvgIterations);
    state.counters["all_text_ms"] = benchmark::Counter(allTotal, benchmark::Counter::kAvgIterations);
    state.counters["longest_later_turn_ms"] = longestLater; // the longest of all runs
    state.counters["log_MB"] = double(log.size()) / (1024.0 * 1024.0);
}

// The log window after a retrieval of the million-line log, kept for all keystroke runs.
struct KeystrokeFixture {
    // Declared before the interface so that it is destroyed after it, and the folder stays in
    // place while the window exists.
    BenchHost host{millionLineLog()};
    std::unique_ptr<MainInterface> ui;
    QLineEdit* field = nullptr;

    KeystrokeFixture() {
        ui = startInterface(host);
        CVViewController* c = ui->controller();
        c->retrieveInstallationLogsToView();
        QElapsedTimer clock;
        clock.start();
        // Waits for the lines to be there and for the window to be idle, since expectedFor reads
        // these lines and leftover work would be charged to the first keystroke.
        while ((c->allLinesOfLogFileData.isEmpty() || c->isLogWindowBusy()) && clock.elapsed() < 60'000)
            QCoreApplication::processEvents();
        // Stays null when the window has no such field; keystroke checks for that before it types.
        field = ui->logWindow()->findChild<QLineEdit*>(QStringLiteral("logSearchField"));
    }

    // Text that isFilterTerm turns down is expected to show the whole log, other text the filtered
    // lines. This runs the same engine filter as the benchmark above, so the watch tests when the
    // view is filled and not whether the filter is right.
    QString expectedFor(const QString& term) const {
        const CVViewController* c = ui->controller();
        return engine::isFilterTerm(term) ? engine::filterLogLines(c->allLinesOfLogFileData, term)
                                          : c->logFileData;
    }

    // Types the term into the search field and waits until the view holds its result.
    Shown type(const QString& term) {
        // Working out the expected text filters the whole log, so it is done before the clock
        // starts. The term has to differ from the field's present text: setting the same text
        // again signals no change, and the wait would run to its limit.
        const ViewWatch watch(ui->controller()->logTextView, expectedFor(term));
        QElapsedTimer clock;
        clock.start();
        field->setText(term);
        return waitUntilShown(watch, clock);
    }
};

std::unique_ptr<KeystrokeFixture> keystrokeFixture;

// One keystroke that turns the field's text `from` into `to`.
void keystroke(benchmark::State& state, QString from, QString to) {
    // Created by the first keystroke benchmark that runs, so a run that filters them all out does
    // not pay for the large retrieval.
    if (!keystrokeFixture)
        keystrokeFixture = std::make_unique<KeystrokeFixture>();
    KeystrokeFixture& f = *keystrokeFixture;
    if (!f.field) {
        state.SkipWithError("no search field");
        return;
    }
    double headTotal = 0, allTotal = 0, longest = 0;
    for (auto _ : state) {
        // Brings the field to the starting text if it holds something else, such as what the
        // previous benchmark left, and skips this when it already matches because the same text
        // would cause no change. This step is not part of the reported time.
        if (f.field->text() != from && f.type(from).allMs < 0) {
            state.SkipWithError("the text before the keystroke never reached the window");
            break;
        }
        const Shown shown = f.type(to);
        if (shown.allMs < 0) {
            state.SkipWithError("the filtered text never reached the window");
            break;
        }
        // Unlike the retrieval, the time here ends at the first screen; the time to the whole text
        // is only a counter.
        state.SetIterationTime(shown.headMs / 1e3);
        headTotal += shown.headMs;
        allTotal += shown.allMs;
        longest = std::max(longest, shown.longestTurnMs);
        f.type(from); // the next round starts from the same text
    }
    state.counters["first_screen_ms"] = benchmark::Counter(headTotal, benchmark::Counter::kAvgIterations);
    state.counters["all_text_ms"] = benchmark::Counter(allTotal, benchmark::Counter::kAvgIterations);
    state.counters["longest_turn_ms"] = longest; // the longest of all runs
    state.counters["result_chars"] = double(f.expectedFor(to).size());
}

// The texts are the whole content of the field before and after, not the key pressed, so clearing
// the field counts as one step too.
struct Keystroke {
    const char* name;
    const char* from;
    const char* to;
};

// Typing "install", a rare word, a term found nowhere, then clearing the field and typing one letter.
const Keystroke keystrokes[] = {
    {"second-letter", "i", "in"}, {"third-letter", "in", "ins"}, {"rare-word", "Erro", "Error"},
    {"no-match", "z", "zq"},      {"cleared", "Error", ""},      {"one-letter", "", "E"},
};

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is created, so this has to come
    // first; the windows then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // The two names differ only in their prefix, which lets the summary pair each filter with its
    // floor.
    for (const Term& term : filterTerms) {
        const QString text = QString::fromUtf8(term.text);
        benchmark::RegisterBenchmark((std::string("floor/") + term.name).c_str(), scanFloor, text)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("filter/") + term.name).c_str(), filter, text)
            ->Unit(benchmark::kMillisecond);
    }
    // A fixed count is used because each iteration starts an interface and loads 50 MB; manual
    // time takes the place of the loop's own timing, which would include that start.
    benchmark::RegisterBenchmark("retrieval/50MB", retrieval)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    for (const Keystroke& k : keystrokes)
        benchmark::RegisterBenchmark((std::string("keystroke/") + k.name).c_str(), keystroke,
                                     QString::fromUtf8(k.from), QString::fromUtf8(k.to))
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The fixture holds widgets, which must go while the application object still exists. Left to
    // static destruction they would be destroyed after main has ended it.
    keystrokeFixture.reset();

    // Results are kept under the function name alone, without the iteration and manual-time
    // suffixes the console shows, so the names used at registration find them.
    const auto& r = reporter.results;
    // Asks for the lines themselves, so a run limited to other benchmarks generates them here just
    // to print the count.
    std::printf("\nFilter over %lld lines (aim: within 2x the floor)\n",
                static_cast<long long>(millionLines().size()));
    for (const Term& term : filterTerms) {
        const auto floor = r.find(std::string("floor/") + term.name);
        const auto filtered = r.find(std::string("filter/") + term.name);
        // A benchmark filter can leave out either half of a pair, and there is no ratio without
        // both.
        if (floor == r.end() || filtered == r.end())
            continue;
        // A filter time of 80 ms over a floor of 50 ms prints 1.60, within the aim of 2.
        std::printf("  %-11s \"%s\": floor %8.1f ms, filter %8.1f ms, ratio %5.2f\n", term.name, term.text,
                    floor->second.ms, filtered->second.ms, filtered->second.ms / floor->second.ms);
    }
    // The caller names the counter for the longest turn, because the retrieval reports only turns
    // after the first screen and a keystroke reports all of them. A missing counter prints as -1,
    // and a missing result prints nothing.
    const auto printShown = [&r](const std::string& name, const char* what, const char* turn) {
        const auto found = r.find(name);
        if (found == r.end())
            return;
        const auto& c = found->second.counters;
        std::printf("  %-26s first screen %8.1f ms, whole text %8.1f ms, longest turn %6.1f ms CPU\n", what,
                    c.count("first_screen_ms") ? c.at("first_screen_ms") : -1.0,
                    c.count("all_text_ms") ? c.at("all_text_ms") : -1.0, c.count(turn) ? c.at(turn) : -1.0);
    };
    std::printf(
        "\nRetrieval of a 50 MB mirrored log into the window (longest turn: after the first screen)\n");
    printShown("retrieval/50MB", "start to text", "longest_later_turn_ms");
    std::printf(
        "\nKeystroke to filtered text, %d-line log (aim: first screen within 100 ms, no turn over 16 ms)\n",
        FilterLines);
    // The label's temporary string lives until the call ends, which is long enough because
    // printShown prints it at once and keeps no pointer to it.
    for (const Keystroke& k : keystrokes)
        printShown(
            std::string("keystroke/") + k.name,
            qPrintable(
                QStringLiteral("\"%1\" -> \"%2\"").arg(QString::fromUtf8(k.from), QString::fromUtf8(k.to))),
            "longest_turn_ms");
    return 0;
}
