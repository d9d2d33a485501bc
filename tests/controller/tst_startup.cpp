// Start-up as the user sees it: the first panel for each outcome of the prerequisite checks, the
// package found or missing, and the version and free-space facts.
#include "Box.h"
#include "Button.h"
#include "CVAppDelegate.h"
#include "CVGlobalConstants.h"
#include "CVSourceView.h"
#include "CVViewController.h"
#include "Colors.h"
#include "ImageView.h"
#include "MainInterface.h"
#include "TestHost.h"
#include "TestInterface.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Foundation.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>

using lindrel::MainInterface;
using lindrel::platform::Bundle;

namespace {

// Expected texts come from the same string table that the controls use, so the comparisons hold in
// whatever language is loaded. An unknown key comes back as the key itself, so a missing table
// would go unnoticed here; stringTableIsLoaded() guards against that.
QString localizedText(const char* key) {
    return Bundle::localizedString(QString::fromLatin1(key));
}

// The controller reports these through requirementsCheckStatus: 0 for the hardware alert, -1 for
// validation, and 1 for both installation outcomes. Low space therefore can't be told from the
// status alone; the tests look at the check box, the red texts and the log.
enum class Outcome { HardwareAlert, Validation, Installation, InstallationLowSpace };
// Where the preference files mention the host package. MachineEntryWithoutVersion also writes the
// user's file, so that the two entries contradict each other.
enum class Store { None, UserHasVersion, MachineEntryWithoutVersion };

// Copies of what the alert displayed, kept because the box itself is gone by the time the test can
// look at it.
struct AlertSeen {
    bool shown = false;
    QString text;
    QString informative;
    QStringList buttons;
};

// Answers the hardware alert as a user would: reads it, then presses its only button.
void answerAlertLater(AlertSeen* seen) {
    // The alert is modal and blocks the start-up call, so the answer has to come from the alert's
    // own event loop. The timer may fire before the box is up; it then arms itself again. Arm it
    // only where an alert is due, and keep the object behind the pointer alive until the box has
    // been answered.
    QTimer::singleShot(0, [seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            answerAlertLater(seen);
            return;
        }
        seen->shown = true;
        seen->text = box->text();
        seen->informative = box->informativeText();
        for (QAbstractButton* button : box->buttons())
            seen->buttons << button->text();
        // The click comes last because it closes the box and lets the blocked start-up go on; the
        // texts have to be copied before that.
        box->buttons().value(0)->click();
    });
}

// Marks every text of the string table, so that a test can tell which key a control shows; each
// carries an "&", which must show as written.
class MarkingTranslator : public QTranslator {
public:
    // The source text is the key, so "Finish" becomes "[Finish & co]". A null string for other
    // contexts means "no translation" to Qt, which then goes on to the next translator and finally
    // to the source text.
    QString translate(const char* context, const char* sourceText, const char*, int) const override {
        if (qstrcmp(context, "Localizable") != 0)
            return QString();
        return QStringLiteral("[%1 & co]").arg(QString::fromUtf8(sourceText));
    }
    // A translator that has loaded no file calls itself empty by default, and installTranslator()
    // then reports failure. This one makes its texts in code, so it has to say otherwise.
    bool isEmpty() const override { return false; }
};

// What a screen reader or the user reads on a control: the text without shortcut markers.
QString shownText(QObject* control) {
    // Menu items are actions, not widgets, so they are read through iconText(), which Qt derives
    // from the text by dropping shortcut markers. A text set as "[Close && co]" reads "[Close &
    // co]", while one set with a single "&" loses it and fails the comparison.
    if (auto* action = qobject_cast<QAction*>(control))
        return action->iconText();
    // An object without an accessible interface gives an empty string, which fails a comparison
    // with an expected text instead of crashing the test.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// Two conditions are needed: the panel sits in the box that holds the current panel, and nothing
// between it and the main window hides it. isVisibleTo() leaves out whether the main window itself
// is on screen.
bool isShownPanel(const MainInterface& ui, QWidget* panel) {
    return lindrel::widgets::superviewBox(panel) == ui.controller()->installationBox &&
           panel->isVisibleTo(ui.mainWindow());
}

bool isRed(const QWidget* w) {
    return lindrel::widgets::textColor(w) == lindrel::widgets::alertRed();
}

} // namespace

// Needed so that addColumn() and QFETCH can carry these types through the data tables.
Q_DECLARE_METATYPE(std::optional<int64_t>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Store)

class TestStartup : public QObject {
    Q_OBJECT

    static std::unique_ptr<MainInterface> start(TestHost& host) { return startInterface(host); }

private slots:
    // The other tests compare one looked-up text with another, which would also succeed if all
    // keys came back untranslated. So one known key must differ from its text, and an unknown key
    // must come back unchanged.
    void stringTableIsLoaded() {
        TestHost host;
        auto ui = start(host);
        QVERIFY(localizedText("Finish") != QLatin1String("Finish"));
        QCOMPARE(localizedText("NoSuchKey.Anywhere"), QStringLiteral("NoSuchKey.Anywhere"));
    }

    void controlsShowTheirKeys_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("key");
        // The first entry serves as the row's name and as the lookup name in the test's hash, so
        // the two lists must agree. The keys must match the string table letter for letter, odd
        // spellings included.
        const char* rows[][2] = {
            {"aboutMenuItem", "AboutWrapper"},
            {"installerLog", "InstallerLog"},
            {"hideMenuItem", "HideWrapper"},
            {"hideOthers", "HideOthers"},
            {"showAll", "ShowAll"},
            {"quitMenuItem", "QuitWrapper"},
            {"agreeTermsOfCorvane", "IAgreeTermsOfCorvane"},
            {"titleDragandDropMessage", "TitleMessage"},
            {"initInProgressLabel", "Intializing"},
            {"termsOfServiceButton", "TermsOfService"},
            {"cancelButton", "Cancel"},
            {"closeButton", "Close"},
            {"installButton", "Install"},
            {"licenseAgrement", "License"},
            {"multipleActionsButton", "Install"},
            {"infoLabel", "InfoMessage"},
        };
        for (const auto& row : rows)
            QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
    }

    // Each control shows the text of its own key, "&" included.
    void controlsShowTheirKeys() {
        QFETCH(QString, field);
        QFETCH(QString, key);
        TestHost host;
        // start() can't be used here, since it returns an interface that is already built. The
        // marking translator has to go in after the bundle's table is loaded, because Qt asks the
        // latest installed translator first, and before the controls take their texts.
        host.activate();
        lindrel::platform::Bundle::main().loadLocalizations();
        MarkingTranslator marking; // searched before the bundle's table, installed earlier
        QCoreApplication::installTranslator(&marking);
        auto ui = std::make_unique<MainInterface>();
        // By now the controls must have taken their texts, and they must keep them: the checks
        // below still expect the marked versions after the translator is gone.
        QCoreApplication::removeTranslator(&marking);
        CVViewController* c = ui->controller();
        // QObject is the common base of the actions and the widgets, so one table can hold both
        // kinds.
        const QHash<QString, QObject*> controls = {
            {"aboutMenuItem", c->aboutMenuItem},
            {"installerLog", c->installerLog},
            {"hideMenuItem", c->hideMenuItem},
            {"hideOthers", c->hideOthers},
            {"showAll", c->showAll},
            {"quitMenuItem", c->quitMenuItem},
            {"agreeTermsOfCorvane", c->agreeTermsOfCorvane},
            {"titleDragandDropMessage", c->titleDragandDropMessage},
            {"initInProgressLabel", c->initInProgressLabel},
            {"termsOfServiceButton", c->termsOfServiceButton},
            {"cancelButton", c->cancelButton},
            {"closeButton", c->closeButton},
            {"installButton", c->installButton},
            {"licenseAgrement", c->licenseAgrement},
            {"multipleActionsButton", c->multipleActionsButton},
            {"infoLabel", c->infoLabel},
        };
        // A name missing from the hash and a field left unconnected both give null here, so this
        // one check catches either.
        QObject* control = controls.value(field);
        QVERIFY(control);
        const QString expected = QStringLiteral("[%1 & co]").arg(key);
        QCOMPARE(shownText(control), expected);
        // title() must return the plain text with a single "&", not a form escaped for display;
        // otherwise a comparison with a localized text would fail for texts that contain one.
        if (auto* button = qobject_cast<lindrel::widgets::Button*>(control))
            QCOMPARE(button->title(), expected); // what the action button's branch compares
    }

    void everyInterfaceFieldIsConnected() {
        TestHost host;
        auto ui = start(host);
        CVViewController* c = ui->controller();
        // The fields have many unrelated types; as plain addresses they fit in one list that can
        // be checked for null and for duplicates.
        const QList<const void*> fields = {c->packageNameLabel,
                                           c->destinationNameLabel,
                                           c->progressInfoLabel,
                                           c->topInfoLabel,
                                           c->installProgressViewBoldLabel,
                                           c->installationResultLabel,
                                           c->installationSubResultLabel,
                                           c->infoLabel,
                                           c->validationErrorLongLabel,
                                           c->validationErrorShortLabel,
                                           c->initInProgressLabel,
                                           c->agreeTermsOfCorvane,
                                           c->titleDragandDropMessage,
                                           c->licenseAgrement,
                                           c->installError,
                                           c->showLogMenuItem,
                                           c->aboutMenuItem,
                                           c->installerLog,
                                           c->hideMenuItem,
                                           c->hideOthers,
                                           c->showAll,
                                           c->quitMenuItem,
                                           c->logTextView,
                                           c->licenseTextView,
                                           c->installProgressIndicator,
                                           c->validationIndicator,
                                           c->multipleActionsButton,
                                           c->cancelButton,
                                           c->checkBoxButton,
                                           c->termsOfServiceButton,
                                           c->closeButton,
                                           c->installButton,
                                           c->sourceIconView,
                                           c->installationBox,
                                           c->termsAndConditionsViewBox,
                                           c->quitAppWarningSheet,
                                           c->parentWindow,
                                           c->logWindow,
                                           c->installationView,
                                           c->validationView,
                                           c->installationProgressView,
                                           c->installationResultView,
                                           c->termsAndConditionsView,
                                           c->licenseView,
                                           c->installationResultImageView,
                                           c->installationInProgressImageView,
                                           c->arrowImageView,
                                           c->warningSheetImageView,
                                           c->validationFailedImageView,
                                           c->logToolBar,
                                           c->searchItem,
                                           c->saveButtonItem};
        // The fixed count makes a change to the list deliberate: whoever adds or drops a field has
        // to adjust both numbers.
        QCOMPARE(fields.size(), 52);
        // The number in the message counts from 1, in the order of the list above.
        for (int i = 0; i < fields.size(); ++i)
            QVERIFY2(fields[i], qPrintable(QStringLiteral("field %1 is not connected").arg(i + 1)));
        // A set drops duplicates, so a size of 52 proves that no two fields point to the same
        // object, as a copied assignment line would cause.
        QCOMPARE(QSet<const void*>(fields.begin(), fields.end()).size(), 52);
        // The log toolbar holds one item before any retrieval; the menu item starts hidden and disabled.
        QCOMPARE(c->logToolBar->actions().size(), 1);
        QVERIFY(!c->showLogMenuItem->isVisible());
        QVERIFY(!c->showLogMenuItem->isEnabled());
    }

    // The rows fix the order of the checks as well as their results: processor first, then host
    // application, then free space. A failure ends the sequence, so rows with two failing
    // conditions show which one wins.
    void prerequisiteOutcomes_data() {
        QTest::addColumn<std::optional<int64_t>>("cpuType"); // nullopt: the query fails
        QTest::addColumn<bool>("hostApplication");
        QTest::addColumn<Store>("store");
        QTest::addColumn<QString>("version");
        QTest::addColumn<quint64>("freeBytes");
        QTest::addColumn<Outcome>("outcome");

        const std::optional<int64_t> x86 = 7;
        const quint64 ample = 500'000'000'000ULL;
        // Everything but the processor is in order in this row and the next, so only the processor
        // can cause the alert.
        QTest::newRow("64-bit ARM processor") << std::optional<int64_t>(16777228) << true << Store::None
                                              << "13.6.1" << ample << Outcome::HardwareAlert;
        // A processor that can't be determined is treated like an unsupported one.
        QTest::newRow("processor query fails")
            << std::optional<int64_t>() << true << Store::None << "13.6.1" << ample << Outcome::HardwareAlert;
        QTest::newRow("host application missing")
            << x86 << false << Store::None << "13.6.1" << ample << Outcome::Validation;
        // Ten bytes would fail the space check too, but the missing host application is found
        // first and decides the panel.
        QTest::newRow("missing, and low space not examined")
            << x86 << false << Store::None << "13.6.1" << quint64(10) << Outcome::Validation;
        QTest::newRow("all met") << x86 << true << Store::None << "13.6.1" << ample << Outcome::Installation;
        // The limit is inclusive: 2,000,000,000 / 1,000,000,000 is exactly 2.0, which is enough.
        QTest::newRow("exactly 2.0 GB passes")
            << x86 << true << Store::None << "13.6.1" << quint64(2'000'000'000) << Outcome::Installation;
        // One byte less gives 1.999999999. The check must use the unrounded value, since rounding
        // to two places would make it 2.00 and let it pass.
        QTest::newRow("1999999999 bytes fail") << x86 << true << Store::None << "13.6.1"
                                               << quint64(1'999'999'999) << Outcome::InstallationLowSpace;
        // On 10.5 a gigabyte is 1,073,741,824 bytes, so the same 2,000,000,000 bytes are only
        // about 1.86 and miss the limit of 2.0.
        QTest::newRow("2e9 bytes fail on 10.5 (binary gigabytes)")
            << x86 << true << Store::None << "10.5.8" << quint64(2'000'000'000)
            << Outcome::InstallationLowSpace;
        // An entry with a version is enough to pass, even though the application itself is not
        // installed.
        QTest::newRow("host application listed in the user's store")
            << x86 << false << Store::UserHasVersion << "13.6.1" << ample << Outcome::Installation;
        // The machine-wide entry replaces the user's as a whole. If the two were merged key by
        // key, version 5.4 from the user's file would show through and the outcome would be
        // Installation.
        QTest::newRow("machine-wide entry without version overrides the user's")
            << x86 << false << Store::MachineEntryWithoutVersion << "13.6.1" << ample << Outcome::Validation;
    }

    void prerequisiteOutcomes() {
        QFETCH(std::optional<int64_t>, cpuType);
        QFETCH(bool, hostApplication);
        QFETCH(Store, store);
        QFETCH(QString, version);
        QFETCH(quint64, freeBytes);
        QFETCH(Outcome, outcome);

        // The whole host has to be set up before start(), because the checks run during start-up
        // and their results are fixed when it returns.
        TestHost host;
        host.config.cpuType = cpuType;
        // An empty optional stands for a query that fails, not for a query that returns some odd
        // value.
        host.config.cpuQueryFails = !cpuType.has_value();
        host.config.freeBytes = freeBytes;
        host.setProductVersion(version);
        host.setHostApplicationInstalled(hostApplication);
        const QString package = QStringLiteral("Ostrel Tessarin Package");
        // The user's file is written for both stores, so that the machine-wide case has a valid
        // version to override.
        if (store != Store::None)
            host.writePlist(
                QStringLiteral("/Users/user/Library/Preferences/com.corvane.packageversion.plist"),
                QVariantMap{{package, QVariantMap{{QStringLiteral("version"), QStringLiteral("5.4")}}}});
        if (store == Store::MachineEntryWithoutVersion)
            host.writePlist(QStringLiteral("/Library/Preferences/Corvane/com.corvane.packageversion.plist"),
                            QVariantMap{{package, QVariantMap{{QStringLiteral("build"), 12}}}}, true);

        AlertSeen alert;
        // This must be armed before start(), which doesn't return until the alert is answered. For
        // the other outcomes no box would come and the timer would keep arming itself.
        if (outcome == Outcome::HardwareAlert)
            answerAlertLater(&alert);
        auto ui = start(host);
        CVViewController* c = ui->controller();
        const QString log = c->internalLogSnapshot();

        if (outcome == Outcome::HardwareAlert) {
            QVERIFY(alert.shown);
            QCOMPARE(alert.text, QStringLiteral("Lindrel"));
            QCOMPARE(alert.informative, localizedText("ERROR_HW_MACHINE_MSG"));
            QCOMPARE(alert.buttons, QStringList{localizedText("Close")});
            QVERIFY(lindrel::platform::terminationRequested());
            // The two log checks that follow show that start-up stopped at the processor: neither
            // the host application nor the disk space left a message.
            QCOMPARE(c->requirementsCheckStatus, 0);
            QVERIFY(!log.contains(QLatin1String("TSN package")));
            QVERIFY(!log.contains(QLatin1String("minimum disk space")));
            return;
        }
        QVERIFY(!alert.shown);
        QVERIFY(!lindrel::platform::terminationRequested());
        // The progress indicator and its label must be gone when start() returns, which shows that
        // the checks are over and the panel below is the final one.
        QVERIFY(c->validationIndicator->isHidden());
        QVERIFY(c->initInProgressLabel->isHidden());

        if (outcome == Outcome::Validation) {
            QCOMPARE(c->requirementsCheckStatus, -1);
            QVERIFY(isShownPanel(*ui, c->validationView));
            QVERIFY(!isShownPanel(*ui, c->installationView));
            QVERIFY(c->validationErrorShortLabel->isVisible());
            QCOMPARE(c->validationErrorLongLabel->text(), localizedText("TSN54WarningMessage"));
            QVERIFY(c->validationFailedImageView->image());
            QVERIFY(c->termsOfServiceButton->isHidden());
            // With nothing to install, the action button turns into "Finish" and Cancel
            // disappears, leaving a single way out.
            QCOMPARE(c->multipleActionsButton->title(), localizedText("Finish"));
            QVERIFY(c->cancelButton->isHidden());
            QVERIFY(log.contains(
                QLatin1String("TSN package is not installed. Will show the warning message.\n")));
            QVERIFY(log.contains(localizedText("TSN54WarningMessage") + QLatin1Char('\n')));
            return;
        }

        QCOMPARE(c->requirementsCheckStatus, 1);
        QVERIFY(isShownPanel(*ui, c->installationView));
        QVERIFY(!isShownPanel(*ui, c->validationView));
        QCOMPARE(c->multipleActionsButton->title(), localizedText("Install"));
        QVERIFY(!c->multipleActionsButton->isEnabled());
        QVERIFY(c->cancelButton->isVisible());
        QVERIFY(c->cancelButton->isEnabled());
        QVERIFY(c->closeButton->isHidden());
        // Low space still opens the installation panel; what changes is that the check box is
        // disabled, two labels turn red and the info text is replaced. Comparing with the flag
        // also proves that none of this happens when there is enough space.
        const bool low = outcome == Outcome::InstallationLowSpace;
        QCOMPARE(c->checkBoxButton->isEnabled(), !low);
        QCOMPARE(isRed(c->destinationNameLabel), low);
        QCOMPARE(isRed(c->infoLabel), low);
        QCOMPARE(c->infoLabel->text(),
                 low ? localizedText("DiskSpaceLowMessage") : localizedText("InfoMessage"));
        // Comparing two booleans checks both directions: the message is present when space is low
        // and absent otherwise.
        QCOMPARE(log.contains(
                     QLatin1String("The minimum disk space is required to install this package is 2.0 GB. "
                                   "Installer will quit now.\n")),
                 low);
    }

    void package_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("asFolder");
        QTest::newRow("flat file") << true << false;
        QTest::newRow("bundle folder") << true << true;
        // The folder flag has no bearing on this row, as there is no package to give a form to.
        QTest::newRow("missing") << false << false;
    }

    void package() {
        QFETCH(bool, present);
        QFETCH(bool, asFolder);
        TestHost host;
        host.setPackagePresent(present, asFolder);
        auto ui = start(host);
        CVViewController* c = ui->controller();

        QVERIFY(isShownPanel(*ui, c->installationView)); // prerequisites pass either way
        // QCOMPARE needs both sides to have the same type, hence the conversion to bool. A missing
        // package leaves the initialization incomplete, although the installation panel is shown.
        QCOMPARE(bool(isInitializationComplete), present);
        QCOMPARE(c->checkBoxButton->isEnabled(), present);
        QCOMPARE(c->internalLogSnapshot().contains(QLatin1String("Error: Package is missing\n")), !present);
        QCOMPARE(isRed(c->packageNameLabel), !present);
        // This is checked first because the size comparison below goes through the pointer.
        QVERIFY(sourceIconImage);
        QCOMPARE(c->sourceIconView->image(), sourceIconImage);
        // The shared image itself must have the size of the view, not only be drawn at that size.
        QCOMPARE(sourceIconImage->size(), QSizeF(c->sourceIconView->size()));
        if (present) {
            QCOMPARE(c->packageNameLabel->text(), QStringLiteral("Lindrel"));
            QCOMPARE(ui->mainWindow()->windowTitle(),
                     lindrel::platform::stringWithFormat(localizedText("InstallTitle"),
                                                         {QStringLiteral("Lindrel")}));
            QCOMPARE(sourceIconImage, Bundle::main().imageNamed(QStringLiteral("Installer.icns")));
            QVERIFY(c->arrowImageView->image());
            QCOMPARE(c->infoLabel->text(), localizedText("InfoMessage"));
        } else {
            QCOMPARE(c->packageNameLabel->text(), localizedText("MissingPackage"));
            QCOMPARE(sourceIconImage, Bundle::main().imageNamed(QStringLiteral("Alert.png")));
            QVERIFY(!c->arrowImageView->image());
            QVERIFY(!isTermsAndConditionsAccepted);
        }
    }

    void versionAndFreeSpace_data() {
        QTest::addColumn<std::optional<QString>>("productVersion");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<quint64>("freeBytes");
        QTest::addColumn<QString>("shownSpace");
        // In decimal gigabytes this is 2.147483648, cut to "2.14"; ordinary rounding would give
        // "2.15" and claim more than is free.
        const quint64 twoBinary = 2'147'483'648ULL; // 2.00 binary gigabytes, 2.147 decimal ones
        // Shown rounded down: never more than is free.
        QTest::newRow("10.5.8 counts binary gigabytes")
            << std::optional<QString>("10.5.8") << 10 << 5 << twoBinary << "2.00";
        QTest::newRow("10.5: 2e9 bytes")
            << std::optional<QString>("10.5") << 10 << 5 << quint64(2'000'000'000) << "1.86";
        QTest::newRow("10.6.8 counts decimal gigabytes")
            << std::optional<QString>("10.6.8") << 10 << 6 << quint64(2'000'000'000) << "2.00";
        // 1.999999999 is shown as "1.99". Rounded to "2.00" it would seem to meet the very limit
        // that it fails.
        QTest::newRow("11.5: just under the limit")
            << std::optional<QString>("11.5") << 11 << 5 << quint64(1'999'999'999) << "1.99";
        QTest::newRow("11.2.3") << std::optional<QString>("11.2.3") << 11 << 2 << twoBinary << "2.14";
        // This row catches a floating-point trap: 0.29 * 100 comes out slightly below 29 in a
        // double, so simply cutting it off would show "0.28".
        QTest::newRow("290,000,000 bytes")
            << std::optional<QString>("13.6.1") << 13 << 6 << quint64(290'000'000) << "0.29";
        // A missing minor number counts as 0.
        QTest::newRow("single number") << std::optional<QString>("12") << 12 << 0 << twoBinary << "2.14";
        // An unknown version is reported as 0.0 but must not be taken for an old system: the space
        // is counted in decimal gigabytes, "2.14", where a plain "older than 10.6" test would give
        // "2.00".
        QTest::newRow("no version file") << std::optional<QString>() << 0 << 0 << twoBinary << "2.14";
        QTest::newRow("not a number") << std::optional<QString>("beta") << 0 << 0 << twoBinary << "2.14";
    }

    void versionAndFreeSpace() {
        QFETCH(std::optional<QString>, productVersion);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(quint64, freeBytes);
        QFETCH(QString, shownSpace);
        TestHost host;
        host.setProductVersion(productVersion);
        host.config.freeBytes = freeBytes;
        // A volume name set by the test proves that the label takes it from the host's data and
        // not from a fixed text.
        host.config.volumeName = QStringLiteral("Studio Disk");
        auto ui = start(host);
        CVViewController* c = ui->controller();

        QCOMPARE(c->osVersionMajor, major);
        QCOMPARE(c->osVersionMinor, minor);
        // The log line carries only major and minor, so 10.5.8 appears as "10.5".
        QVERIFY(c->internalLogSnapshot().contains(
            QStringLiteral("MacOS Version: %1.%2\n").arg(major).arg(minor)));
        // The leading line break makes sure that the entry starts a line of its own.
        QVERIFY(c->internalLogSnapshot().contains(QLatin1String("\nSystem Language: ")));
        QVERIFY(c->internalLogSnapshot().contains(QLatin1String("\nSystem Locale Identifier: ")));
        QCOMPARE(c->destinationNameLabel->text(),
                 QStringLiteral("Studio Disk\n(%1: %2 GB)").arg(localizedText("AvailableSpace"), shownSpace));
    }

    // A free-space query that fails counts as no space: 0.00 GB and the low-space outcome.
    void failedFreeSpaceQuery() {
        TestHost host;
        host.config.freeSpaceQueryFails = true;
        auto ui = start(host);
        CVViewController* c = ui->controller();
        QCOMPARE(c->freeSpace, 0.0);
        QVERIFY(c->destinationNameLabel->text().endsWith(QLatin1String(": 0.00 GB)")));
        // Like a measured shortage, the failed query leads to the installation panel with the
        // check box disabled, not to the validation panel.
        QVERIFY(isShownPanel(*ui, c->installationView));
        QVERIFY(!c->checkBoxButton->isEnabled());
        QVERIFY(isRed(c->infoLabel));
        QCOMPARE(c->infoLabel->text(), localizedText("DiskSpaceLowMessage"));
    }

    // Closing the last window ends the program unless an installation runs; an open log window
    // keeps it running.
    void lastWindowClosedEndsProgram() {
        TestHost host;
        auto ui = start(host);
        // Without this check, a request already pending would let the final one succeed for the
        // wrong reason.
        QVERIFY(!lindrel::platform::terminationRequested());

        // The log window has to be open before the main window closes; otherwise the main window
        // would be the last one and its closing would end the program.
        ui->logWindow()->show();
        QVERIFY(ui->mainWindow()->close());
        QVERIFY(!lindrel::platform::terminationRequested());
        QVERIFY(ui->logWindow()->close());
        QVERIFY(lindrel::platform::terminationRequested());
    }

    void mainWindowStaysOpenDuringAnInstallation() {
        TestHost host;
        auto ui = start(host);
        QMainWindow* window = ui->mainWindow();

        // The flag is shared state that the program consults, so setting it by hand is enough; no
        // installation has to run. Two places must respect it: the window refuses to close, and
        // the delegate refuses to end the program.
        installationInProgress = true;
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        QVERIFY(!ui->delegate()->applicationShouldTerminateAfterLastWindowClosed(nullptr));

        // Clearing the flag shows that it alone held the window open, and keeps it from carrying
        // over into a later test in the same process.
        installationInProgress = false;
        QVERIFY(window->close());
        QVERIFY(ui->delegate()->applicationShouldTerminateAfterLastWindowClosed(nullptr));
    }
};

// The generated main() runs the private slots as tests, pairing those that have a "_data" twin
// with its rows. The moc output is included below because the Q_OBJECT class is defined in a
// source file rather than a header.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
