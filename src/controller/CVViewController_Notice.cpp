// The notice on the desktop when a run ends while the wizard is in the background.
#include "CVViewController.h"

#include "platform/Bundle.h"
#include "platform/ConsoleLog.h"
#include "platform/DesktopNotification.h"
#include "platform/Foundation.h"

#include <QApplication>
#include <QLabel>

using namespace lindrel;

void CVViewController::postInstallFinishedNoticeInBackground() {
    // Whoever looks at the wizard sees the result panel itself.
    if (QApplication::activeWindow()) {
        platform::consoleLog(QStringLiteral("No desktop notice: a window of the wizard is active"));
        return;
    }
    const QString key =
        installFailed ? QStringLiteral("NoticeInstallFailed") : QStringLiteral("NoticeInstallSuccessful");
    platform::DesktopNotice notice;
    notice.applicationName = appDisplayName;
    notice.summary = platform::stringWithFormat(platform::Bundle::localizedString(key), {appDisplayName});
    // A failure says why, as the panel does.
    notice.body = installFailed && !failureReasonLabel->text().isEmpty() ? failureReasonLabel->text()
                                                                         : installationSubResultLabel->text();
    platform::postDesktopNotice(notice, this);
}
