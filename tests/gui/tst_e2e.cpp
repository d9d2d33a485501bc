// The whole road as a new user takes it: the wizard in its own process on a simulated host, driven
// with the X server's pointer and keyboard. After each road the application log holds the steps in
// order, the payload is installed or not, and no process of the wizard is left running.
#include "WizardDriver.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using gui::Wizard;

namespace {

using gui::expectedStart;
using gui::kInstalledFile;

// What the log window's text view shows, read through the clipboard after select-all and copy.
QString shownLogText(Wizard& wizard) {
    if (!wizard.click(QStringLiteral("logTextView")) || !wizard.key(QStringLiteral("ctrl+a")) ||
        !wizard.key(QStringLiteral("ctrl+c")))
        return {};
    QProcess clip;
    clip.start(QStringLiteral("xclip"),
               {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    if (!clip.waitForFinished(10000)) {
        clip.kill();
        clip.waitForFinished();
        return {};
    }
    return QString::fromUtf8(clip.readAllStandardOutput());
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    int hosts_ = 0;

    QString newHost(const QHash<QString, QString>& settings) {
        const QString host = dir_.filePath(QStringLiteral("H%1").arg(++hosts_));
        QHash<QString, QString> all = {{QStringLiteral("installer-seconds"), QStringLiteral("1")}};
        all.insert(settings);
        return gui::makeHost(host, all) ? host : QString();
    }

    // The end of every road: the wizard has quit by itself and left nothing running.
    void checkEnded(Wizard& wizard, int expectedCode = 0) {
        QVERIFY2(wizard.waitForExit(), qPrintable(wizard.diagnostics()));
        QCOMPARE(wizard.exitCode(), expectedCode);
        const QSet<qint64> left = gui::leftProcesses();
        QVERIFY2(left.isEmpty(),
                 qPrintable(QStringLiteral("%1 process(es) of the wizard still ran").arg(left.size())));
    }

    bool payloadInstalled(const QString& host) const { return QFile::exists(host + kInstalledFile); }

private slots:
    void initTestCase() {
        const QString problem = gui::setUpProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(dir_.isValid());
    }

    void cleanup() { gui::leftProcesses(0); }

    // Tick the box, read the terms and come back, drag the package onto the disk, watch the run,
    // read, filter and save the log, and quit.
    void happyRoad() {
        const QString host = newHost({});
        QVERIFY(!host.isEmpty());
        Wizard wizard(host);
        QVERIFY(wizard.start());

        QVERIFY2(wizard.click(QStringLiteral("checkBoxButton")), qPrintable(wizard.diagnostics()));
        QVERIFY(wizard.click(QStringLiteral("termsOfServiceButton")));
        QVERIFY2(wizard.geometry(QStringLiteral("licenseTextView")).isValid(),
                 qPrintable(wizard.diagnostics()));
        QVERIFY(wizard.click(QStringLiteral("multipleActionsButton"))); // Back
        QVERIFY(wizard.drag(QStringLiteral("sourceIconView"), QStringLiteral("destinationView")));

        QVERIFY2(wizard.geometry(QStringLiteral("installProgressIndicator")).isValid(),
                 qPrintable(wizard.diagnostics()));
        QVERIFY2(wizard.waitForLog(expectedStart(host) << QStringLiteral("Installation successful")),
                 qPrintable(wizard.diagnostics()));
        QVERIFY(wizard.geometry(QStringLiteral("installationResultLabel")).isValid());
        QVERIFY(payloadInstalled(host));

        // The log window, from its menu item: Installer Log, then Show Installer Log.
        QVERIFY(wizard.click(QStringLiteral("installerLogMenu")));
        QVERIFY2(wizard.click(QStringLiteral("showLogMenuItem")), qPrintable(wizard.diagnostics()));
        QVERIFY2(wizard.geometry(QStringLiteral("logSearchField")).isValid(),
                 qPrintable(wizard.diagnostics()));
        QTRY_VERIFY_WITH_TIMEOUT(shownLogText(wizard).contains(QLatin1String("Installation successful")),
                                 10000);

        QVERIFY(wizard.click(QStringLiteral("logSearchField")));
        QVERIFY(wizard.type(QStringLiteral("Preparing")));
        QString filtered;
        QTRY_VERIFY_WITH_TIMEOUT(
            (filtered = shownLogText(wizard)).contains(QLatin1String("Preparing for Installation")) &&
                !filtered.contains(QLatin1String("Installation successful")),
            10000);

        // Save: the save dialog takes a typed path and Return.
        const QString saved = dir_.filePath(QStringLiteral("saved-log.txt"));
        QVERIFY(wizard.key(QStringLiteral("ctrl+s")));
        QVERIFY(
            gui::xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--pid"), QString::number(wizard.pid()), QStringLiteral("--name"),
                          QStringLiteral("Save")}));
        QVERIFY(wizard.focusWindow(QStringLiteral("Save")));
        QVERIFY(wizard.key(QStringLiteral("ctrl+a")));
        QVERIFY(wizard.type(saved));
        QVERIFY(wizard.key(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(saved), 10000);
        const QByteArray savedText = gui::readFile(saved);
        QVERIFY(Wizard::holdsInOrder(savedText, expectedStart(host)
                                                    << QStringLiteral("Installation successful")));

        // The log window opened beside the main window, clear of its buttons: Close ends the run.
        QVERIFY(wizard.click(QStringLiteral("closeButton")));
        checkEnded(wizard);
    }

    void failureRoad() {
        const QString host = newHost({{QStringLiteral("installer-outcome"), QStringLiteral("failure")}});
        Wizard wizard(host);
        QVERIFY(wizard.start());
        QVERIFY2(wizard.click(QStringLiteral("checkBoxButton")), qPrintable(wizard.diagnostics()));
        QVERIFY(wizard.drag(QStringLiteral("sourceIconView"), QStringLiteral("destinationView")));
        QVERIFY2(wizard.waitForLog(expectedStart(host) << QStringLiteral("Installation failed")),
                 qPrintable(wizard.diagnostics()));
        QVERIFY(!wizard.log().contains("Installation successful"));
        QVERIFY(wizard.geometry(QStringLiteral("installationResultLabel")).isValid());
        QVERIFY(!payloadInstalled(host));
        // The focus stays on Close, which carries the result; Show Log is one Tab away once the log
        // is ready, and Space there opens the log window.
        QVERIFY(wizard.focusWindow());
        QVERIFY2(wizard.waitForFocus(QStringLiteral("closeButton")), qPrintable(wizard.diagnostics()));
        QTRY_VERIFY_WITH_TIMEOUT(wizard.log().contains("Installation failed"), 10000);
        QTest::qWait(1000); // time for a wrong second focus move to show
        QCOMPARE(wizard.focusHistory().last(), QStringLiteral("closeButton"));
        QVERIFY(wizard.key(QStringLiteral("Tab")));
        QVERIFY2(wizard.waitForFocus(QStringLiteral("showLogButton")), qPrintable(wizard.diagnostics()));
        QVERIFY(wizard.key(QStringLiteral("space")));
        QVERIFY2(wizard.geometry(QStringLiteral("logTextView")).isValid(), qPrintable(wizard.diagnostics()));
        QVERIFY(wizard.focusWindow());
        QVERIFY(wizard.key(QStringLiteral("ctrl+q")));
        checkEnded(wizard);
    }

    // Refused rights: nothing runs, the installation panel stays, and the wizard quits normally.
    void refusedRightsRoad() {
        const QString host = newHost({{QStringLiteral("rights"), QStringLiteral("refused")}});
        Wizard wizard(host);
        QVERIFY(wizard.start());
        QVERIFY2(wizard.click(QStringLiteral("checkBoxButton")), qPrintable(wizard.diagnostics()));
        QVERIFY(wizard.drag(QStringLiteral("sourceIconView"), QStringLiteral("destinationView")));
        QVERIFY2(wizard.waitForLog({QStringLiteral("Asking User Credentials")}),
                 qPrintable(wizard.diagnostics()));
        QTest::qWait(500); // time for a wrongly started run to show itself
        const QByteArray log = wizard.log();
        QVERIFY2(!log.contains("Stored User Credentials") && !log.contains("Preparing for Installation"),
                 log.constData());
        QVERIFY(!payloadInstalled(host));
        QVERIFY(wizard.focusWindow());
        QVERIFY(wizard.key(QStringLiteral("ctrl+q")));
        checkEnded(wizard);
    }

    // The keyboard alone: the box has the focus when the window comes up, Space ticks it, Tab
    // reaches the terms link, Space opens the terms and Escape comes back to the link, where Return
    // opens them too; from the box Return presses Install and, once the run is over, Close.
    void keyboardRoad() {
        const QString host = newHost({});
        Wizard wizard(host);
        QVERIFY(wizard.start());
        QVERIFY2(wizard.geometry(QStringLiteral("checkBoxButton")).isValid(),
                 qPrintable(wizard.diagnostics()));
        QVERIFY(wizard.focusWindow());

        // Return before the box is ticked does nothing: Install is not enabled yet.
        QVERIFY(wizard.key(QStringLiteral("Return")));
        QVERIFY(wizard.key(QStringLiteral("space")));
        QVERIFY(wizard.key(QStringLiteral("Tab")));
        QVERIFY(wizard.key(QStringLiteral("space")));
        QVERIFY2(wizard.geometry(QStringLiteral("licenseTextView")).isValid(),
                 qPrintable(wizard.diagnostics()));
        QVERIFY(wizard.key(QStringLiteral("Escape")));
        QTest::qWait(300);
        QVERIFY2(!wizard.log().contains("Asking User Credentials"), wizard.log().constData());

        // Return on a focused button that is not the default one presses that button: back on the
        // terms link, it opens the terms again rather than Install Now.
        for (int tabs = 0; tabs < 6 && !wizard.waitForFocus(QStringLiteral("termsOfServiceButton"), 1000);
             ++tabs)
            QVERIFY(wizard.key(QStringLiteral("Tab")));
        QVERIFY2(wizard.waitForFocus(QStringLiteral("termsOfServiceButton")),
                 qPrintable(wizard.diagnostics()));
        QVERIFY(wizard.key(QStringLiteral("Return")));
        QTest::qWait(500);
        QVERIFY2(!wizard.log().contains("Asking User Credentials"), wizard.log().constData());
        QVERIFY2(wizard.waitForFocus(QStringLiteral("licenseTextView")), qPrintable(wizard.diagnostics()));
        QVERIFY(wizard.key(QStringLiteral("Escape")));
        QVERIFY2(wizard.waitForFocus(QStringLiteral("termsOfServiceButton")),
                 qPrintable(wizard.diagnostics()));
        QVERIFY(wizard.key(QStringLiteral("shift+Tab"))); // back to the box, where Return presses Install

        QVERIFY(wizard.key(QStringLiteral("Return")));
        QVERIFY2(wizard.waitForLog(expectedStart(host) << QStringLiteral("Installation successful")),
                 qPrintable(wizard.diagnostics()));
        QVERIFY(payloadInstalled(host));
        QVERIFY(wizard.geometry(QStringLiteral("installationResultLabel")).isValid());
        // A screen reader is carried along: the bar has the focus during the run, Close after it.
        QVERIFY2(wizard.waitForFocus(QStringLiteral("closeButton")), qPrintable(wizard.diagnostics()));
        const QStringList focus = wizard.focusHistory();
        const qsizetype bar = focus.lastIndexOf(QStringLiteral("installProgressIndicator"));
        QVERIFY2(bar >= 0 && focus.indexOf(QStringLiteral("closeButton"), bar) > bar,
                 qPrintable(focus.join(u' ')));
        QVERIFY(wizard.focusWindow());
        QVERIFY(wizard.key(QStringLiteral("Return"))); // Finish
        checkEnded(wizard);
    }

    // Quitting during the run shows the sheet; the run goes on and ends as usual.
    void quitDuringRun() {
        const QString host = newHost({{QStringLiteral("installer-seconds"), QStringLiteral("3")}});
        Wizard wizard(host);
        QVERIFY(wizard.start());
        QVERIFY2(wizard.click(QStringLiteral("checkBoxButton")), qPrintable(wizard.diagnostics()));
        QVERIFY(wizard.drag(QStringLiteral("sourceIconView"), QStringLiteral("destinationView")));
        QVERIFY2(wizard.waitForLog(expectedStart(host)), qPrintable(wizard.diagnostics()));
        QVERIFY(wizard.focusWindow());
        QVERIFY(wizard.key(QStringLiteral("ctrl+q")));
        QVERIFY2(wizard.geometry(QStringLiteral("sheetOKButton")).isValid(),
                 qPrintable(wizard.diagnostics()));
        QVERIFY(wizard.click(QStringLiteral("sheetOKButton")));
        QVERIFY(wizard.running());
        QVERIFY2(wizard.waitForLog(expectedStart(host) << QStringLiteral("Installation successful")),
                 qPrintable(wizard.diagnostics()));
        QVERIFY(payloadInstalled(host));
        QVERIFY(wizard.focusWindow());
        QVERIFY(wizard.key(QStringLiteral("ctrl+q")));
        checkEnded(wizard);
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
