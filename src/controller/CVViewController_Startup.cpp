// Start-up: the sequence that runs once the interface is loaded, the localized texts, the package
// lookup and the swap to the installation panel.
#include "CVViewController.h"

#include "Box.h"
#include "Button.h"
#include "CVGlobalConstants.h"
#include "CVSourceView.h"
#include "Colors.h"
#include "ImageView.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Foundation.h"
#include "platform/NotificationCenter.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>

using lindrel::platform::Bundle;
using lindrel::platform::stringWithFormat;

namespace {

// Sets up the window's first state and decides, by whether Setup.pkg is found, if the user may go
// on. awakeFromNib subscribes to notifications, opens the log, fills in the texts and locks the
// controls before it looks for the package. A found package unlocks the terms check box; a missing
// one leaves it locked and shows an alert. Later the validation view gives way to the installation
// view, which brings the cancel button back.
QString localized(const char* key) {
    return Bundle::localizedString(QString::fromLatin1(key));
}

// The texts of the interface are formats without arguments: "%%" shows as one percent sign.
QString formattedText(const char* key) {
    return stringWithFormat(localized(key));
}

} // namespace

void CVViewController::awakeFromNib() {
    auto& center = lindrel::platform::NotificationCenter::defaultCenter();
    // Both callbacks capture this, so neither may run once the controller is gone; the tokens of
    // the two registrations are kept in observerTokens_.
    observerTokens_ << center.addObserver(PerformDragOperationNotification,
                                          [this] { proceedWithInstallation(); });
    observerTokens_ << center.addObserver(TermsNotAcceptedNotification,
                                          [this] { showBorderOnTermsAndConditionsView(); });

    // Comes before the package lookup, which writes to the log when the package is missing.
    initLogFile();
    initializeNIB();

    // Must stay ahead of initSelectedOstrelApp, which enables the box when the package exists;
    // placed after it, this line would lock the box again.
    checkBoxButton->setEnabled(false);
    termsAndConditionsViewBox->setBorderColor(Qt::transparent);
    validationErrorShortLabel->setHidden(true);
    multipleActionsButton->setTitle(localized("Finish"));
    cancelButton->setEnabled(false);
    cancelButton->setHidden(true);
    closeButton->setEnabled(false);
    closeButton->setHidden(true);

    initSelectedOstrelApp();
    checkInstallationPrerequisites();
}

void CVViewController::initializeNIB() {
    // Qt reads a single ampersand in an action's or check box's text as a shortcut marker, so such
    // texts are escaped, after formatting, to show it as written.
    aboutMenuItem->setText(lindrel::widgets::withLiteralAmpersands(formattedText("AboutWrapper")));
    installerLog->setText(lindrel::widgets::withLiteralAmpersands(formattedText("InstallerLog")));
    hideMenuItem->setText(lindrel::widgets::withLiteralAmpersands(formattedText("HideWrapper")));
    hideOthers->setText(lindrel::widgets::withLiteralAmpersands(formattedText("HideOthers")));
    showAll->setText(lindrel::widgets::withLiteralAmpersands(formattedText("ShowAll")));
    quitMenuItem->setText(lindrel::widgets::withLiteralAmpersands(formattedText("QuitWrapper")));
    agreeTermsOfCorvane->setText(
        lindrel::widgets::withLiteralAmpersands(formattedText("IAgreeTermsOfCorvane")));
    titleDragandDropMessage->setText(formattedText("TitleMessage"));
    initInProgressLabel->setText(formattedText("Intializing"));
    termsOfServiceButton->setTitle(formattedText("TermsOfService"));
    // Follows the title because the fitting width depends on the localized text.
    termsOfServiceButton->sizeToFit();
    cancelButton->setTitle(formattedText("Cancel"));
    closeButton->setTitle(formattedText("Close"));
    installButton->setTitle(formattedText("Install"));
    licenseAgrement->setText(formattedText("License"));
}

void CVViewController::initSelectedOstrelApp() {
    appDisplayName = QStringLiteral("Lindrel");

    getSystemVersionDetails();
    setDestinationDiskDetails();

    // The package lies beside the application bundle, as on the mounted disk image.
    const QString bundleFolder = QFileInfo(Bundle::main().bundlePath()).path();
    // A bundle at /Volumes/Disk/Setup.app gives the folder /Volumes/Disk and so
    // /Volumes/Disk/Setup.pkg. This relies on a bundle path without a trailing slash, for which
    // path() would return the bundle itself.
    const QString path = bundleFolder + QStringLiteral("/Setup.pkg");
    const QSizeF iconSize = sourceIconView ? QSizeF(sourceIconView->size()) : QSizeF();

    if (lindrel::platform::existsAtPath(path)) {
        sourceIconImage = Bundle::main().imageNamed(QStringLiteral("Installer.icns"));
        if (sourceIconImage)
            sourceIconImage->setSize(iconSize);
        sourceIconView->setImage(sourceIconImage);
        arrowImageView->setImage(Bundle::main().imageNamed(QStringLiteral("Drag_arrow.png")));
        parentWindow->setWindowTitle(stringWithFormat(localized("InstallTitle"), {appDisplayName}));
        packageNameLabel->setText(appDisplayName);
        infoLabel->setText(localized("InfoMessage"));
        // Set on this branch alone; without a package the flag keeps its earlier value.
        isInitializationComplete = true;
        checkBoxButton->setEnabled(true);
    } else {
        WriteLog(QStringLiteral("Error: Package is missing"));
        // Withdraws any acceptance, and the check box stays disabled as awakeFromNib left it.
        isTermsAndConditionsAccepted = false;
        lindrel::widgets::setTextColor(packageNameLabel, lindrel::widgets::alertRed());
        packageNameLabel->setText(localized("MissingPackage"));
        sourceIconImage = Bundle::main().imageNamed(QStringLiteral("Alert.png"));
        if (sourceIconImage)
            sourceIconImage->setSize(iconSize);
        sourceIconView->setImage(sourceIconImage);
    }
}

void CVViewController::displayInstallationViewFromValidationView() {
    // The button changes from Finish to Install but cannot be pressed from here on, while cancel
    // becomes usable.
    multipleActionsButton->setEnabled(false);
    multipleActionsButton->setTitle(localized("Install"));
    cancelButton->setEnabled(true);
    cancelButton->setHidden(false);
    // The old view goes first, so the two are never shown together.
    lindrel::widgets::removeFromSuperview(validationView);
    installationBox->addSubview(installationView);
}

void CVViewController::exitApplication(QObject*) {
    lindrel::platform::terminateApplication();
}
