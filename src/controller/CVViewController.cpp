/*
 * Connects log retrieval's signals to the controller's own slots, and on destruction waits for its
 * threads before removing observers.
 */
#include "CVViewController.h"

#include "platform/NotificationCenter.h"

CVViewController::CVViewController(QObject* parent) : QObject(parent) {
    connect(this, &CVViewController::logRetrievalTextReady, this,
            &CVViewController::retrieveInstallationLogFromSystemLogs, Qt::QueuedConnection);
    connect(this, &CVViewController::logRetrievalMenuItemReady, this,
            &CVViewController::enableShowLogMenuItem, Qt::QueuedConnection);
}

CVViewController::~CVViewController() {
    // Destroying a joinable std::thread calls std::terminate, so join blocks until each retrieval
    // ends; slot calls still queued are dropped with the QObject.
    for (std::thread& thread : logRetrievalThreads_)
        thread.join();
    endInstallRunForExit();
    auto& center = lindrel::platform::NotificationCenter::defaultCenter();
    for (int token : observerTokens_)
        center.removeObserver(token);
}

