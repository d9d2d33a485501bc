// A real pointer drags the package icon onto the disk icon in the running wizard, and the
// installation starts. Runs inside xvfb-run (see CMakeLists.txt); the wizard is
// "lindrel-sandbox run H" on the xcb platform, and xdotool moves the X server's pointer.
#include "WizardDriver.h"

#include <QTemporaryDir>
#include <QTest>


class TestGuiDrag : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const QString problem = gui::setUpProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void dragPackageOntoDisk() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The rights are refused, so the run ends right after asking for them: the start of the
        // installation is all this test needs.
        const QString host = dir.filePath(QStringLiteral("H"));
        QVERIFY(gui::makeHost(host, {{QStringLiteral("rights"), QStringLiteral("refused")}}));

        gui::Wizard wizard(host);
        QVERIFY(wizard.start());
        // Accept the terms, then drag the package icon onto the disk icon in several steps.
        QVERIFY2(wizard.click(QStringLiteral("checkBoxButton")), qPrintable(wizard.diagnostics()));
        QVERIFY(wizard.drag(QStringLiteral("sourceIconView"), QStringLiteral("destinationView")));
        QVERIFY2(wizard.waitForLog({QStringLiteral("Asking User Credentials")}, 20000),
                 qPrintable(wizard.diagnostics()));

        QVERIFY(wizard.focusWindow());
        QVERIFY(wizard.key(QStringLiteral("ctrl+q")));
        QVERIFY2(wizard.waitForExit(), qPrintable(wizard.diagnostics()));
        const QSet<qint64> left = gui::leftProcesses();
        QVERIFY2(left.isEmpty(),
                 qPrintable(QStringLiteral("%1 process(es) of the wizard still ran").arg(left.size())));
    }
};

QTEST_GUILESS_MAIN(TestGuiDrag)
#include "tst_gui_drag.moc"
