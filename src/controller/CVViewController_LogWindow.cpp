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
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QAbstractTextDocumentLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

using namespace lindrel;

namespace {

// stringWithContentsOfFile: with UTF-8, straight into the full log text: fails when the file is
// missing, unreadable or not UTF-8. Decoded as it is read, so that only the text takes fresh memory.
std::optional<QString> fullLogTextWithFile(const QString& applicationLog, const QString& path) {
    std::optional<engine::FullLogTextBuilder> builder;
    const bool read = platform::readFileNoFollowInPieces(
        path,
        [&](qint64 size) {
            builder.emplace(applicationLog, qsizetype(std::min<qint64>(size, std::numeric_limits<qsizetype>::max())),
                            platform::adviseLargePages);
        },
        [&](QByteArrayView piece) { builder->append(piece); });
    if (!read || !builder)
        return std::nullopt;
    return std::move(*builder).finish();
}

// Deletes what it is given on a thread of its own, in order, and waits for all of it when it goes.
// Handed over under a standard mutex rather than Qt's thread pool, whose locks ThreadSanitizer cannot
// see, so that the deleting is seen to come after the main thread's last use.
class Dropper {
public:
    Dropper() = default;
    Dropper(const Dropper&) = delete;
    Dropper& operator=(const Dropper&) = delete;
    ~Dropper() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }

    void drop(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            if (!thread_.joinable())
                thread_ = std::thread([this] { run(); });
        }
        wake_.notify_one();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

// Puts a text into the log view a part at a time, and splits the log into lines for the filter:
// the first screen at once, the rest on later turns of the event loop, in slices no longer than a
// frame. A text view takes microseconds per line to fill and to empty, so a million-line log set in
// one go would hold up the window for seconds, and a term found nowhere would have the whole log
// looked through before the window answers; this way typing goes on while the rest arrives, and a
// newer text replaces the one still arriving. Each text gets a new document; emptying or deleting the
// old one costs as much as filling it, a third of a second for a million lines, so it is dropped on
// a thread of its own once no view shows it.
class LogViewFeed : public QObject {
    // A meta-object of its own, so that findChild tells it from the view's other children.
    Q_OBJECT

public:
    static LogViewFeed* of(QPlainTextEdit* view, QLabel* status) {
        auto* feed = view->findChild<LogViewFeed*>(QString(), Qt::FindDirectChildrenOnly);
        return feed ? feed : new LogViewFeed(view, status);
    }

    // The whole text.
    void showText(const QString& text) {
        mode_ = Mode::Text;
        text_ = text;
        at_ = 0;
        drop(std::exchange(filter_, std::nullopt));
        start();
    }

    // The lines that contain the term. `lines` is the log split into lines; while a split is under
    // way, the lines it gives are used once it is done.
    void showFilter(const QStringList& lines, const QString& term) {
        if (!splitter_)
            drop(std::exchange(lines_, lines));
        mode_ = Mode::Filter;
        text_ = QString();
        term_ = term;
        drop(std::exchange(filter_, std::nullopt));
        start();
    }

    // Splits the log's full text into lines on later turns and hands them to `done`. Matches of
    // earlier terms belong to the log before.
    void split(const QString& text, std::function<void(QStringList)> done) {
        drop(std::exchange(splitter_, engine::LogLineSplitter(text)));
        splitDone_ = std::move(done);
        drop(std::exchange(narrowing_, std::nullopt));
        timer_.start();
    }

    bool busy() const { return timer_.isActive(); }

private:
    enum class Mode { None, Text, Filter };

    static constexpr qsizetype FirstPartSize = 32 * 1024; // UTF-16 units: a few hundred lines, over a screen
    // Matches looked for ahead of the adding; what a turn has no time to add waits for the next.
    static constexpr qsizetype PartSize = 256 * 1024;
    // A shown text takes microseconds a line to add to: a piece of this size takes well under a
    // millisecond, so the adding looks at the clock often enough.
    static constexpr qsizetype PieceSize = 8 * 1024;
    // Work between two looks at the clock: well under a millisecond each.
    static constexpr qsizetype FilterLinesPerStep = 4096;
    static constexpr qsizetype SplitUnitsPerStep = 64 * 1024;
    // A frame is about 16 ms. A turn of the feed, looking and adding together, takes about this much
    // of it, which leaves room for the view's own layout of the change, painting and the window's
    // other events.
    static constexpr qint64 TurnNs = 6'000'000;
    // The looking stops sooner, since adding what was found comes after.
    static constexpr qint64 SliceMs = 5;
    static constexpr qint64 FirstSliceMs = 6; // a new document and its first screen come after

    LogViewFeed(QPlainTextEdit* view, QLabel* status) : QObject(view), view_(view), status_(status) {
        timer_.setInterval(0); // whenever the event loop comes round, between the window's own events
        connect(&timer_, &QTimer::timeout, this, &LogViewFeed::feedSome);
    }

    // The first screen of a new text, found within a short slice, in a new document.
    void start() {
        found_ = true;
        pending_ = QString();
        pendingAt_ = 0;
        QElapsedTimer clock;
        clock.start();
        const QString first = work(clock, FirstSliceMs, FirstPartSize, true);
        auto* document = new QTextDocument(this);
        document->setDocumentLayout(new QPlainTextDocumentLayout(document));
        document->setUndoRedoEnabled(false); // read-only: no history to keep
        document->setDefaultFont(view_->font());
        document->setPlainText(first);
        // The view deletes the document it came with; the ones made here are dropped here.
        QTextDocument* shown = view_->document()->parent() == this ? view_->document() : nullptr;
        view_->setDocument(document);
        if (shown)
            drop(shown);
        view_->verticalScrollBar()->setValue(0); // a new text shows from its start
        view_->horizontalScrollBar()->setValue(0);
        settle();
    }

    // Nothing else holds the document any more: it belongs to no thread while the dropper's deletes
    // it, which the feed waits for when it goes.
    void drop(QTextDocument* document) {
        document->setParent(nullptr);
        document->moveToThread(nullptr);
        dropper_.drop([document] { delete document; });
    }

    // Lines and their matches: a million strings take a tenth of a second and more to let go of, a
    // cache miss each, so the dropper's thread does it. What they share with the lines still in use
    // is counted atomically.
    template <typename T> void drop(T&& held) {
        dropper_.drop([held = std::forward<T>(held)] {});
    }

    bool pending() const { return pendingAt_ < pending_.size(); }

    // Adds what was found to the view a piece at a time until the turn is spent, all of it one
    // change to the document, so that the view lays out its last screen (for the scroll bar) once
    // a turn rather than once a piece. How fast a view takes text varies twofold from one part to
    // the next, so the clock decides, not a guess at the pace.
    void feedSome() {
        QElapsedTimer clock;
        clock.start();
        QTextCursor end;
        do {
            if (!pending()) {
                if (clock.elapsed() >= SliceMs)
                    break;
                if (mode_ == Mode::Text && at_ < text_.size()) {
                    // The rest of a whole text: nothing to look for, nothing to copy.
                    pending_ = text_;
                    pendingAt_ = std::exchange(at_, text_.size());
                } else {
                    pending_ = work(clock, SliceMs, PartSize, false);
                    pendingAt_ = 0;
                }
                if (!pending())
                    break;
            }
            if (end.isNull()) {
                end = QTextCursor(view_->document());
                end.movePosition(QTextCursor::End);
                end.beginEditBlock();
            }
            // A piece ends just after a line feed, so a CR LF pair is never cut in two.
            const qsizetype lineFeed =
                pending_.indexOf(QLatin1Char('\n'), std::min(pendingAt_ + PieceSize, pending_.size()));
            const qsizetype pieceEnd = lineFeed < 0 ? pending_.size() : lineFeed + 1;
            end.insertText(pending_.sliced(pendingAt_, pieceEnd - pendingAt_));
            pendingAt_ = pieceEnd;
        } while (clock.nsecsElapsed() < TurnNs);
        if (!end.isNull()) {
            // Text added below the screen changes nothing that shows, yet the plain text layout asks
            // the view to paint all it shows again; the view needs only the new size, for its scroll bar.
            const QScrollBar* bar = view_->verticalScrollBar();
            QAbstractTextDocumentLayout* layout = view_->document()->documentLayout();
            const bool belowScreen = bar->value() < bar->maximum() - 1;
            {
                const QSignalBlocker quiet(belowScreen ? layout : nullptr);
                end.endEditBlock();
            }
            if (belowScreen)
                Q_EMIT layout->documentSizeChanged(layout->documentSize());
        }
        if (!pending())
            pending_ = QString();
        settle();
    }

    // Looks for the text to show until `size` units of it are found, the slice is spent or all of
    // it is shown; splits the log meanwhile when nothing else is left to do. `shownAtOnce`: what is
    // found goes into the view in this same turn.
    QString work(const QElapsedTimer& clock, qint64 sliceMs, qsizetype size, bool shownAtOnce) {
        QString found;
        while (found.size() < size && clock.elapsed() < sliceMs) {
            if (mode_ != Mode::None) {
                const std::optional<QString> part = next(size - found.size());
                if (part)
                    found += *part;
                else if (found.isEmpty() || shownAtOnce)
                    finish();
                else
                    break; // it ends once what was found is in the view, and the label says so then
            } else if (splitter_) {
                splitSome();
            } else {
                break;
            }
        }
        return found;
    }

    // A bounded step of the text under way; nullopt once all of it is found.
    std::optional<QString> next(qsizetype size) {
        if (mode_ == Mode::Text) {
            if (at_ >= text_.size())
                return std::nullopt;
            // A part ends just after a line feed, so a CR LF pair is never cut in two.
            const qsizetype lineFeed = text_.indexOf(QLatin1Char('\n'), std::min(at_ + size, text_.size()));
            const qsizetype end = lineFeed < 0 ? text_.size() : lineFeed + 1;
            const QString part = text_.sliced(at_, end - at_);
            at_ = end;
            return part;
        }
        if (!filter_) {
            if (splitter_) {
                splitSome(); // the filter needs all the lines
                return QString();
            }
            // A term that contains an earlier one that was looked for to the end matches only among
            // that one's matches.
            const bool narrow = narrowing_ && term_.contains(narrowing_->term());
            filter_.emplace(narrow ? narrowing_->matches() : lines_, term_, true);
        }
        if (filter_->atEnd())
            return std::nullopt;
        return filter_->next(size, FilterLinesPerStep);
    }

    void splitSome() {
        if (!splitter_->splitSome(SplitUnitsPerStep))
            return;
        drop(std::exchange(lines_, splitter_->takeLines()));
        splitter_.reset();
        if (splitDone_)
            std::exchange(splitDone_, nullptr)(lines_);
    }

    void finish() {
        if (mode_ == Mode::Filter && filter_)
            drop(std::exchange(narrowing_, std::exchange(filter_, std::nullopt)));
        found_ = mode_ != Mode::Filter || !narrowing_->matches().isEmpty();
        mode_ = Mode::None;
        text_ = QString();
    }

    // What the label under the text says, and whether more turns are needed.
    void settle() {
        QString status;
        if (mode_ == Mode::Filter)
            status = platform::Bundle::localizedString(QStringLiteral("LogSearching"));
        else if (!found_)
            status = platform::Bundle::localizedString(QStringLiteral("LogSearchFoundNothing"));
        if (status_ && status_->text() != status) {
            status_->setText(status);
            status_->setVisible(!status.isEmpty());
        }
        if (mode_ != Mode::None || splitter_ || pending())
            timer_.start();
        else
            timer_.stop();
    }

    QPlainTextEdit* view_;
    QLabel* status_;
    QTimer timer_;
    Mode mode_ = Mode::None;
    QString text_;                                    // the whole text being shown
    qsizetype at_ = 0;                                // how much of it is shown
    QString term_;                                    // the term being looked for
    QStringList lines_;                               // the log split into lines
    std::optional<engine::LogFilter> filter_;         // the search under way, once the lines are there
    std::optional<engine::LogFilter> narrowing_;      // the last search that was looked for to the end
    bool found_ = true;                               // whether the last search found anything
    QString pending_;                                 // found, not yet in the view
    qsizetype pendingAt_ = 0;                         // how much of it is in the view
    std::optional<engine::LogLineSplitter> splitter_; // the split under way
    std::function<void(QStringList)> splitDone_;
    Dropper dropper_; // deletes the documents no view shows any more; waited for when the feed goes
};

} // namespace

bool CVViewController::isLogWindowBusy() const {
    const auto* feed = logTextView->findChild<LogViewFeed*>(QString(), Qt::FindDirectChildrenOnly);
    return feed && feed->busy();
}

void CVViewController::retrieveInstallationLogsToView() {
    // The thread only queues the two main-thread steps, in this order: text first, then the menu item.
    // Joined by the controller's destructor, so the thread never outlives what it signals.
    logRetrievalThreads_.emplace_back([this] {
        Q_EMIT logRetrievalTextReady();
        Q_EMIT logRetrievalMenuItemReady();
    });
}

void CVViewController::retrieveInstallationLogFromSystemLogs() {
    std::optional<QString> fullText;
    if (installLogMirrorRefused_) {
        // What lies at the path was there before the run: shown, it would pass for this run's log.
        WriteLog(QStringLiteral("Install log mirror was not started: the file at %1 is not this run's log")
                     .arg(QString::fromLatin1(paths::MirroredInstallLog)));
    } else {
        // Read, decoded and checked whole before anything shows: text that is not UTF-8 has a
        // message of its own.
        fullText = fullLogTextWithFile(internalLogSnapshot(),
                                       platform::Host::path(QString::fromLatin1(paths::MirroredInstallLog)));
    }
    logFileData = fullText ? *std::move(fullText) : engine::fullLogText(internalLogSnapshot(), QString());
    LogViewFeed* feed = LogViewFeed::of(logTextView, logSearchStatusLabel);
    if (!fullText) {
        feed->showText(
            QStringLiteral("Error: Can not find Installation Log file at /var/tmp/corvane_install.log!"));
        WriteLog(QStringLiteral("Error: Could not find corvane_install.log"));
        return;
    }
    // The font first: set after the text, it would have the first screen laid out again.
    if (QFontDatabase::hasFamily(QStringLiteral("Arial")))
        logTextView->setFont(QFont(QStringLiteral("Arial"), 12));
    // The first screen now; the rest of the text, and the lines for the filter, on later turns.
    feed->showText(logFileData);
    feed->split(logFileData, [this](QStringList lines) { allLinesOfLogFileData = std::move(lines); });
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
    // Looked for a slice at a time: the first matches show while the rest are still being found.
    LogViewFeed* feed = LogViewFeed::of(logTextView, logSearchStatusLabel);
    if (engine::isFilterTerm(term))
        feed->showFilter(allLinesOfLogFileData, term);
    else
        feed->showText(logFileData);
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
