// Installation screen: the accept-terms check box, the red mark on the terms box, the terms panel,
// the action button and the quit commands.
#include "CVViewController.h"

#include "Box.h"
#include "Button.h"
#include "CVGlobalConstants.h"
#include "Colors.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/RtfReader.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMainWindow>
#include <QTextEdit>

using lindrel::platform::Bundle;

namespace {

QString localized(const char* key) {
    return Bundle::localizedString(QString::fromLatin1(key));
}

// A terms text is a few kilobytes; anything far beyond that is not one and is not read whole.
constexpr qsizetype kMaxLicenseBytes = 8 * 1024 * 1024;

} // namespace

void CVViewController::acceptTermsCheckBoxClicked(QObject*) {
    if (checkBoxButton->checkState() == Qt::Checked) {
        isTermsAndConditionsAccepted = true;
        multipleActionsButton->setEnabled(true);
        termsAndConditionsViewBox->setBorderColor(Qt::transparent);
        parentWindow->repaint();
    } else {
        // The mark stays off: it returns only when the package icon is pressed again.
        isTermsAndConditionsAccepted = false;
        multipleActionsButton->setEnabled(false);
    }
}

// The terms box turns red when the package icon is pressed before the terms are accepted; a
// disabled check box cannot be ticked, so it gets no mark.
void CVViewController::showBorderOnTermsAndConditionsView() {
    if (checkBoxButton && checkBoxButton->isEnabled())
        termsAndConditionsViewBox->setBorderColor(lindrel::widgets::alertRed());
}

void CVViewController::displayLicenseView(QObject*) {
    termsOfServiceButton->setTransparent(true);
    termsOfServiceButton->repaint();
    // Hidden with the focus, the link would hand it to the next control, which a screen reader
    // would then announce before the terms.
    termsOfServiceButton->clearFocus();
    lindrel::widgets::removeFromSuperview(installationView);
    installationBox->addSubview(licenseView);
    licenseTextView->clear();
    cancelButton->setHidden(true);
    // Back works whether or not the terms are accepted.
    multipleActionsButton->setTitle(localized("Back"));
    multipleActionsButton->setEnabled(true);
    showLicenseText();
    // The reader starts at the title, with the focus in the text.
    licenseTextView->moveCursor(QTextCursor::Start);
    licenseTextView->setFocus(Qt::OtherFocusReason);
}

void CVViewController::showLicenseText() {
    const QString path = Bundle::main().pathForResource(QStringLiteral("License"), QStringLiteral("rtf"));
    // Capped and never blocking: the resource could be anything from a link to a pipe.
    const std::optional<QByteArray> data =
        path.isEmpty() ? std::nullopt
                       : lindrel::platform::readRegularFileFollowingLinks(path, kMaxLicenseBytes);
    // An empty file holds no terms either.
    if (!data || data->isEmpty()) {
        licenseTextView->setPlainText(QStringLiteral("License file missing!"));
        return;
    }
    lindrel::platform::readRtf(*data, *licenseTextView->document());
}

void CVViewController::displayInstallationViewFromLicenseView(QObject*) {
    // The focus goes back to the link in one move: the text is hidden, and Go Back may turn into a
    // disabled Install Now, either of which would hand the focus on first.
    QWidget* focused = QApplication::focusWidget();
    const bool hadFocus = focused && (licenseView->isAncestorOf(focused) || focused == multipleActionsButton);
    if (hadFocus)
        focused->clearFocus();
    lindrel::widgets::removeFromSuperview(licenseView);
    installationBox->addSubview(installationView);
    termsOfServiceButton->setTransparent(false);
    if (checkBoxButton->checkState() != Qt::Checked)
        multipleActionsButton->setEnabled(false);
    multipleActionsButton->setTitle(localized("Install"));
    cancelButton->setHidden(false);
    // Back where the user left for the terms.
    if (hadFocus)
        termsOfServiceButton->setFocus(Qt::OtherFocusReason);
}

// The title alone tells the branches apart, compared with the texts looked up at this press.
void CVViewController::installOrBackOrFinishButtonAction(QObject* sender) {
    const QString title = multipleActionsButton->title();
    if (title == localized("Install")) {
        proceedWithInstallation();
        return;
    }
    if (title == localized("Back")) {
        displayInstallationViewFromLicenseView(sender);
        return;
    }
    exitApplication(sender);
}

void CVViewController::displayWarningSheetWhenQuittingApplication(QObject* sender) {
    if (!installationInProgress) {
        exitApplication(sender);
        return;
    }
    // The quit may come from the log window while the main window is minimized: bring the window
    // the sheet belongs to where the user can see it.
    if (parentWindow->isMinimized())
        parentWindow->showNormal();
    parentWindow->raise();
    parentWindow->activateWindow();
    quitAppWarningSheet->open();
}

// The sheet only informs: closing it leaves the installation and the program running.
void CVViewController::quitAppWarningSheetOKPressed(QObject*) {
    quitAppWarningSheet->accept();
}
