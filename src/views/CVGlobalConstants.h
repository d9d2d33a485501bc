#pragma once

#include "platform/Image.h"

#include <QString>
#include <atomic>

// Process-wide state shared by the controller and the views.
class CVGlobalConstants {};

extern const QString kPrivateDragObject;
extern const QString PerformDragOperationNotification;
extern const QString TermsNotAcceptedNotification;

// Read on the main thread, written from the installation run's thread too: atomics.
extern std::atomic<bool> installationInProgress;
extern std::atomic<bool> isInitializationComplete;
extern std::atomic<bool> isTermsAndConditionsAccepted;

// Main thread only.
extern lindrel::platform::ImagePtr sourceIconImage;
extern lindrel::platform::ImagePtr backgroundImage;
