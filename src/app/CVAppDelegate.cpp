/*
 * Answers both closing questions from the one installationInProgress flag, so windows and
 * application always follow the same rule.
 */
#include "CVAppDelegate.h"

#include "CVGlobalConstants.h"

bool CVAppDelegate::applicationShouldTerminateAfterLastWindowClosed(QObject*) {
    return isSafeToCloseWindow();
}

bool CVAppDelegate::windowShouldClose(QObject*) {
    return isSafeToCloseWindow();
}

bool CVAppDelegate::isSafeToCloseWindow() {
    return !installationInProgress;
}
