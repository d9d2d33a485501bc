// The log window: the application log joined with the mirrored install log, filtered by a search
// term and saved to a file of the user's choice.
#include "CVViewController.h"

#include "engine/LogText.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Foundation.h"
#include "platform/Host.h"
#include "platform/HostPaths.h"

#include <QAction>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QStringDecoder>
#include <QThread>
#include <QToolBar>
#include <optional>

using namespace lindrel;

namespace {

// stringWithContentsOfFile: with UTF-8: fails when the file is missing, unreadable or not UTF-8.
std::optional<QString> readUtf8File(const QString& path) {
    const auto bytes = platform::readFileNoFollow(path);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

void CVViewController::retrieveInstallationLogsToView() {
    // The thread only queues the two main-thread steps, in this order: text first, then the menu item.
    QThread* thread = QThread::create([this] {
        QMetaObject::invokeMethod(this, "retrieveInstallationLogFromSystemLogs", Qt::QueuedConnection);
        QMetaObject::invokeMethod(this, "enableShowLogMenuItem", Qt::QueuedConnection);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void CVViewController::retrieveInstallationLogFromSystemLogs() {
    const auto installLog = readUtf8File(platform::Host::path(QString::fromLatin1(paths::MirroredInstallLog)));
    logFileData = engine::fullLogText(internalLogSnapshot(), installLog.value_or(QString()));
    if (!installLog) {
        logTextView->setPlainText(
            QStringLiteral("Error: Can not find Installation Log file at /var/tmp/corvane_install.log!"));
        WriteLog(QStringLiteral("Error: Could not find corvane_install.log"));
        return;
    }
    logTextView->setPlainText(logFileData);
    allLinesOfLogFileData = engine::splitLogLines(logFileData);
    if (QFontDatabase::hasFamily(QStringLiteral("Arial")))
        logTextView->setFont(QFont(QStringLiteral("Arial"), 12));
    logToolBar->insertAction(logToolBar->actions().value(1, nullptr), searchItem);
    logToolBar->insertAction(logToolBar->actions().value(2, nullptr), saveButtonItem);
}

void CVViewController::enableShowLogMenuItem() {
    showLogMenuItem->setVisible(true);
    showLogMenuItem->setEnabled(true);
}

void CVViewController::showInstallationLog(QObject*) {
    if (logWindow->isVisible())
        return;
    logWindow->show();
    logWindow->raise();
    logWindow->activateWindow();
}

void CVViewController::filterLog(QObject* sender) {
    const auto* field = qobject_cast<QLineEdit*>(sender);
    const QString term = field ? field->text() : QString();
    if (!engine::isFilterTerm(term)) {
        logTextView->setPlainText(logFileData);
        return;
    }
    logTextView->setPlainText(engine::filterLogLines(allLinesOfLogFileData, term));
}

void CVViewController::showLogFileSavePanel(QObject*) {
    const QString path = QFileDialog::getSaveFileName(logWindow);
    if (path.isEmpty())
        return;
    // Always the full text, whatever the filter shows; replaced whole or left whole.
    const QByteArray bytes = logFileData.toUtf8();
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return;
    const QString reason = file.errorString();
    QMessageBox failure(QMessageBox::Warning, platform::Bundle::localizedString(QStringLiteral("SaveLogFailedTitle")),
                        platform::stringWithFormat(
                            platform::Bundle::localizedString(QStringLiteral("SaveLogFailedMessage")), {path, reason}),
                        QMessageBox::Ok, logWindow);
    failure.setTextFormat(Qt::PlainText);
    failure.setObjectName(QStringLiteral("saveLogFailedAlert"));
    failure.exec();
}
