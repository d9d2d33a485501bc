// The wizard as a blind user meets it: the real screen reader (Orca) listens while the keyboard alone
// (xdotool) drives the wizard under a real window manager (openbox). Everything runs on the test's
// own session bus (dbus-run-session, see CMakeLists.txt) and X display: the accessibility bus, a
// speech server speaking into ALSA's "null" device, Orca with its debug output, and the wizard.
// What counts is what Orca says: its "SPEECH OUTPUT" lines, checked against a table of patterns,
// one row per thing that must be heard or must not happen. Three roads: a success, a failure after a
// long silence, and Orca's own keys, which must never reach the wizard.
#include "WizardDriver.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <optional>

using gui::Wizard;

namespace {

const QString kPython = QStringLiteral(LINDREL_DEBIAN_PYTHON3);
const QString kOrcaLauncher = QStringLiteral(LINDREL_ORCA_LAUNCHER);
const QString kBusLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
constexpr int kLauncherSkips = 77; // the launcher's status when Orca cannot be imported

// One line of speech, with Orca's own time stamp (milliseconds since midnight).
struct Utterance {
    qint64 ms = 0;
    QString text;
};

// Orca's debug lines "HH:MM:SS.ffffff - SPEECH OUTPUT: 'text'{voice}" (a text may span lines).
QList<Utterance> speechIn(const QByteArray& log) {
    static const QRegularExpression line(
        QStringLiteral(
            "^(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d{3})\\d* - SPEECH OUTPUT: '(.*?)'(?:\\{.*\\}| \\S.*)?$"),
        QRegularExpression::MultilineOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression start(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d+ - "),
                                          QRegularExpression::MultilineOption);
    QList<Utterance> said;
    const QString text = QString::fromUtf8(log);
    // Split into entries at each time stamp, so that a text with a line end stays one entry.
    QList<qsizetype> starts;
    for (auto match = start.globalMatch(text); match.hasNext();)
        starts << match.next().capturedStart();
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        const QString entry = text.mid(starts[i], end - starts[i]).trimmed();
        const auto m = line.match(entry);
        if (!m.hasMatch())
            continue;
        const qint64 ms = ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 +
                           m.captured(3).toLongLong()) *
                              1000 +
                          m.captured(4).toLongLong();
        said.append({ms, m.captured(5)});
    }
    return said;
}

QString transcript(const QList<Utterance>& said) {
    QStringList lines;
    for (const Utterance& u : said)
        lines << QStringLiteral("%1.%2 %3")
                     .arg(u.ms / 1000 % 86400)
                     .arg(u.ms % 1000, 3, 10, QLatin1Char('0'))
                     .arg(u.text);
    return lines.join(QLatin1Char('\n'));
}

bool writeText(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
}

// The real Orca, started through the launcher that makes its debug output line-buffered; ended by
// its pid (it does not end on SIGTERM in time, so SIGKILL follows a short grace).
class Orca {
public:
    ~Orca() { stop(); }

    // Empty once Orca speaks; otherwise why not. `skipped` when Orca cannot be imported.
    QString start(const QString& folder, const QProcessEnvironment& environment, bool* skipped) {
        debugFile_ = folder + QStringLiteral("/orca-debug.out");
        if (!daemon_.start({kPython, kOrcaLauncher, debugFile_, QStringLiteral("--user-prefs"),
                            folder + QStringLiteral("/orca-prefs")},
                           folder + QStringLiteral("/orca.out"), {}, environment))
            return QStringLiteral("cannot start Orca");
        // The first thing it says: "Screen reader on."
        QDeadlineTimer deadline(60000);
        while (said().isEmpty()) {
            if (!daemon_.running()) {
                *skipped = gui::readFile(folder + QStringLiteral("/orca.out")).contains("orca_launch:");
                return QStringLiteral("Orca ended: %1").arg(QString::fromUtf8(daemon_.log()));
            }
            if (deadline.hasExpired())
                return QStringLiteral("Orca said nothing within a minute");
            QThread::msleep(100);
        }
        return {};
    }

    QList<Utterance> said() const { return speechIn(gui::readFile(debugFile_)); }
    QByteArray debugLog() const { return gui::readFile(debugFile_); }

    void stop() { daemon_.stop(); }

private:
    gui::Daemon daemon_;
    QString debugFile_;
};

// What one road left behind: what Orca said, where each step began, and facts about the wizard.
struct Road {
    QList<Utterance> said;
    QHash<QString, qsizetype> marks; // step -> index of the first utterance after it began
    QHash<QString, bool> facts;
    QString problem; // why the road could not be driven to its end
    QString applicationLog;
    mutable bool shown = false; // what Orca said has been printed
};

// One row of the table: a thing that must be heard (or must not be) between two steps of a road,
// or a fact about the wizard, or a rule over the whole road.
struct Row {
    enum class Kind { Heard, HeardOnce, NotHeard, Fact, NothingTwiceWithin2s, NotCutOffWithin3s };
    QString road;
    Kind kind;
    QString from; // step marks; empty: the road's start or end
    QString to;
    QString pattern; // a regular expression on one utterance (case-insensitive); a fact's name
};

} // namespace

Q_DECLARE_METATYPE(Row)

class TestScreenReader : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString runtime_;
    QString skip_;   // a program is missing
    QString broken_; // the session could not be set up
    std::optional<gui::WindowManager> windowManager_;
    gui::Daemon launcher_;
    gui::Daemon speech_;
    std::map<QString, Road> roads_;
    int hosts_ = 0;

    QString sessionBus() const { return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"); }

    // What Orca, its speech server and the wizard run with: this session alone.
    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY", "LANGUAGE", "LC_ALL", "LC_MESSAGES",
                                 "SESSION_MANAGER", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
        environment.insert(QStringLiteral("HOME"), dir_.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("home/.config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           dir_.filePath(QStringLiteral("home/.local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), dir_.filePath(QStringLiteral("home/.cache")));
        environment.insert(QStringLiteral("SPEECHD_ADDRESS"),
                           QStringLiteral("unix_socket:") + speechSocket());
        // The wizard's own platform is xcb (the Wizard launch sets it); Qt's a11y turns on by itself
        // once the screen reader runs.
        return environment;
    }

    QString speechSocket() const { return runtime_ + QStringLiteral("/speechd.sock"); }

    QString newHost(const QHash<QString, QString>& settings) {
        const QString host = dir_.filePath(QStringLiteral("H%1").arg(++hosts_));
        return gui::makeHost(host, settings) ? host : QString();
    }

    QString setUpSession() {
        runtime_ = dir_.filePath(QStringLiteral("runtime"));
        if (!QDir().mkpath(runtime_) || !QDir().mkpath(dir_.filePath(QStringLiteral("home"))) ||
            !QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return QStringLiteral("cannot make the runtime folder");
        windowManager_.emplace(gui::program("openbox"), gui::program("wmctrl"));
        if (!windowManager_->start(dir_.filePath(QStringLiteral("openbox"))))
            return QStringLiteral("openbox did not come up");

        // The accessibility bus; the registry daemon starts on it when first asked.
        if (!launcher_.start({kBusLauncher, QStringLiteral("--launch-immediately")},
                             dir_.filePath(QStringLiteral("at-spi-bus-launcher.log")), {}, environment()))
            return QStringLiteral("cannot start at-spi-bus-launcher");
        // Orca or the wizard asking before the launcher holds its name would start a second one.
        QDeadlineTimer deadline(30000);
        while (!gui::nameOwned(sessionBus(), QStringLiteral("org.a11y.Bus"))) {
            if (deadline.hasExpired() || !launcher_.running())
                return QStringLiteral("at-spi-bus-launcher did not take its name on the bus");
            QThread::msleep(50);
        }

        // espeak-ng into ALSA's null device: the dummy module fails where there is no sound device.
        const QString speechConfig = dir_.filePath(QStringLiteral("speech-dispatcher"));
        if (!QDir().mkpath(speechConfig + QStringLiteral("/modules")) ||
            !writeText(speechConfig + QStringLiteral("/speechd.conf"),
                       QStringLiteral("AudioOutputMethod \"alsa\"\nAudioALSADevice \"null\"\n"
                                      "AddModule \"espeak-ng\" \"sd_espeak-ng\" \"espeak-ng.conf\"\n"
                                      "DefaultModule espeak-ng\n")))
            return QStringLiteral("cannot write the speech server's configuration");
        // It ends by itself a minute after its last client (Orca) has gone, should this test end
        // without stopping it; between two roads Orca is away for a few seconds only.
        if (!speech_.start({gui::program("speech-dispatcher"), QStringLiteral("--run-single"),
                            QStringLiteral("--timeout"), QStringLiteral("60"), QStringLiteral("--config-dir"),
                            speechConfig, QStringLiteral("--communication-method"),
                            QStringLiteral("unix_socket"), QStringLiteral("--socket-path"), speechSocket(),
                            QStringLiteral("--log-dir"), dir_.path()},
                           dir_.filePath(QStringLiteral("speech-dispatcher.out")), {}, environment()))
            return QStringLiteral("cannot start speech-dispatcher");
        while (!QFileInfo(speechSocket()).exists()) {
            if (deadline.hasExpired() || !speech_.running())
                return QStringLiteral("speech-dispatcher opened no socket: %1")
                    .arg(QString::fromUtf8(speech_.log()));
            QThread::msleep(50);
        }
        return {};
    }

    // --- Driving --------------------------------------------------------------------------------

    // A road in progress: Orca, the wizard, and the steps so far.
    class Drive {
    public:
        Drive(TestScreenReader& test, const QString& name, const QHash<QString, QString>& settings)
            : test_(test), name_(name) {
            folder_ = test.dir_.filePath(name);
            QDir().mkpath(folder_);
            host_ = test.newHost(settings);
        }

        QString begin() {
            if (host_.isEmpty())
                return QStringLiteral("cannot lay out the host");
            bool skipped = false;
            const QString problem = orca_.start(folder_, test_.environment(), &skipped);
            if (skipped)
                test_.skip_ = problem;
            if (!problem.isEmpty())
                return problem;
            wizard_.emplace(host_);
            Wizard::Launch launch;
            launch.environment = test_.environment();
            if (!wizard_->start(launch))
                return QStringLiteral("cannot start the wizard");
            return {};
        }

        Wizard& wizard() { return *wizard_; }
        QString host() const { return host_; }

        void mark(const QString& step) { road_.marks.insert(step, orca_.said().size()); }
        void fact(const QString& name, bool holds) { road_.facts.insert(name, holds); }

        // Waits until Orca has said something matching since the step began.
        bool waitToHear(const QString& step, const QString& pattern, int timeoutMs = 60000) {
            const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
            QDeadlineTimer deadline(timeoutMs);
            do {
                const QList<Utterance> said = orca_.said();
                for (qsizetype i = road_.marks.value(step, 0); i < said.size(); ++i)
                    if (expression.match(said[i].text).hasMatch())
                        return true;
                QThread::msleep(100);
            } while (!deadline.hasExpired());
            fail(QStringLiteral("after \"%1\", never heard /%2/").arg(step, pattern));
            return false;
        }

        bool heard(const QString& step, const QString& pattern) const {
            const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
            const QList<Utterance> said = orca_.said();
            for (qsizetype i = road_.marks.value(step, 0); i < said.size(); ++i)
                if (expression.match(said[i].text).hasMatch())
                    return true;
            return false;
        }

        // Waits until Orca has been quiet for a moment (nothing new said for `quietMs`).
        void waitForQuiet(int quietMs = 1500, int timeoutMs = 20000) {
            QDeadlineTimer deadline(timeoutMs);
            qsizetype count = -1;
            QDeadlineTimer quiet(quietMs);
            while (!deadline.hasExpired()) {
                const qsizetype now = orca_.said().size();
                if (now != count) {
                    count = now;
                    quiet.setRemainingTime(quietMs);
                } else if (quiet.hasExpired()) {
                    return;
                }
                QThread::msleep(100);
            }
        }

        // False once the wizard has ended: the road cannot go on.
        bool key(const QString& keys) {
            if (!wizard_->running()) {
                fail(QStringLiteral("the wizard had ended before %1").arg(keys));
                return false;
            }
            const bool sent =
                gui::xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), keys});
            if (!sent)
                road_.problem = QStringLiteral("xdotool key %1 failed").arg(keys);
            return sent;
        }

        // Starts the wizard again when it has ended, and waits for its arrival; false when it
        // cannot.
        bool restartIfEnded() {
            if (wizard_->running())
                return true;
            wizard_.emplace(host_);
            Wizard::Launch launch;
            launch.environment = test_.environment();
            mark(QStringLiteral("restart"));
            return wizard_->start(launch) &&
                   waitToHear(QStringLiteral("restart"), QStringLiteral("check box"));
        }

        // Whether the wizard still runs a moment later (a quit takes its time).
        bool stillRunning() { return !wizard_->waitForExit(3000) && wizard_->running(); }

        bool started() const { return wizard_->log().contains("Asking User Credentials"); }

        // The road's record; Orca and the wizard are ended.
        Road finish() {
            if (wizard_ && wizard_->running()) {
                ::kill(static_cast<pid_t>(wizard_->pid()), SIGTERM);
                wizard_->waitForExit(10000);
            }
            road_.said = orca_.said();
            orca_.stop();
            if (wizard_)
                road_.applicationLog = QString::fromUtf8(wizard_->log());
            gui::reapOrphans({});
            return road_;
        }

        void fail(const QString& problem) {
            if (road_.problem.isEmpty())
                road_.problem = problem;
        }

    private:
        TestScreenReader& test_;
        QString name_;
        QString folder_;
        QString host_;
        Orca orca_;
        std::optional<Wizard> wizard_;
        Road road_;
    };

    // Success: arrival, tick, the terms and back, Install, the phases and the time remaining, the
    // result, Show Log, and the log window's search field and Save… by Tab.
    Road successRoad() {
        // An even tool, long enough for the time remaining to earn its place: one point every 0.75 s.
        const QString transcriptFile = dir_.filePath(QStringLiteral("even.txt"));
        QString transcript = QStringLiteral("installer:PHASE:Writing files…\n");
        for (int percent = 1; percent <= 100; ++percent)
            transcript += QStringLiteral("installer:%%1\n").arg(percent);
        transcript += QStringLiteral("installer: The install was successful.\n");
        writeText(transcriptFile, transcript);
        Drive d(*this, QStringLiteral("success"),
                {{QStringLiteral("installer-seconds"), QStringLiteral("75")},
                 {QStringLiteral("installer-transcript"), transcriptFile}});
        if (const QString problem = d.begin(); !problem.isEmpty()) {
            d.fail(problem);
            return d.finish();
        }
        d.mark(QStringLiteral("arrival"));
        d.waitToHear(QStringLiteral("arrival"), QStringLiteral("check box"));
        d.waitForQuiet();
        d.mark(QStringLiteral("tick"));
        if (!d.key(QStringLiteral("space")))
            return d.finish();
        d.waitToHear(QStringLiteral("tick"), QStringLiteral("checked"));
        d.waitForQuiet();
        // Space on the link opens the terms, and Escape comes back.
        d.mark(QStringLiteral("link"));
        if (!d.key(QStringLiteral("Tab")))
            return d.finish();
        d.waitToHear(QStringLiteral("link"), QStringLiteral("Read the Licence Agreement"));
        d.waitForQuiet();
        d.mark(QStringLiteral("terms"));
        if (!d.key(QStringLiteral("space")))
            return d.finish();
        d.waitToHear(QStringLiteral("terms"), QStringLiteral("Licence Agreement|Go Back|Copyright"));
        d.waitForQuiet();
        d.mark(QStringLiteral("back"));
        if (!d.key(QStringLiteral("Escape")))
            return d.finish();
        d.waitToHear(QStringLiteral("back"), QStringLiteral("Read the Licence Agreement|check box|Install"));
        d.waitForQuiet();
        // Return on the focused link (back there, or reached by Tab) opens the terms again; it presses
        // nothing else.
        for (int tabs = 0;
             tabs < 5 && !d.heard(QStringLiteral("back"), QStringLiteral("Read the Licence Agreement"));
             ++tabs) {
            if (!d.key(QStringLiteral("Tab")))
                return d.finish();
            d.waitForQuiet();
        }
        d.mark(QStringLiteral("terms again"));
        if (!d.key(QStringLiteral("Return")))
            return d.finish();
        d.waitToHear(QStringLiteral("terms again"),
                     QStringLiteral("Licence Agreement|Installation progress"));
        d.waitForQuiet();
        d.fact(QStringLiteral("Return on the link starts nothing"), !d.started());
        if (!d.key(QStringLiteral("Escape")))
            return d.finish();
        d.waitForQuiet();
        // Back on the link: Shift+Tab to the box, where Return presses Install Now.
        d.mark(QStringLiteral("install"));
        if (!d.key(QStringLiteral("shift+Tab")))
            return d.finish();
        d.waitToHear(QStringLiteral("install"), QStringLiteral("check box"));
        d.waitForQuiet();
        d.mark(QStringLiteral("run"));
        if (!d.key(QStringLiteral("Return")))
            return d.finish();
        d.waitToHear(
            QStringLiteral("run"),
            QStringLiteral("The installation was successful|The installation failed|Show Log push button"),
            120000);
        d.mark(QStringLiteral("result"));
        d.waitForQuiet(3500, 30000);
        d.mark(QStringLiteral("show log"));
        if (!d.key(QStringLiteral("Tab")))
            return d.finish();
        d.waitToHear(QStringLiteral("show log"), QStringLiteral("Show Log"));
        d.waitForQuiet();
        // Return on Show Log opens the log window; Close, the default button, stays unpressed.
        d.mark(QStringLiteral("log window"));
        if (!d.key(QStringLiteral("Return")))
            return d.finish();
        d.waitToHear(QStringLiteral("log window"), QStringLiteral("Installer Log"));
        d.waitForQuiet();
        d.fact(QStringLiteral("Return on Show Log leaves the wizard running"), d.stillRunning());
        // Tab through the log window until the search field and Save… have been heard, with time
        // between the presses for Orca's echo of the key not to count as said twice.
        d.mark(QStringLiteral("log tabs"));
        for (int i = 0; i < 6 && !(d.heard(QStringLiteral("log tabs"), QStringLiteral("Search the log")) &&
                                   d.heard(QStringLiteral("log tabs"), QStringLiteral("Save…? push button")));
             ++i) {
            if (!d.key(QStringLiteral("Tab")))
                return d.finish();
            d.waitForQuiet(2100);
        }
        d.mark(QStringLiteral("end"));
        return d.finish();
    }

    // Failure after a long silence: the sign of life is heard, then the failure with its reason.
    Road failureRoad() {
        const QString transcriptFile = dir_.filePath(QStringLiteral("silent-failure.txt"));
        // Two lines spread over 24 seconds: twelve seconds of silence before each.
        writeText(transcriptFile, QStringLiteral("installer:PHASE:Running package scripts…\n"
                                                 "installer: The install failed. (The Lindrel scripts "
                                                 "could not register the plug-in.)\n"));
        Drive d(*this, QStringLiteral("failure"),
                {{QStringLiteral("installer-seconds"), QStringLiteral("24")},
                 {QStringLiteral("installer-outcome"), QStringLiteral("failure")},
                 {QStringLiteral("installer-transcript"), transcriptFile}});
        if (const QString problem = d.begin(); !problem.isEmpty()) {
            d.fail(problem);
            return d.finish();
        }
        d.mark(QStringLiteral("arrival"));
        d.waitToHear(QStringLiteral("arrival"), QStringLiteral("check box"));
        d.waitForQuiet();
        d.mark(QStringLiteral("tick"));
        if (!d.key(QStringLiteral("space")))
            return d.finish();
        d.waitToHear(QStringLiteral("tick"), QStringLiteral("checked"));
        d.waitForQuiet();
        d.mark(QStringLiteral("run"));
        if (!d.key(QStringLiteral("Return")))
            return d.finish();
        d.waitToHear(
            QStringLiteral("run"),
            QStringLiteral("The installation was successful|The installation failed|Show Log push button"),
            120000);
        d.mark(QStringLiteral("result"));
        // Long enough for the log to be ready and for a wrong second focus move to show.
        d.waitForQuiet(4000, 30000);
        d.mark(QStringLiteral("end"));
        return d.finish();
    }

    // Orca's keys: its Where Am I (the keypad's Enter) on the ticked box and on the result, and
    // Escape in its learn mode. Orca consumes them; the wizard must not see them.
    Road orcaKeysRoad() {
        Drive d(*this, QStringLiteral("orca-keys"),
                {{QStringLiteral("installer-seconds"), QStringLiteral("1")}});
        if (const QString problem = d.begin(); !problem.isEmpty()) {
            d.fail(problem);
            return d.finish();
        }
        d.mark(QStringLiteral("arrival"));
        d.waitToHear(QStringLiteral("arrival"), QStringLiteral("check box"));
        d.waitForQuiet();
        d.mark(QStringLiteral("learn mode"));
        if (!d.key(QStringLiteral("Insert+h")))
            return d.finish();
        d.waitToHear(QStringLiteral("learn mode"), QStringLiteral("learn mode"));
        d.waitForQuiet();
        d.mark(QStringLiteral("learn mode escape"));
        if (!d.key(QStringLiteral("Escape")))
            return d.finish();
        d.waitToHear(QStringLiteral("learn mode escape"), QStringLiteral("exiting learn mode"));
        d.waitForQuiet(2000);
        d.fact(QStringLiteral("Escape in learn mode leaves the wizard running"), d.stillRunning());
        // Should the wizard have taken the Escape, the next steps start it anew.
        if (!d.restartIfEnded())
            return d.finish();
        d.mark(QStringLiteral("tick"));
        if (!d.key(QStringLiteral("space")))
            return d.finish();
        d.waitToHear(QStringLiteral("tick"), QStringLiteral("checked"));
        d.waitForQuiet();
        d.mark(QStringLiteral("where am i"));
        if (!d.key(QStringLiteral("KP_Enter")))
            return d.finish();
        d.waitToHear(QStringLiteral("where am i"), QStringLiteral("check box"));
        d.waitForQuiet(2000);
        d.fact(QStringLiteral("Where Am I on the box starts nothing"), !d.started());
        d.mark(QStringLiteral("run"));
        if (!d.key(QStringLiteral("Return")))
            return d.finish();
        d.waitToHear(
            QStringLiteral("run"),
            QStringLiteral("The installation was successful|The installation failed|Show Log push button"),
            120000);
        d.waitForQuiet(2000);
        d.mark(QStringLiteral("result where am i"));
        if (!d.key(QStringLiteral("KP_Enter")))
            return d.finish();
        d.waitToHear(QStringLiteral("result where am i"), QStringLiteral("Close"));
        d.waitForQuiet(2000);
        d.fact(QStringLiteral("Where Am I on the result leaves the wizard running"), d.stillRunning());
        if (!d.wizard().running())
            return d.finish();
        // In learn mode Orca names the keys and keeps them: Ctrl+L opens no log window.
        d.mark(QStringLiteral("result learn mode"));
        if (!d.key(QStringLiteral("Insert+h")))
            return d.finish();
        d.waitToHear(QStringLiteral("result learn mode"), QStringLiteral("learn mode"));
        d.waitForQuiet();
        if (!d.key(QStringLiteral("ctrl+l")))
            return d.finish();
        d.waitForQuiet(2000);
        d.fact(QStringLiteral("Ctrl+L in learn mode opens no log window"),
               !d.wizard().geometry(QStringLiteral("logSearchField"), 1000).isValid());
        d.key(QStringLiteral("Escape"));
        d.waitForQuiet();
        d.mark(QStringLiteral("end"));
        return d.finish();
    }

    // The validation panel: without the host application the warning is heard on arrival.
    Road validationRoad() {
        Drive d(*this, QStringLiteral("validation"), {});
        if (!d.host().isEmpty())
            QDir(d.host() + QStringLiteral("/Applications/Ostrel/Tessarin 5/Tessarin.app"))
                .removeRecursively();
        if (const QString problem = d.begin(); !problem.isEmpty()) {
            d.fail(problem);
            return d.finish();
        }
        d.mark(QStringLiteral("arrival"));
        if (d.waitToHear(QStringLiteral("arrival"), QStringLiteral("push button")))
            d.waitForQuiet();
        d.mark(QStringLiteral("end"));
        return d.finish();
    }

    const Road& road(const QString& name) {
        auto found = roads_.find(name);
        if (found == roads_.end()) {
            Road road = name == QLatin1String("success")      ? successRoad()
                        : name == QLatin1String("failure")    ? failureRoad()
                        : name == QLatin1String("validation") ? validationRoad()
                                                              : orcaKeysRoad();
            found = roads_.emplace(name, std::move(road)).first;
            qInfo().noquote()
                << QStringLiteral("road \"%1\": Orca said:\n%2").arg(name, transcript(found->second.said));
        }
        return found->second;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QString problem = gui::setUpProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QStringList missing;
        for (const char* name : {"openbox", "wmctrl", "speech-dispatcher", "dbus-send"})
            if (gui::program(name).isEmpty())
                missing << QLatin1String(name);
        for (const QString& file : {kBusLauncher, kPython, QStringLiteral("/usr/bin/orca"),
                                    QStringLiteral("/usr/lib/speech-dispatcher-modules/sd_espeak-ng")})
            if (!QFileInfo(file).isExecutable())
                missing << file;
        if (!missing.isEmpty()) {
            skip_ = QStringLiteral("missing (scripts/setup.sh installs them): ") +
                    missing.join(QStringLiteral(", "));
            QSKIP(qPrintable(skip_));
        }
        QVERIFY2(!sessionBus().isEmpty(), "run inside dbus-run-session: there is no session bus");
        broken_ = setUpSession();
        QVERIFY2(broken_.isEmpty(), qPrintable(broken_));
    }

    void cleanupTestCase() {
        QStringList stubborn;
        // The registry daemon and the accessibility bus came from the launcher; they run below this
        // test (a child subreaper).
        for (qint64 pid : gui::runningDescendantsOf(::getpid()))
            if (gui::commandOf(pid) == QLatin1String("at-spi2-registryd") && !gui::endByPid(pid))
                stubborn << QStringLiteral("at-spi2-registryd");
        launcher_.stop();
        for (qint64 pid : gui::runningDescendantsOf(::getpid()))
            if (gui::commandOf(pid) == QLatin1String("dbus-daemon") && !gui::endByPid(pid))
                stubborn << QStringLiteral("the accessibility bus");
        speech_.stop();
        if (windowManager_ && !windowManager_->stop())
            stubborn << QStringLiteral("openbox");
        const QSet<qint64> left = gui::leftProcesses();
        QVERIFY2(stubborn.isEmpty(), qPrintable(stubborn.join(u' ')));
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("%1 process(es) still ran").arg(left.size())));
    }

    void heard_data() {
        QTest::addColumn<Row>("row");
        using K = Row::Kind;
        const auto row = [](const char* name, Row r) {
            QTest::newRow(name) << r;
        };
        const QString success = QStringLiteral("success");
        const QString failure = QStringLiteral("failure");
        const QString validation = QStringLiteral("validation");
        const QString keys = QStringLiteral("orca-keys");

        // Success road.
        row("arrival: the instruction, package, disk and free space",
            {success, K::Heard, "arrival", "tick",
             "Lindrel.*Macintosh HD.*Available.*Tick the box to accept the licence.*Install Now"});
        row("terms: the title first, with the focus in the text",
            {success, K::Heard, "terms", "back", "^Lindrel . Software Licence Agreement"});
        row("terms: no focus on Go Back on the way in", {success, K::NotHeard, "terms", "back", "Go Back"});
        row("Return on the link starts nothing",
            {success, K::Fact, {}, {}, "Return on the link starts nothing"});
        row("run: a phase is heard",
            {success, K::Heard, "run", "result",
             "Writing files|Running package scripts|Preparing|Validating|Finishing"});
        row("run: the time remaining is heard", {success, K::Heard, "run", "result", "remaining"});
        row("run: the time remaining is heard once", {success, K::HeardOnce, "run", "result", "remaining"});
        row("result: outcome and detail heard",
            {success, K::Heard, "run", "show log",
             "Close Installer push button.*The installation was successful.*Lindrel is installed and ready"});
        row("result: not cut off within 3 s",
            {success, K::NotCutOffWithin3s, "run", "show log", "The installation was successful"});
        row("result: Show Log one Tab away",
            {success, K::Heard, "show log", "log window", "Show Log push button"});
        row("result: Return on Show Log opens the log window",
            {success, K::Heard, "log window", "log tabs", "Installer Log"});
        row("result: Return on Show Log leaves the wizard running",
            {success, K::Fact, {}, {}, "Return on Show Log leaves the wizard running"});
        row("log window: the search field heard by Tab",
            {success, K::Heard, "log tabs", "end", "Search the log"});
        row("log window: Save… reached by Tab", {success, K::Heard, "log tabs", "end", "Save…? push button"});
        row("success road: nothing said twice within 2 s", {success, K::NothingTwiceWithin2s, {}, {}, {}});

        // Failure after a long silence.
        row("silence: the sign of life is heard",
            {failure, K::Heard, "run", "result", "No progress for 10 seconds — the installer is still running"});
        row("failure: outcome and reason heard", {failure, K::Heard, "run", "end",
                                                  "Close Installer push button.*The installation failed.*The "
                                                  "Lindrel scripts could not register the "
                                                  "plug-in.*couldn’t be installed"});
        row("failure: not cut off within 3 s",
            {failure, K::NotCutOffWithin3s, "run", "end", "The installation failed"});
        row("failure: no second focus move to Show Log", {failure, K::NotHeard, "run", "end", "Show Log"});
        row("failure road: nothing said twice within 2 s", {failure, K::NothingTwiceWithin2s, {}, {}, {}});

        // Orca's keys.
        row("Where Am I on the box is Orca's", {keys, K::Heard, "where am i", "run", "check box"});
        row("Where Am I on the box starts nothing",
            {keys, K::Fact, {}, {}, "Where Am I on the box starts nothing"});
        row("learn mode is on", {keys, K::Heard, "learn mode", "learn mode escape", "learn mode"});
        row("Escape in learn mode leaves the wizard running",
            {keys, K::Fact, {}, {}, "Escape in learn mode leaves the wizard running"});
        row("Where Am I on the result leaves the wizard running",
            {keys, K::Fact, {}, {}, "Where Am I on the result leaves the wizard running"});
        row("Ctrl+L in learn mode opens no log window",
            {keys, K::Fact, {}, {}, "Ctrl+L in learn mode opens no log window"});

        // The validation panel.
        row("validation: the warning heard on arrival",
            {validation, K::Heard, "arrival", "end", "can’t be installed on this computer.*Tessarin"});
    }

    void heard() {
        QFETCH(Row, row);
        if (!skip_.isEmpty())
            QSKIP(qPrintable(skip_));
        QVERIFY2(broken_.isEmpty(), qPrintable(broken_));
        const Road& r = road(row.road);
        if (!skip_.isEmpty())
            QSKIP(qPrintable(skip_));
        // Why the road stopped and the wizard's log, printed once per road when one of its rows
        // fails (a check's message would be cut short).
        auto showRoad = qScopeGuard([&r] {
            if (!QTest::currentTestFailed() || r.shown)
                return;
            r.shown = true;
            qInfo().noquote() << QStringLiteral("%1\napplication log:\n%2")
                                     .arg(r.problem.isEmpty() ? QString()
                                                              : QStringLiteral("road: ") + r.problem,
                                          r.applicationLog);
        });
        const QString heard = QStringLiteral(" (what Orca said is printed before the road's first row)");

        if (row.kind == Row::Kind::Fact) {
            QVERIFY2(r.facts.contains(row.pattern),
                     qPrintable(QStringLiteral("the road never got there") + heard));
            QVERIFY2(r.facts.value(row.pattern), qPrintable(heard));
            return;
        }
        if (row.kind == Row::Kind::NothingTwiceWithin2s) {
            QVERIFY2(r.marks.contains(QStringLiteral("end")),
                     qPrintable(QStringLiteral("the road never got to its end") + heard));
            for (qsizetype i = 0; i < r.said.size(); ++i)
                for (qsizetype j = i + 1; j < r.said.size() && r.said[j].ms - r.said[i].ms <= 2000; ++j)
                    QVERIFY2(r.said[i].text != r.said[j].text,
                             qPrintable(QStringLiteral("said twice: ") + r.said[i].text + heard));
            return;
        }

        const auto bound = [&r](const QString& mark, qsizetype otherwise) {
            if (mark.isEmpty())
                return otherwise;
            return r.marks.value(mark, -1);
        };
        const qsizetype from = bound(row.from, 0);
        const qsizetype to = bound(row.to, r.said.size());
        QVERIFY2(from >= 0 && to >= 0,
                 qPrintable(QStringLiteral("the road never reached \"%1\" and \"%2\"").arg(row.from, row.to) +
                            heard));
        const QRegularExpression pattern(row.pattern, QRegularExpression::CaseInsensitiveOption |
                                                          QRegularExpression::DotMatchesEverythingOption);
        QVERIFY(pattern.isValid());
        // Consecutive lines of one presentation count as one text: Orca splits a focus event.
        qsizetype found = -1;
        for (qsizetype i = from; i < to && found < 0; ++i) {
            QString joined = r.said[i].text;
            for (qsizetype j = i; j < to; ++j) {
                if (j > i) {
                    if (r.said[j].ms - r.said[j - 1].ms > 250)
                        break;
                    joined += QLatin1Char(' ') + r.said[j].text;
                }
                if (pattern.match(row.kind == Row::Kind::NotHeard ? r.said[i].text : joined).hasMatch()) {
                    found = i;
                    break;
                }
                if (row.kind == Row::Kind::NotHeard)
                    break;
            }
        }
        switch (row.kind) {
        case Row::Kind::HeardOnce: {
            QStringList matching;
            for (qsizetype i = from; i < to; ++i)
                if (pattern.match(r.said[i].text).hasMatch())
                    matching << r.said[i].text;
            QVERIFY2(matching.size() == 1, qPrintable(QStringLiteral("heard %1 times /%2/: %3")
                                                          .arg(matching.size())
                                                          .arg(row.pattern, matching.join(u'|')) +
                                                      heard));
            break;
        }
        case Row::Kind::Heard:
            QVERIFY2(found >= 0, qPrintable(QStringLiteral("never heard /%1/").arg(row.pattern) + heard));
            break;
        case Row::Kind::NotHeard:
            QVERIFY2(found < 0, qPrintable(QStringLiteral("heard: ") +
                                           (found >= 0 ? r.said[found].text : QString()) + heard));
            break;
        case Row::Kind::NotCutOffWithin3s: {
            QVERIFY2(found >= 0, qPrintable(QStringLiteral("the result was never heard") + heard));
            // Everything said within 3 s after the result begins belongs to it.
            qsizetype last = found;
            while (last + 1 < r.said.size() && r.said[last + 1].ms - r.said[last].ms <= 250)
                ++last;
            for (qsizetype i = last + 1; i < r.said.size() && r.said[i].ms - r.said[found].ms <= 3000; ++i)
                QVERIFY2(false, qPrintable(QStringLiteral("cut off by: ") + r.said[i].text + heard));
            break;
        }
        default:
            break;
        }
    }
};

QTEST_GUILESS_MAIN(TestScreenReader)
#include "tst_screenreader.moc"
