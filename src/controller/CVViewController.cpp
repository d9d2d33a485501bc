#include "CVViewController.h"

#include "platform/NotificationCenter.h"

CVViewController::CVViewController(QObject* parent) : QObject(parent) {}

CVViewController::~CVViewController() {
    auto& center = lindrel::platform::NotificationCenter::defaultCenter();
    for (int token : observerTokens_)
        center.removeObserver(token);
}

// The installation run is not part of this build yet: a drop changes nothing.
void CVViewController::proceedWithInstallation() {}
