// The log window: the application log joined with the mirrored install log, filtered by a search
// term and saved to a file of the user's choice.
#include "Button.h"
#include "CVViewController.h"
#include "WindowPlacement.h"

#include "engine/LogText.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Foundation.h"
#include "platform/Host.h"
#include "platform/HostPaths.h"
#include "platform/MainThread.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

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

// The text for the log view, a part at a time: at least `size` UTF-16 units of it, fewer only at its
// end; an empty part ends it.
using TextParts = std::function<QString(qsizetype size)>;

TextParts partsOf(const QString& text) {
    return [text, at = qsizetype(0)](qsizetype size) mutable {
        // A part ends just after a line feed, so a CR LF pair is never cut in two.
        const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'), std::min(at + size, text.size()));
        const qsizetype end = lineFeed < 0 ? text.size() : lineFeed + 1;
        const QString part = text.sliced(at, end - at);
        at = end;
        return part;
    };
}

TextParts partsOf(engine::LogFilter filter) {
    return [filter = std::move(filter)](qsizetype size) mutable {
        return filter.next(size);
    };
}

// Puts a text into the log view a part at a time: the first screen at once, the rest on later turns
// of the event loop. A text view takes microseconds per line to fill and to empty, so a
// million-line log set in one go would hold up the window for seconds; this way typing goes on
// while the rest arrives, and a newer text replaces the one still arriving. Each text gets a new
// document; emptying the old one costs as much as filling it, so it is dropped on a later turn.
class LogViewFeed : public QObject {
    // A meta-object of its own, so that findChild tells it from the view's other children.
    Q_OBJECT

public:
    static void show(QPlainTextEdit* view, TextParts parts) {
        auto* feed = view->findChild<LogViewFeed*>(QString(), Qt::FindDirectChildrenOnly);
        if (!feed)
            feed = new LogViewFeed(view);
        feed->start(std::move(parts));
    }

private:
    static constexpr qsizetype FirstPartSize = 32 * 1024; // UTF-16 units: a few hundred lines, over a screen
    // Each part added to a shown text costs a layout of the last screen (for the scroll bar), so the
    // later parts are larger: a few thousand lines.
    static constexpr qsizetype PartSize = 256 * 1024;
    static constexpr qint64 SliceMs = 16; // about a frame; then the window gets its turn again

    explicit LogViewFeed(QPlainTextEdit* view) : QObject(view), view_(view) {
        timer_.setInterval(0); // whenever the event loop comes round, between the window's own events
        connect(&timer_, &QTimer::timeout, this, &LogViewFeed::feedSome);
    }

    void start(TextParts parts) {
        parts_ = std::move(parts);
        auto* document = new QTextDocument(this);
        document->setDocumentLayout(new QPlainTextDocumentLayout(document));
        document->setUndoRedoEnabled(false); // read-only: no history to keep
        document->setDefaultFont(view_->font());
        document->setPlainText(parts_(FirstPartSize));
        delete retired_;
        // The view deletes the document it came with; the ones made here are dropped later.
        retired_ = view_->document()->parent() == this ? view_->document() : nullptr;
        view_->setDocument(document);
        view_->verticalScrollBar()->setValue(0); // a new text shows from its start
        view_->horizontalScrollBar()->setValue(0);
        timer_.start();
    }

    void feedSome() {
        delete std::exchange(retired_, nullptr);
        QElapsedTimer clock;
        clock.start();
        QTextCursor end(view_->document());
        end.movePosition(QTextCursor::End);
        while (parts_ && clock.elapsed() < SliceMs) {
            const QString part = parts_(PartSize);
            if (part.isEmpty())
                parts_ = nullptr;
            else
                end.insertText(part);
        }
        if (!parts_)
            timer_.stop();
    }

    QPlainTextEdit* view_;
    QTimer timer_;
    TextParts parts_;                  // the rest of the text; empty once all of it is shown
    QTextDocument* retired_ = nullptr; // the document the view showed before
};

} // namespace

void CVViewController::retrieveInstallationLogsToView() {
    // The thread only queues the two main-thread steps, in this order: text first, then the menu item.
    // Joined by the controller's destructor, so the thread never outlives what it signals.
    logRetrievalThreads_.emplace_back([this] {
        Q_EMIT logRetrievalTextReady();
        Q_EMIT logRetrievalMenuItemReady();
    });
}

void CVViewController::retrieveInstallationLogFromSystemLogs() {
    std::optional<QString> installLog;
    if (installLogMirrorRefused_) {
        // What lies at the path was there before the run: shown, it would pass for this run's log.
        WriteLog(QStringLiteral("Install log mirror was not started: the file at %1 is not this run's log")
                     .arg(QString::fromLatin1(paths::MirroredInstallLog)));
    } else {
        installLog = readUtf8File(platform::Host::path(QString::fromLatin1(paths::MirroredInstallLog)));
    }
    logFileData = engine::fullLogText(internalLogSnapshot(), installLog.value_or(QString()));
    if (!installLog) {
        LogViewFeed::show(logTextView,
                          partsOf(QStringLiteral(
                              "Error: Can not find Installation Log file at /var/tmp/corvane_install.log!")));
        WriteLog(QStringLiteral("Error: Could not find corvane_install.log"));
        return;
    }
    LogViewFeed::show(logTextView, partsOf(logFileData));
    allLinesOfLogFileData = engine::splitLogLines(logFileData);
    if (QFontDatabase::hasFamily(QStringLiteral("Arial")))
        logTextView->setFont(QFont(QStringLiteral("Arial"), 12));
    logToolBar->insertAction(logToolBar->actions().value(1, nullptr), searchItem);
    logToolBar->insertAction(logToolBar->actions().value(2, nullptr), saveButtonItem);
}

void CVViewController::enableShowLogMenuItem() {
    showLogMenuItem->setVisible(true);
    showLogMenuItem->setEnabled(true);
    showLogButton->setEnabled(true);
}

void CVViewController::showInstallationLog(QObject*) {
    // Qt counts a minimized window as visible: that one comes back; a window merely behind
    // another stays where it is.
    if (logWindow->isVisible() && !logWindow->isMinimized())
        return;
    if (logWindow->isMinimized())
        logWindow->setWindowState(logWindow->windowState() & ~Qt::WindowMinimized);
    // The first time, beside the main window rather than over its buttons; after that, where the
    // user left it. Under Wayland the compositor places every window and Qt drops the move.
    if (!logWindow->testAttribute(Qt::WA_Moved) && parentWindow && parentWindow->isVisible() &&
        parentWindow->screen())
        logWindow->move(widgets::placementBeside(parentWindow->frameGeometry(),
                                                 logWindow->frameGeometry().size(),
                                                 parentWindow->screen()->availableGeometry()));
    logWindow->show();
    logWindow->raise();
    logWindow->activateWindow();
}

void CVViewController::filterLog(QObject* sender) {
    const auto* field = qobject_cast<QLineEdit*>(sender);
    const QString term = field ? field->text() : QString();
    // Looked for a part at a time: the first matches show while the rest are still being found.
    LogViewFeed::show(logTextView, engine::isFilterTerm(term)
                                       ? partsOf(engine::LogFilter(allLinesOfLogFileData, term))
                                       : partsOf(logFileData));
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
    QMessageBox failure(
        QMessageBox::Warning, platform::Bundle::localizedString(QStringLiteral("SaveLogFailedTitle")),
        platform::stringWithFormat(platform::Bundle::localizedString(QStringLiteral("SaveLogFailedMessage")),
                                   {path, reason}),
        QMessageBox::Ok, logWindow);
    failure.setTextFormat(Qt::PlainText);
    failure.setObjectName(QStringLiteral("saveLogFailedAlert"));
    failure.exec();
}

#include "CVViewController_LogWindow.moc"
