// The installation screen as the user drives it: the accept-terms check box and the action button,
// the red mark on the terms box, the terms panel and its text, the quit commands during and after
// an installation, and the Return and Escape keys.
#include "Box.h"
#include "Button.h"
#include "CVGlobalConstants.h"
#include "CVViewController.h"
#include "Colors.h"
#include "MainInterface.h"
#include "TestHost.h"
#include "TestInterface.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <sys/stat.h>

using lindrel::MainInterface;
using lindrel::platform::Bundle;
using lindrel::platform::terminationRequested;

namespace {

// Expected titles go through the same string table as the interface, so the comparisons hold in
// whatever language the bundle supplies. The key is read as Latin-1, so keep keys plain ASCII.
QString localizedText(const char* key) {
    return Bundle::localizedString(QString::fromLatin1(key));
}

// Both conditions count: the panel has to sit in the installation box and must not be hidden.
// isVisibleTo asks whether the panel would show if the main window did, so the answer does not
// depend on the window itself being on screen, minimized or covered.
bool isShownPanel(const MainInterface& ui, QWidget* panel) {
    return lindrel::widgets::superviewBox(panel) == ui.controller()->installationBox &&
           panel->isVisibleTo(ui.mainWindow());
}

// Key presses that work as shortcuts need an active window, and activation is asynchronous, hence
// the wait. A QVERIFY that fails here records the failure but returns only from this helper, so
// the calling case runs on.
void activate(QWidget* window) {
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// What the user does on the installation screen, by name, through the controls themselves.
void perform(CVViewController* c, const QString& step) {
    if (step == QLatin1String("tick") || step == QLatin1String("untick")) {
        // Guards against a step that would do the opposite of its name, since click() merely
        // toggles. For "tick" the expected state is false and for "untick" it is true, each being
        // the state before the click.
        QCOMPARE(c->checkBoxButton->isChecked(), step == QLatin1String("untick"));
        c->checkBoxButton->click();
    } else if (step == QLatin1String("terms")) {
        c->termsOfServiceButton->click();
    } else if (step == QLatin1String("back")) {
        // Back and Install are the same button under different titles, so the title is checked
        // first. Otherwise a "back" step on the wrong panel would press Install.
        QCOMPARE(c->multipleActionsButton->title(), localizedText("Back"));
        c->multipleActionsButton->click();
    } else if (step == QLatin1String("press icon")) {
        // This step posts the notification directly instead of clicking a widget, so it tests what
        // the observers do with it.
        lindrel::platform::NotificationCenter::defaultCenter().post(TermsNotAcceptedNotification);
    } else {
        // A misspelled step in a data row fails here instead of being skipped and letting the row
        // pass.
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

// The terms box as drawn: the middle of its left border.
QColor drawnBorder(lindrel::widgets::Box* box) {
    // grab() renders the box off screen, so other windows cannot cover it. The row is taken from
    // the image's own height, because on a scaled display the image has more pixels than the box
    // has units.
    const QImage image = box->grab().toImage();
    return image.pixelColor(1, image.height() / 2);
}

// The ranges are loose so that a blended border pixel still counts. For example (200, 40, 40) is
// red, while (200, 100, 40) fails on green and white fails on both green and blue.
bool looksRed(const QColor& color) {
    return color.red() > 160 && color.green() < 80 && color.blue() < 80;
}

// Replaces the link to the built bundle with a bundle of links to its files, without the terms
// file, so that a case can put its own "License.rtf" there. Returns the resources folder.
QString bundleWithoutTerms(TestHost& host) {
    const QString built = QStringLiteral(LINDREL_BUILD_BUNDLE_DIR);
    const QString app = host.path(QStringLiteral("/Volumes/Lindrel/Lindrel.app"));
    const QString resources = app + QStringLiteral("/Contents/Resources");
    // The link has to go before the folders are made. remove() deletes the link and not its
    // target; with the link still there, the paths below would lead into the built bundle itself
    // and the new links would be created inside it.
    QFile::remove(app);
    QDir().mkpath(resources);
    // QFile::link takes the existing file first and the name of the new link second.
    QFile::link(built + QStringLiteral("/Contents/Info.plist"), app + QStringLiteral("/Contents/Info.plist"));
    const QDir builtResources(built + QStringLiteral("/Contents/Resources"));
    // QDir::Files keeps this to the files directly in the resources folder; subfolders are not
    // carried over.
    for (const QFileInfo& entry : builtResources.entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
        if (entry.fileName() != QLatin1String("License.rtf"))
            QFile::link(entry.absoluteFilePath(), resources + u'/' + entry.fileName());
    return resources;
}

// The cases compare the panel's whole text with this, so the wording must match what the
// controller shows character for character.
const QString kMissing = QStringLiteral("License file missing!");

} // namespace

// Qt Test runs each slot once for every row of its _data partner. The cases set up a new TestHost
// first and start the interface afterwards, so that the start-up checks see the host as
// configured. The interface is declared after the host and is therefore destroyed before it.
class TestInstallScreen : public QObject {
    Q_OBJECT

private slots:
    // Values are streamed in the order the columns are added, and the QFETCH names and types must
    // match them. titleKey holds a string table key, not the title on screen.
    void actionButton_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("titleKey");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("onTerms");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("first shown") << QStringList{} << "Install" << false << false << false;
        QTest::newRow("ticked") << QStringList{"tick"} << "Install" << true << false << true;
        QTest::newRow("ticked, unticked")
            << QStringList{"tick", "untick"} << "Install" << false << false << false;
        QTest::newRow("terms, not accepted") << QStringList{"terms"} << "Back" << true << true << false;
        // The accepted flag is expected to survive the visit to the terms, and Back is enabled
        // whether or not the terms were accepted; the row above covers the other case.
        QTest::newRow("terms, accepted") << QStringList{"tick", "terms"} << "Back" << true << true << true;
        QTest::newRow("back, not accepted")
            << QStringList{"terms", "back"} << "Install" << false << false << false;
        QTest::newRow("back, accepted")
            << QStringList{"tick", "terms", "back"} << "Install" << true << false << true;
        QTest::newRow("back, then unticked")
            << QStringList{"tick", "terms", "back", "untick"} << "Install" << false << false << false;
        // Two round trips show that opening and leaving the terms neither accepts them nor leaves
        // the button in a state that a later tick cannot change.
        QTest::newRow("terms twice, then ticked")
            << QStringList{"terms", "back", "terms", "back", "tick"} << "Install" << true << false << true;
    }

    // The action button's title and state, the panel in the box, Cancel and the terms button over
    // the screen's life.
    void actionButton() {
        QFETCH(QStringList, steps);
        QFETCH(QString, titleKey);
        QFETCH(bool, enabled);
        QFETCH(bool, onTerms);
        QFETCH(bool, accepted);
        TestHost host;
        auto ui = startInterface(host);
        CVViewController* c = ui->controller();
        for (const QString& step : steps)
            perform(c, step);

        QCOMPARE(c->multipleActionsButton->title(), localizedText(qPrintable(titleKey)));
        QCOMPARE(c->multipleActionsButton->isEnabled(), enabled);
        // The flag lives outside the controller and is shared by all rows. "back, not accepted"
        // expects false right after a row that left it true, so starting the interface has to
        // clear it.
        QCOMPARE(bool(isTermsAndConditionsAccepted), accepted);
        QCOMPARE(isShownPanel(*ui, c->licenseView), onTerms);
        QCOMPARE(isShownPanel(*ui, c->installationView), !onTerms);
        // Cancel is hidden on the terms panel but stays enabled, as the next check requires.
        // isVisible() also needs the window to be showing, so this relies on startInterface
        // leaving it shown.
        QCOMPARE(c->cancelButton->isVisible(), !onTerms);
        QVERIFY(c->cancelButton->isEnabled());
        // On the terms panel the terms button is made transparent, so its state is read from that
        // property and not from its visibility.
        QCOMPARE(c->termsOfServiceButton->isTransparent(), onTerms);
        QVERIFY(!terminationRequested());
    }

    // The host column picks the machine set-up before the interface starts; the steps then run on
    // it. Rows with a disabled check box use only "press icon", as a tick could not take effect
    // there.
    void redMark_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("red");

        QTest::newRow("at start") << "normal" << QStringList{} << false;
        QTest::newRow("icon pressed before accepting") << "normal" << QStringList{"press icon"} << true;
        QTest::newRow("ticking clears it") << "normal" << QStringList{"press icon", "tick"} << false;
        // Only a new icon press brings the mark back. Unticking returns the screen to "not
        // accepted" but is not itself treated as an error.
        QTest::newRow("unticking does not bring it back")
            << "normal" << QStringList{"press icon", "tick", "untick"} << false;
        QTest::newRow("pressed again after unticking")
            << "normal" << QStringList{"press icon", "tick", "untick", "press icon"} << true;
        QTest::newRow("kept on the terms panel and back")
            << "normal" << QStringList{"press icon", "terms", "back"} << true;
        // A disabled check box cannot be ticked, so the user would have no way to clear a mark
        // shown here.
        QTest::newRow("disabled check box (low space) gets no mark")
            << "low space" << QStringList{"press icon"} << false;
        QTest::newRow("disabled check box (package missing) gets no mark")
            << "package missing" << QStringList{"press icon"} << false;
    }

    // The mark is the terms box's border colour, and the box draws it.
    void redMark() {
        QFETCH(QString, host);
        QFETCH(QStringList, steps);
        QFETCH(bool, red);
        TestHost testHost;
        // One billion bytes free is little enough for the interface to disable the check box,
        // which the isEnabled check below confirms.
        if (host == QLatin1String("low space"))
            testHost.config.freeBytes = 1'000'000'000;
        if (host == QLatin1String("package missing"))
            testHost.setPackagePresent(false);
        auto ui = startInterface(testHost);
        CVViewController* c = ui->controller();
        QVERIFY(isShownPanel(*ui, c->installationView));
        // Confirms that the set-up took effect, so that a missing mark in the other two set-ups
        // can be put down to the disabled check box.
        QCOMPARE(c->checkBoxButton->isEnabled(), host == QLatin1String("normal"));
        for (const QString& step : steps)
            perform(c, step);

        // The property and the drawn pixel are checked separately: the colour could be set without
        // a repaint using it. An unmarked box has a transparent border, so the pixel then shows
        // whatever lies behind.
        QCOMPARE(c->termsAndConditionsViewBox->borderColor(),
                 red ? lindrel::widgets::alertRed() : QColor(Qt::transparent));
        const QColor drawn = drawnBorder(c->termsAndConditionsViewBox);
        QVERIFY2(looksRed(drawn) == red, qPrintable(drawn.name()));
    }

    // The terms text is shown, read only; a second opening empties the panel and fills it again
    // rather than adding to what was there.
    void termsPanelText() {
        TestHost host;
        auto ui = startInterface(host);
        CVViewController* c = ui->controller();
        c->termsOfServiceButton->click();
        QVERIFY(isShownPanel(*ui, c->licenseView));
        const QString first = c->licenseTextView->toPlainText();
        // On failure the message carries just the first 200 characters, enough to tell an error
        // text from a badly converted document.
        QVERIFY2(first.contains(QLatin1String("Software Licence Agreement")), qPrintable(first.left(200)));
        QVERIFY(first.contains(QLatin1String("1. Definitions")));
        QVERIFY(first.contains(QLatin1String("not sold")));
        // Control words such as \par would appear if the RTF source were shown as it is instead of
        // being converted.
        QVERIFY(!first.contains(QLatin1String("\\par")));
        QVERIFY(!first.contains(QLatin1String("Helvetica"))); // the font table is not text
        QVERIFY(!first.contains(kMissing));

        // Typing into the view itself tests the real key handling, and not merely a read-only
        // property.
        c->licenseTextView->setFocus();
        QTest::keyClicks(c->licenseTextView, QStringLiteral("xyz"));
        QCOMPARE(c->licenseTextView->toPlainText(), first);
        QVERIFY(!c->licenseTextView->accessibleName().isEmpty());

        c->multipleActionsButton->click(); // Back
        QVERIFY(isShownPanel(*ui, c->installationView));
        QStringList seen;
        // The emptied state is over by the time click() returns, so the text is recorded at every
        // change. Connecting after the first opening keeps that filling out of the list.
        connect(c->licenseTextView, &QTextEdit::textChanged, this,
                [&seen, c] { seen << c->licenseTextView->toPlainText(); });
        c->termsOfServiceButton->click();
        QVERIFY(!seen.isEmpty());
        // The first recorded change has to be the clearing. If the text were added to the old
        // contents, the first entry would not be empty and the final text would hold the terms
        // twice.
        QCOMPARE(seen.first(), QString());
        QCOMPARE(c->licenseTextView->toPlainText(), first);
    }

    // shown tells whether the panel should display terms text; where it is false the "missing"
    // message is expected, whatever the reason the resource cannot be used.
    void termsResource_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("shown");
        QTest::newRow("missing") << "missing" << false;
        QTest::newRow("empty") << "empty" << false;
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("a named pipe (must not block)") << "fifo" << false;
        QTest::newRow("a dangling link") << "dangling link" << false;
        QTest::newRow("far too large") << "huge" << false;
        QTest::newRow("a link to the terms") << "link" << true;
        QTest::newRow("not RTF: its readable text") << "plain" << true;
    }

    // The terms resource missing or unreadable: the panel says so and still works.
    void termsResource() {
        QFETCH(QString, kind);
        QFETCH(bool, shown);
        TestHost host;
        // The bundle is replaced and the resource put in place before the interface starts. For
        // "missing" none of the branches below applies and the path stays unused.
        const QString license = bundleWithoutTerms(host) + QStringLiteral("/License.rtf");
        const QString builtTerms = QStringLiteral(LINDREL_BUILD_BUNDLE_DIR "/Contents/Resources/License.rtf");
        if (kind == QLatin1String("empty")) {
            // Opening for writing creates the file, and closing it unwritten leaves it at zero
            // bytes.
            QFile file(license);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(license));
        } else if (kind == QLatin1String("fifo")) {
            // Opening a pipe for reading normally waits for a writer, and none ever comes here.
            // Code that opened it like an ordinary file would hang the whole test run.
            QCOMPARE(mkfifo(QFile::encodeName(license).constData(), 0600), 0);
        } else if (kind == QLatin1String("dangling link")) {
            // The target name with ".gone" is never created. The link itself can still be made,
            // since a symbolic link does not need an existing target.
            QVERIFY(QFile::link(license + QStringLiteral(".gone"), license));
        } else if (kind == QLatin1String("huge")) {
            QFile file(license);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The size is 1,073,741,824 bytes, so reading it whole into memory would be costly.
            QVERIFY(file.resize(qint64(1) << 30)); // sparse: no disk used
        } else if (kind == QLatin1String("link")) {
            // The counterpart of the dangling link: a link is acceptable as long as it leads to a
            // regular terms file.
            QVERIFY(QFile::link(builtTerms, license));
        } else if (kind == QLatin1String("plain")) {
            QFile file(license);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The write is buffered and reaches the disk when the file object is destroyed at the
            // end of this block, before the interface starts.
            file.write("Plain terms, no markup.\n");
        }
        auto ui = startInterface(host);
        CVViewController* c = ui->controller();
        // Without this check, a bundle that failed to load altogether could pass the "missing"
        // rows for the wrong reason.
        QVERIFY(!c->licenseAgrement->text().isEmpty()); // the bundle's string table is there

        c->termsOfServiceButton->click();
        const QString text = c->licenseTextView->toPlainText();
        if (shown) {
            QVERIFY(text != kMissing);
            QVERIFY(text.contains(kind == QLatin1String("plain") ? QLatin1String("Plain terms, no markup.")
                                                                 : QLatin1String("1. Definitions")));
        } else {
            // The whole text is compared, so no leftover or partly read content may stand beside
            // the message.
            QCOMPARE(text, kMissing);
        }
        c->multipleActionsButton->click(); // Back still works
        QVERIFY(isShownPanel(*ui, c->installationView));
        QCOMPARE(c->multipleActionsButton->title(), localizedText("Install"));
    }

    // quitCommands picks these strings apart: the prefix "ctrl+q log" selects the log window, and
    // the endings "minimized" and "closed" select extra set-up. "ctrl+q log minimized" matches
    // both prefix and ending, while plain "close" does not end in "closed". Keep this in mind when
    // adding a row.
    void quitCommands_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("Quit menu item") << "menu";
        QTest::newRow("Cancel button") << "cancel";
        QTest::newRow("closing the main window") << "close";
        QTest::newRow("Ctrl+Q in the main window") << "ctrl+q main";
        QTest::newRow("Ctrl+Q in the log window") << "ctrl+q log";
        QTest::newRow("Ctrl+Q in the log window, main window minimized") << "ctrl+q log minimized";
        QTest::newRow("Ctrl+Q in the log window, main window closed after the run") << "ctrl+q log closed";
    }

    // During an installation a quit shows the sheet, OK closes it and everything goes on; after the
    // run the same command ends the program at once.
    void quitCommands() {
        QFETCH(QString, command);
        TestHost host;
        auto ui = startInterface(host);
        CVViewController* c = ui->controller();
        QMainWindow* window = ui->mainWindow();
        const bool fromLog = command.startsWith(QLatin1String("ctrl+q log"));
        activate(fromLog ? ui->logWindow() : window);
        // The same command is issued during and after the run, so it is kept in one place. All the
        // Ctrl+Q variants reach the last branch and differ only in the window that gets the key.
        auto quit = [&] {
            if (command == QLatin1String("menu"))
                c->quitMenuItem->trigger();
            else if (command == QLatin1String("cancel"))
                c->cancelButton->click();
            else if (command == QLatin1String("close"))
                window->close();
            else
                QTest::keyClick(fromLog ? ui->logWindow() : window, Qt::Key_Q, Qt::ControlModifier);
        };
        // Minimizing comes after the log window was activated, so the command is given while the
        // main window is out of sight.
        if (command.endsWith(QLatin1String("minimized")))
            window->showMinimized();

        if (command.endsWith(QLatin1String("closed"))) { // the main window cannot close during a run
            QVERIFY(window->close());
            QVERIFY(!terminationRequested()); // the log window keeps the program running
            // Closing the main window can move the focus, so the log window is activated again
            // before it gets the key.
            activate(ui->logWindow());
            quit();
            QVERIFY(terminationRequested());
            return;
        }

        // No installation really runs; setting this global flag is enough to make the program
        // treat a quit as coming in the middle of one.
        installationInProgress = true;
        quit();
        // Control has already returned from quit(), so the sheet must open without a nested event
        // loop. If it waited for its answer there, the test would never get this far.
        QVERIFY(c->quitAppWarningSheet->isVisible());
        // The sheet belongs to the main window even when the command came from the log window.
        // That is why a minimized main window has to be restored, as checked below.
        QCOMPARE(c->quitAppWarningSheet->parentWidget(), window);
        QVERIFY(c->quitAppWarningSheet->windowModality() == Qt::WindowModal);
        QVERIFY(window->isVisible());
        QVERIFY(!window->isMinimized());
        QVERIFY(!terminationRequested());

        // The button is looked up by object name, so the sheet has to keep the name
        // "sheetOKButton".
        c->quitAppWarningSheet->findChild<QPushButton*>(QStringLiteral("sheetOKButton"))->click();
        QVERIFY(!c->quitAppWarningSheet->isVisible());
        QVERIFY(window->isVisible());
        // OK merely dismisses the warning; it must neither stop the run nor leave a quit pending
        // for later.
        QVERIFY(installationInProgress);
        QVERIFY(!terminationRequested());

        installationInProgress = false;
        // The sheet was shown on the main window and may have taken the focus with it, so the log
        // window has to be made active before the second Ctrl+Q.
        if (fromLog)
            activate(ui->logWindow());
        quit();
        QVERIFY(!c->quitAppWarningSheet->isVisible());
        QVERIFY(terminationRequested());
    }

    void endsAtOnce_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("action button reading Finish") << "finish";
        QTest::newRow("Close button of the result panel") << "close";
    }

    void endsAtOnce() {
        QFETCH(QString, control);
        TestHost host;
        // This has to be set before the interface starts, because the title is checked straight
        // after start-up with no step in between.
        host.setHostApplicationInstalled(false); // the validation panel: the button reads Finish
        auto ui = startInterface(host);
        CVViewController* c = ui->controller();
        QCOMPARE(c->multipleActionsButton->title(), localizedText("Finish"));
        // click() does nothing on a disabled button, so Close has to be enabled by hand when no
        // run has brought up the result panel.
        if (control == QLatin1String("close")) { // as the result panel shows it
            c->closeButton->setEnabled(true);
            c->closeButton->setHidden(false);
        }
        (control == QLatin1String("finish") ? c->multipleActionsButton : c->closeButton)->click();
        QVERIFY(terminationRequested());
        QVERIFY(!c->quitAppWarningSheet->isVisible());
    }

    // Keys are stored as int and cast back when pressed. The presses column tells which control
    // answered: 1 means the action button was clicked, while 0 with ends set means that Cancel or
    // Close did the work.
    void keys_data() {
        QTest::addColumn<QString>("panel"); // where the key is pressed
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("after"); // the panel afterwards
        QTest::addColumn<int>("presses");   // of the action button
        QTest::addColumn<bool>("ends");

        QTest::newRow("Return, installation panel, not accepted")
            << "installation" << false << int(Qt::Key_Return) << "installation" << 0 << false;
        QTest::newRow("Return, installation panel, accepted: Install")
            << "installation" << true << int(Qt::Key_Return) << "installation" << 1 << false;
        // Qt reports the keypad's Enter as a different key from Return, so it needs its own row.
        QTest::newRow("Enter, installation panel, accepted: Install")
            << "installation" << true << int(Qt::Key_Enter) << "installation" << 1 << false;
        QTest::newRow("Return, terms panel: Back")
            << "terms" << false << int(Qt::Key_Return) << "installation" << 1 << false;
        // Escape leaves the terms through the Back button and must not reach Cancel, which would
        // end the program.
        QTest::newRow("Escape, terms panel: Back")
            << "terms" << true << int(Qt::Key_Escape) << "installation" << 1 << false;
        QTest::newRow("Escape, installation panel: Cancel")
            << "installation" << false << int(Qt::Key_Escape) << "installation" << 0 << true;
        // Escape follows the Cancel button as shown: with none on this panel, the key has to do
        // nothing at all.
        QTest::newRow("Escape, validation panel: no Cancel shown")
            << "validation" << false << int(Qt::Key_Escape) << "validation" << 0 << false;
        QTest::newRow("Return, validation panel: Finish")
            << "validation" << false << int(Qt::Key_Return) << "validation" << 1 << true;
        // The action button is disabled on this panel, so Return has to go to Close instead, and
        // no press of the action button is counted.
        QTest::newRow("Return, result panel: Close")
            << "result" << true << int(Qt::Key_Return) << "result" << 0 << true;
    }

    void keys() {
        QFETCH(QString, panel);
        QFETCH(bool, ticked);
        QFETCH(int, key);
        QFETCH(QString, after);
        QFETCH(int, presses);
        QFETCH(bool, ends);
        TestHost host;
        host.setHostApplicationInstalled(panel != QLatin1String("validation"));
        // Should Install go ahead, the rights are refused: the installation panel stays.
        host.config.rights = lindrel::platform::Rights::Refused;
        auto ui = startInterface(host);
        CVViewController* c = ui->controller();
        QMainWindow* window = ui->mainWindow();
        if (ticked)
            perform(c, QStringLiteral("tick"));
        if (panel == QLatin1String("terms"))
            perform(c, QStringLiteral("terms"));
        // The result panel is brought up directly instead of running an installation. The action
        // button is put in its after-run state first, so that Return cannot land on it.
        if (panel == QLatin1String("result")) { // the action button as a run leaves it
            c->multipleActionsButton->setTransparent(true);
            c->multipleActionsButton->setEnabled(false);
            c->displayInstallFinishedView();
        }
        activate(window);
        // Created after the set-up, so it counts only what the key causes. A disabled button emits
        // no clicked signal, which is why Return before acceptance gives 0.
        QSignalSpy pressed(c->multipleActionsButton, &QPushButton::clicked);

        // The key goes to the window and not to a particular button, so the window has to find the
        // control that answers it.
        QTest::keyClick(window, Qt::Key(key));
        QCOMPARE(pressed.size(), presses);
        QCOMPARE(terminationRequested(), ends);
        // Any name other than the three tested here means the validation panel, so a misspelled
        // value would be checked against that.
        QWidget* expected = after == QLatin1String("installation") ? c->installationView
                            : after == QLatin1String("terms")      ? c->licenseView
                            : after == QLatin1String("result")     ? c->installationResultView
                                                                   : c->validationView;
        QVERIFY(isShownPanel(*ui, expected));
        if (after == QLatin1String("installation")) {
            QCOMPARE(c->multipleActionsButton->title(), localizedText("Install"));
            // The tick must outlast the key press. Escape from the terms with the box ticked
            // brings Install back enabled; Return from the terms without a tick brings it back
            // disabled.
            QCOMPARE(c->multipleActionsButton->isEnabled(), ticked);
            QVERIFY(c->cancelButton->isVisible());
        }
    }
};

// Generates a main() that creates the application object and runs the class. The .moc file is
// included below because a Q_OBJECT class defined in a .cpp file needs its generated code in the
// same unit.
QTEST_MAIN(TestInstallScreen)
#include "tst_installscreen.moc"
