// Pictures on request: "lindrel-sandbox run H --shot-dir DIR" saves its window in front as the next
// numbered PNG each time it gets SIGUSR1, and goes on running. Runs inside xvfb-run (see
// CMakeLists.txt) so that the picture comes from a real X screen, as in the demo.
#include "WizardDriver.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// The X window of the wizard's main window, as the X server knows it.
QRect mainWindowOnScreen(qint64 pid) {
    QByteArray ids;
    if (!gui::xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--all"),
                       QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid),
                       QStringLiteral("--name"), QStringLiteral("Installer$")},
                      &ids))
        return {};
    const QByteArray window = ids.trimmed().split('\n').constLast();
    QByteArray shell;
    if (!gui::xdotool(
            {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(window)},
            &shell))
        return {};
    QHash<QByteArray, int> values;
    for (const QByteArray& line : shell.split('\n'))
        if (const qsizetype equals = line.indexOf('='); equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1).toInt());
    return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
}

// The part of a picture of `window` that shows `control` (both in screen coordinates).
QImage partShowing(const QImage& picture, const QRect& window, const QRect& control) {
    return picture.copy(control.translated(-window.topLeft()));
}

} // namespace

class TestGuiShot : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const QString problem = gui::setUpProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // Each SIGUSR1 gives the next numbered picture of the window as it is at that moment, the size
    // of the window on the screen; the wizard runs on and quits as usual.
    void savesTheWindowOnEachRequest() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString host = dir.filePath(QStringLiteral("H"));
        QVERIFY(gui::makeHost(host, {}));
        const QString shotDir = dir.filePath(QStringLiteral("shots"));

        gui::Wizard wizard(host);
        QVERIFY(wizard.start({QStringLiteral("--shot-dir"), shotDir}));
        const QRect box = wizard.geometry(QStringLiteral("checkBoxButton"));
        QVERIFY2(box.isValid(), qPrintable(wizard.diagnostics()));
        const QRect window = mainWindowOnScreen(wizard.pid());
        QVERIFY(window.isValid());

        QCOMPARE(::kill(static_cast<pid_t>(wizard.pid()), SIGUSR1), 0);
        QStringList shots = wizard.shots(1);
        QCOMPARE(shots, QStringList{shotDir + QStringLiteral("/01.png")});
        const QImage unticked(shots.at(0));
        QVERIFY(!unticked.isNull());
        QCOMPARE(unticked.size(), window.size());

        // Tick the box: the next picture shows it ticked, where the box lies in the window.
        QVERIFY(wizard.click(QStringLiteral("checkBoxButton")));
        QCOMPARE(::kill(static_cast<pid_t>(wizard.pid()), SIGUSR1), 0);
        shots = wizard.shots(2);
        QCOMPARE(shots.size(), 2);
        QCOMPARE(shots.at(1), shotDir + QStringLiteral("/02.png"));
        const QImage ticked(shots.at(1));
        QCOMPARE(ticked.size(), window.size());
        QVERIFY(partShowing(ticked, window, box) != partShowing(unticked, window, box));
        // The package icon has not changed.
        const QRect package = wizard.geometry(QStringLiteral("sourceIconView"));
        QCOMPARE(partShowing(ticked, window, package), partShowing(unticked, window, package));
        QVERIFY(QFile::exists(shots.at(0)));

        QVERIFY(wizard.running());
        QVERIFY(wizard.focusWindow());
        QVERIFY(wizard.key(QStringLiteral("ctrl+q")));
        QVERIFY2(wizard.waitForExit(), qPrintable(wizard.diagnostics()));
        QCOMPARE(wizard.exitCode(), 0);
        const QSet<qint64> left = gui::leftProcesses();
        QVERIFY2(left.isEmpty(),
                 qPrintable(QStringLiteral("%1 process(es) of the wizard still ran").arg(left.size())));
    }
};

QTEST_GUILESS_MAIN(TestGuiShot)
#include "tst_gui_shot.moc"
