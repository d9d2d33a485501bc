/*
 * Defines the names, flags and pictures that the views share. All flags start false, so a press on
 * the package icon posts nothing until isInitializationComplete is set.
 */
#include "CVGlobalConstants.h"

const QString kPrivateDragObject = QStringLiteral("com.corvane.sourceIconObject");
const QString PerformDragOperationNotification =
    QStringLiteral("com.corvane.PerformDragOperationNotification");
const QString TermsNotAcceptedNotification = QStringLiteral("com.corvane.TermsNotAcceptedNotification");

std::atomic<bool> installationInProgress{false};
std::atomic<bool> isInitializationComplete{false};
std::atomic<bool> isTermsAndConditionsAccepted{false};

lindrel::platform::ImagePtr sourceIconImage;
lindrel::platform::ImagePtr backgroundImage;
