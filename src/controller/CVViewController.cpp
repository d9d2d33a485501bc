#include "CVViewController.h"

#include "Box.h"
#include "Button.h"
#include "Colors.h"
#include "platform/NotificationCenter.h"

#include <QCheckBox>

CVViewController::CVViewController(QObject* parent) : QObject(parent) {}

CVViewController::~CVViewController() {
    endInstallRunForExit();
    auto& center = lindrel::platform::NotificationCenter::defaultCenter();
    for (int token : observerTokens_)
        center.removeObserver(token);
}

// The terms box turns red when the package icon is pressed before the terms are accepted; a
// disabled check box cannot be ticked, so it gets no mark.
void CVViewController::showBorderOnTermsAndConditionsView() {
    if (checkBoxButton && checkBoxButton->isEnabled())
        termsAndConditionsViewBox->setBorderColor(lindrel::widgets::alertRed());
}
