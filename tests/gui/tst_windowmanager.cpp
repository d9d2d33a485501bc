// The wizard under a real window manager: openbox, which the test starts on its own display (the
// one xvfb-run gives it) with a home and configuration of its own, and ends by its pid. The close
// function leaves the window's hints during the run and comes back after it, without the window
// being unmapped or moved. Openbox keeps its own close button whatever the hints say, so its close
// request during the run must show the quit sheet while the run goes on, also on a minimized window.
#include "WizardDriver.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>

using gui::Wizard;

namespace {

using gui::expectedStart;
using gui::kInstalledFile;

const QString kOpenbox = QStringLiteral(LINDREL_OPENBOX);
const QString kWmctrl = QStringLiteral(LINDREL_WMCTRL);
const QString kXprop = QStringLiteral(LINDREL_XPROP);
const QString kXev = QStringLiteral(LINDREL_XEV);
const QString kXwininfo = QStringLiteral(LINDREL_XWININFO);

// Runs an X tool to its end: its standard output, or nothing (and a message) when it fails.
std::optional<QByteArray> tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        qWarning("%s did not finish", qPrintable(program));
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s %s failed: %s", qPrintable(program), qPrintable(arguments.join(u' ')),
                 process.readAllStandardError().constData());
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// _MOTIF_WM_HINTS as xprop prints them: flags, functions, decorations, input mode, status.
struct MotifHints {
    static constexpr quint32 HintsFunctions = 0x1; // in flags: the functions field counts
    static constexpr quint32 FuncAll = 0x1;        // in functions: the ones named are taken away
    static constexpr quint32 FuncClose = 0x20;

    QList<quint32> values;

    static MotifHints of(const QString& window) {
        MotifHints hints;
        const std::optional<QByteArray> text =
            tool(kXprop, {QStringLiteral("-id"), window, QStringLiteral("_MOTIF_WM_HINTS")});
        const qsizetype equals = text ? text->indexOf('=') : -1;
        if (equals < 0)
            return hints; // no such property
        for (const QByteArray& field : text->mid(equals + 1).split(',')) {
            bool ok = false;
            hints.values << QString::fromLatin1(field.trimmed()).toUInt(&ok, 0);
            if (!ok)
                return {};
        }
        if (hints.values.size() != 5)
            return {};
        return hints;
    }

    bool valid() const { return values.size() == 5; }
    bool restrictsFunctions() const { return valid() && (values.at(0) & HintsFunctions); }
    bool offersClose() const {
        if (!restrictsFunctions())
            return valid();
        const quint32 functions = values.at(1);
        return (functions & FuncAll) ? !(functions & FuncClose) : bool(functions & FuncClose);
    }
    QString text() const {
        QStringList hex;
        for (quint32 value : values)
            hex << QStringLiteral("0x%1").arg(value, 0, 16);
        return hex.join(QStringLiteral(", "));
    }
};

// What xwininfo says of a window: where it lies on the screen, whether it is viewable, its parent.
struct WindowInfo {
    QRect rect;
    QString mapState;
    QString parent;
    QString root;

    static WindowInfo of(const QString& window) {
        WindowInfo info;
        const std::optional<QByteArray> text =
            tool(kXwininfo,
                 {QStringLiteral("-id"), window, QStringLiteral("-children"), QStringLiteral("-stats")});
        if (!text)
            return info;
        auto field = [&](const char* name) {
            const QRegularExpression line(QStringLiteral("^\\s*%1:?\\s*(\\S+)").arg(QLatin1String(name)),
                                          QRegularExpression::MultilineOption);
            return line.match(QString::fromUtf8(*text)).captured(1);
        };
        info.rect = QRect(field("Absolute upper-left X").toInt(), field("Absolute upper-left Y").toInt(),
                          field("Width").toInt(), field("Height").toInt());
        info.mapState = field("Map State");
        info.parent = field("Parent window id");
        info.root = field("Root window id");
        return info;
    }
};

QString wmState(const QString& window) {
    const std::optional<QByteArray> text =
        tool(kXprop, {QStringLiteral("-id"), window, QStringLiteral("WM_STATE")});
    static const QRegularExpression state(QStringLiteral("window state: (\\w+)"));
    return text ? state.match(QString::fromUtf8(*text)).captured(1) : QString();
}

bool closeRequest(const QString& window) {
    return tool(kWmctrl, {QStringLiteral("-i"), QStringLiteral("-c"), window}).has_value();
}

// xev on one window, from before the run starts until after its result: structure events (an
// unmap would show here) and property changes (which show that it was listening all along).
class EventWatch {
public:
    ~EventWatch() { stop(); }

    bool start(const QString& window, const QString& file) {
        file_ = file;
        process_.setStandardOutputFile(file_);
        process_.start(kXev,
                       {QStringLiteral("-id"), window, QStringLiteral("-event"), QStringLiteral("structure"),
                        QStringLiteral("-event"), QStringLiteral("property")});
        if (!process_.waitForStarted())
            return false;
        // Listening once a property set from outside shows up.
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (!tool(kXprop, {QStringLiteral("-id"), window, QStringLiteral("-f"),
                               QStringLiteral("LINDREL_PROBE"), QStringLiteral("8s"), QStringLiteral("-set"),
                               QStringLiteral("LINDREL_PROBE"), QStringLiteral("1")}))
                return false;
            QThread::msleep(100);
            if (events().contains("(LINDREL_PROBE)"))
                return true;
        }
        return false;
    }

    QByteArray events() const { return gui::readFile(file_); }

    void stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished();
            }
        }
    }

private:
    QProcess process_;
    QString file_;
};

} // namespace

class TestWindowManager : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    int folders_ = 0;

    QString newFolder(const QString& name) { return dir_.filePath(name + QString::number(++folders_)); }

    // The main window, once it is up: the wizard's only viewable window at that point.
    static QString mainWindow(Wizard& wizard) {
        QByteArray ids;
        if (!wizard.geometry(QStringLiteral("checkBoxButton")).isValid() ||
            !gui::xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                           QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                           QString::number(wizard.pid())},
                          &ids))
            return {};
        const QList<QByteArray> windows = ids.trimmed().split('\n');
        return windows.size() == 1 ? QString::fromLatin1(windows.first()) : QString();
    }

    // The end of every road: a close request from the window manager ends the wizard once the run
    // is over; then openbox is ended, and nothing that the test started is left.
    void finish(Wizard& wizard, const QString& window, gui::WindowManager& windowManager) {
        QVERIFY(closeRequest(window));
        QVERIFY2(wizard.waitForExit(), qPrintable(wizard.diagnostics()));
        QCOMPARE(wizard.exitCode(), 0);
        QVERIFY(windowManager.stop());
        const QSet<qint64> left = gui::leftProcesses();
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("%1 process(es) still ran").arg(left.size())));
    }

    // A fresh host whose run lasts a few seconds.
    QString newHost() {
        const QString host = newFolder(QStringLiteral("H"));
        return gui::makeHost(host, {{QStringLiteral("installer-seconds"), QStringLiteral("4")}}) ? host
                                                                                                 : QString();
    }

private slots:
    void initTestCase() {
        const QString problem = gui::setUpProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(dir_.isValid());
    }

    void cleanup() { gui::leftProcesses(0); }

    // The hints lose the close function when the run starts and get it back at its end; the
    // window stays mapped and in place; openbox's close request meanwhile shows the sheet.
    void closeRequestDuringRun() {
        gui::WindowManager windowManager(kOpenbox, kWmctrl);
        QVERIFY(windowManager.start(newFolder(QStringLiteral("wm"))));
        const QString host = newHost();
        QVERIFY(!host.isEmpty());
        Wizard wizard(host);
        QVERIFY(wizard.start());
        QVERIFY2(wizard.click(QStringLiteral("checkBoxButton")), qPrintable(wizard.diagnostics()));
        const QString window = mainWindow(wizard);
        QVERIFY2(!window.isEmpty(), qPrintable(wizard.diagnostics()));

        const MotifHints before = MotifHints::of(window);
        QVERIFY2(before.offersClose(), qPrintable(before.text()));
        const WindowInfo client = WindowInfo::of(window);
        QVERIFY(client.mapState == QLatin1String("IsViewable"));
        QVERIFY2(!client.parent.isEmpty() && client.parent != client.root,
                 "openbox has not framed the window");
        const WindowInfo frame = WindowInfo::of(client.parent);
        QVERIFY(frame.rect.isValid() && frame.rect.contains(client.rect));
        EventWatch watch;
        QVERIFY(watch.start(window, newFolder(QStringLiteral("xev"))));

        QVERIFY(wizard.drag(QStringLiteral("sourceIconView"), QStringLiteral("destinationView")));
        QVERIFY2(wizard.waitForLog(expectedStart(host)), qPrintable(wizard.diagnostics()));
        MotifHints during;
        QTRY_VERIFY2_WITH_TIMEOUT((during = MotifHints::of(window)).restrictsFunctions() &&
                                      !during.offersClose(),
                                  qPrintable(during.text()), 3000);

        QVERIFY(closeRequest(window));
        QVERIFY2(wizard.geometry(QStringLiteral("sheetOKButton")).isValid(),
                 qPrintable(wizard.diagnostics()));
        QVERIFY(wizard.running());
        QVERIFY(wizard.click(QStringLiteral("sheetOKButton")));
        QVERIFY2(wizard.waitForLog(expectedStart(host) << QStringLiteral("Installation successful...")),
                 qPrintable(wizard.diagnostics()));
        QVERIFY(QFile::exists(host + kInstalledFile));
        QVERIFY2(wizard.geometry(QStringLiteral("installationResultLabel")).isValid(),
                 qPrintable(wizard.diagnostics()));
        MotifHints after;
        QTRY_VERIFY2_WITH_TIMEOUT((after = MotifHints::of(window)).values == before.values,
                                  qPrintable(after.text()), 5000);

        // Both changes reached xev, and neither unmapped the window; frame and window stayed put.
        watch.stop();
        const QByteArray events = watch.events();
        QVERIFY2(events.count("(_MOTIF_WM_HINTS)") >= 2, events.constData());
        QVERIFY2(!events.contains("UnmapNotify"), events.constData());
        QCOMPARE(WindowInfo::of(client.parent).rect, frame.rect);
        QCOMPARE(WindowInfo::of(window).rect, client.rect);
        QCOMPARE(WindowInfo::of(window).parent, client.parent);

        finish(wizard, window, windowManager);
    }

    // Minimized during the run, then a close request: the window comes back with the sheet on it.
    void closeRequestWhileMinimized() {
        gui::WindowManager windowManager(kOpenbox, kWmctrl);
        QVERIFY(windowManager.start(newFolder(QStringLiteral("wm"))));
        const QString host = newHost();
        QVERIFY(!host.isEmpty());
        Wizard wizard(host);
        QVERIFY(wizard.start());
        QVERIFY2(wizard.click(QStringLiteral("checkBoxButton")), qPrintable(wizard.diagnostics()));
        const QString window = mainWindow(wizard);
        QVERIFY2(!window.isEmpty(), qPrintable(wizard.diagnostics()));

        QVERIFY(wizard.drag(QStringLiteral("sourceIconView"), QStringLiteral("destinationView")));
        QVERIFY2(wizard.waitForLog(expectedStart(host)), qPrintable(wizard.diagnostics()));
        QVERIFY(gui::xdotool({QStringLiteral("windowminimize"), QStringLiteral("--sync"), window}));
        QTRY_COMPARE_WITH_TIMEOUT(wmState(window), QStringLiteral("Iconic"), 5000);

        QVERIFY(closeRequest(window));
        const QRect ok = wizard.geometry(QStringLiteral("sheetOKButton"));
        QVERIFY2(ok.isValid(), qPrintable(wizard.diagnostics()));
        QTRY_COMPARE_WITH_TIMEOUT(wmState(window), QStringLiteral("Normal"), 5000);
        const WindowInfo restored = WindowInfo::of(window);
        QCOMPARE(restored.mapState, QStringLiteral("IsViewable"));
        QVERIFY2(restored.rect.contains(wizard.geometry(QStringLiteral("sheetOKButton"))),
                 qPrintable(wizard.diagnostics()));
        QVERIFY(wizard.running());

        QVERIFY(wizard.click(QStringLiteral("sheetOKButton")));
        QVERIFY2(wizard.waitForLog(expectedStart(host) << QStringLiteral("Installation successful...")),
                 qPrintable(wizard.diagnostics()));
        QVERIFY(QFile::exists(host + kInstalledFile));
        QVERIFY2(wizard.geometry(QStringLiteral("installationResultLabel")).isValid(),
                 qPrintable(wizard.diagnostics()));
        finish(wizard, window, windowManager);
    }
};

QTEST_GUILESS_MAIN(TestWindowManager)
#include "tst_windowmanager.moc"
