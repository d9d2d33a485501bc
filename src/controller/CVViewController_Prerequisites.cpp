// Machine facts and the prerequisite decision: processor, host application, free space.
#include "CVViewController.h"

#include "Accessible.h"
#include "Button.h"
#include "Colors.h"
#include "ImageView.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Foundation.h"
#include "platform/Host.h"
#include "platform/HostPaths.h"
#include "platform/PackageVersionStore.h"
#include "platform/PropertyList.h"
#include "platform/SystemFacts.h"

#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

using namespace lindrel;
using platform::Bundle;

namespace {

constexpr int32_t kProcessorTypeX86 = 7;
constexpr double kMinimumFreeGigabytes = 2.0;
constexpr uint64_t kBinaryGigabyte = uint64_t(1) << 30; // what 10.5 calls a gigabyte
constexpr uint64_t kDecimalGigabyte = 1'000'000'000;

// What a screen reader says on arrival, with the control that takes the focus first: the first of
// the candidates that can be used. Labels are not read on their own, so their texts go with it.
void describeOnArrival(std::initializer_list<QWidget*> candidates, const QStringList& texts) {
    QString description;
    for (const QString& text : texts) {
        const QString part = text.simplified();
        if (part.isEmpty())
            continue;
        if (!description.isEmpty())
            description += description.back().isPunct() && description.back() != QLatin1Char(')')
                               ? QStringLiteral(" ")
                               : QStringLiteral(". ");
        description += part;
    }
    for (QWidget* control : candidates) {
        if (control->isEnabled() && !control->isHidden()) {
            widgets::setAccessibleDescription(control, description);
            control->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

QString localized(const char* key) {
    return Bundle::localizedString(QString::fromLatin1(key));
}

void startAnimation(QProgressBar* indicator) {
    indicator->setRange(0, 0); // a busy bar spins
    indicator->setHidden(false);
}

void stopAnimation(QProgressBar* indicator) {
    indicator->setRange(0, 1);
    indicator->setValue(0);
}

// Free space with two decimals, rounded down and worked out on the byte count itself, so the label
// never shows more than is free (1,999,999,999 bytes read 1.99, not 2.00 beside a 2.0 GB limit).
QString gigabytesRoundedDown(uint64_t bytes, uint64_t unit) {
    const uint64_t hundredths =
        bytes / unit * 100 + bytes % unit * 100 / unit; // no overflow for a unit below 2^57
    return QStringLiteral("%1.%2").arg(hundredths / 100).arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

void CVViewController::getSystemVersionDetails() {
    const auto dictionary =
        platform::readDictionaryFile(platform::Host::path(QString::fromLatin1(paths::SystemVersionFile)));
    QString version;
    if (dictionary) {
        const QVariant value = dictionary->value(QStringLiteral("ProductVersion"));
        if (value.typeId() == QMetaType::QString) // only a string is a version
            version = value.toString();
    }
    const QStringList pieces = version.split(QLatin1Char('.'));
    osVersionMajor = platform::integerValue(pieces.value(0));
    osVersionMinor = platform::integerValue(pieces.value(1));

    WriteLog(QStringLiteral("MacOS Version: %1.%2").arg(osVersionMajor).arg(osVersionMinor));
    const QString identifier = platform::currentLocaleIdentifier();
    WriteLog(QStringLiteral("System Language: %1").arg(identifier));
    WriteLog(QStringLiteral("System Locale Identifier: %1").arg(platform::localeDisplayName(identifier)));
}

bool CVViewController::checkProcessorRequirement() {
    const auto type = platform::processorType();
    return type && *type == kProcessorTypeX86;
}

void CVViewController::setDestinationDiskDetails() {
    // A failed query leaves 0 bytes: the label reads 0.00 GB and the low-space outcome follows.
    const uint64_t bytes = platform::startupVolumeFreeBytes().value_or(0);
    const uint64_t unit = osVersionMajor == 10 && osVersionMinor == 5 ? kBinaryGigabyte : kDecimalGigabyte;
    freeSpace = static_cast<double>(bytes) / static_cast<double>(unit);

    destinationNameLabel->setText(QStringLiteral("%1\n(%2: %3 GB)")
                                      .arg(platform::startupVolumeDisplayName(), localized("AvailableSpace"),
                                           gigabytesRoundedDown(bytes, unit)));
}

bool CVViewController::isTSNInstalled() {
    if (platform::existsAtPath(platform::Host::path(QString::fromLatin1(paths::HostApplication))))
        return true;
    return getValueForKeyInPackageVersionPlist(QStringLiteral("Ostrel Tessarin Package"),
                                               QStringLiteral("version"))
        .isValid();
}

QVariant CVViewController::getValueForKeyInPackageVersionPlist(const QString& packageKey,
                                                               const QString& attributeName) {
    return platform::packageVersionStoreValue(packageKey, attributeName);
}

void CVViewController::checkInstallationPrerequisites() {
    if (!checkProcessorRequirement()) {
        displayWarningMessageForHardwareNotSupported();
        return;
    }
    startAnimation(validationIndicator);
    requirementsCheckStatus = 0;
    warningMsg = localized("TSN54WarningMessage");
    if (isTSNInstalled()) {
        requirementsCheckStatus = 1;
        processPrerequisitesCheckResult();
    } else {
        WriteLog(QStringLiteral("TSN package is not installed. Will show the warning message."));
        requirementsCheckStatus = -1;
        processPrerequisitesCheckResult();
    }
}

void CVViewController::processPrerequisitesCheckResult() {
    validationFailedImageView->setImage(Bundle::main().imageNamed(QStringLiteral("Alert.png")));
    stopAnimation(validationIndicator);
    validationIndicator->setHidden(true);
    initInProgressLabel->setHidden(true);

    if (requirementsCheckStatus == 1) {
        displayInstallationViewFromValidationView();
        if (freeSpace < kMinimumFreeGigabytes) {
            WriteLog(QStringLiteral("The minimum disk space is required to install this package is 2.0 GB. "
                                    "Installer will quit now."));
            widgets::setTextColor(destinationNameLabel, widgets::alertRed());
            widgets::setTextColor(infoLabel, widgets::alertRed());
            infoLabel->setText(localized("DiskSpaceLowMessage"));
            checkBoxButton->setEnabled(false);
        }
        // The package, the disk with its free space, and what to do (or why it cannot be done).
        describeOnArrival({checkBoxButton, cancelButton},
                          {packageNameLabel->text(), destinationNameLabel->text(), infoLabel->text()});
        return;
    }

    WriteLog(warningMsg);
    termsOfServiceButton->setHidden(true);
    validationErrorShortLabel->setHidden(false);
    validationErrorLongLabel->setText(warningMsg);
    describeOnArrival({multipleActionsButton, cancelButton, closeButton},
                      {validationErrorShortLabel->text(), validationErrorLongLabel->text()});
}

void CVViewController::displayWarningMessageForHardwareNotSupported() {
    QMessageBox alert;
    alert.setWindowTitle(QStringLiteral("Lindrel"));
    alert.setTextFormat(Qt::PlainText);
    alert.setText(QStringLiteral("Lindrel"));
    alert.setInformativeText(localized("ERROR_HW_MACHINE_MSG"));
    alert.setIcon(QMessageBox::Critical);
    if (const auto picture = Bundle::main().imageNamed(QStringLiteral("Alert.png")))
        alert.setIconPixmap(picture->pixmap(QSizeF(64, 64), alert.devicePixelRatioF()));
    // The alert's picture is a label of its own: named, so a screen reader does not skip it.
    for (QLabel* label : alert.findChildren<QLabel*>())
        if (!label->pixmap().isNull())
            label->setAccessibleName(localized("AlertPictureName"));
    QPushButton* close = alert.addButton(localized("Close"), QMessageBox::AcceptRole);
    alert.setDefaultButton(close);
    alert.setEscapeButton(close);
    alert.setObjectName(QStringLiteral("hardwareAlert"));
    // Raising a window does nothing before it is shown: bring the alert to the front once it is up,
    // so that it cannot open behind another window.
    QTimer::singleShot(0, &alert, [&alert] {
        alert.raise();
        alert.activateWindow();
    });
    alert.exec();
    exitApplication(nullptr);
}
