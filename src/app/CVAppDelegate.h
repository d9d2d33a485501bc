#pragma once

#include <QObject>

// Delegate of the application and of the main window: neither closes while an installation runs.
class CVAppDelegate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool applicationShouldTerminateAfterLastWindowClosed(QObject* sender);
    bool windowShouldClose(QObject* sender);
    bool isSafeToCloseWindow();
};
