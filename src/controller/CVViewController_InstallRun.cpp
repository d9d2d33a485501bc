// The installation run: administrator rights, the progress panel, the mirror of the system install
// log, the installer tool read on a thread of its own, and the result panel.
#include "CVViewController.h"

#include "Accessible.h"
#include "Announcer.h"
#include "Box.h"
#include "Button.h"
#include "CVGlobalConstants.h"
#include "ImageView.h"
#include "engine/InstallerOutput.h"
#include "engine/LineSplitter.h"
#include "platform/Authorization.h"
#include "platform/Bundle.h"
#include "platform/ConsoleLog.h"
#include "platform/Foundation.h"
#include "platform/Host.h"
#include "platform/HostPaths.h"
#include "platform/InstallLogMirror.h"
#include "platform/MainThread.h"
#include "platform/Task.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace lindrel;
using namespace std::chrono_literals;

namespace {

// How long tail may take to open the install log before the tool starts, and how long the last
// lines may take to reach the mirror once the tool has ended.
constexpr auto FollowLimit = 2s;
constexpr auto CatchUpLimit = 2s;
constexpr qint64 ReadBufferBytes = 64 * 1024;

QString localized(const char* key) {
    return platform::Bundle::localizedString(QString::fromLatin1(key));
}

QString hostPath(const char* fixedPath) {
    return platform::Host::path(QString::fromLatin1(fixedPath));
}

// The window's own close button, where the window system draws one. The flags change in place on
// the native window: QWidget::setWindowFlags would hide the window and show it again.
void setCloseButtonEnabled(QWidget* window, bool enabled) {
    static const char* const savedFlags = "lindrelFlagsWithCloseButton";
    Qt::WindowFlags flags = window->windowFlags();
    if (enabled) {
        const QVariant saved = window->property(savedFlags);
        if (!saved.isValid())
            return;
        flags = Qt::WindowFlags(saved.toInt());
        window->setProperty(savedFlags, QVariant());
    } else {
        if (!(flags & Qt::WindowCloseButtonHint) && (flags & Qt::CustomizeWindowHint))
            return;
        window->setProperty(savedFlags, int(flags));
        // With CustomizeWindowHint the window system draws only the buttons named.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint;
        flags &= ~Qt::WindowCloseButtonHint;
    }
    window->overrideWindowFlags(flags);
    if (QWindow* handle = window->windowHandle())
        handle->setFlags(flags);
}

} // namespace

// What the threads of one run share with the main thread.
struct CVViewController::InstallRun {
    std::thread mirrorThread;
    std::thread runThread;

    // Set when the controller goes away during the run: waits end, and nothing more is shown.
    std::atomic<bool> abandoned{false};
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC); // readable once abandoned

    std::mutex mutex; // guards the flags below and the controller's fileMonitoringtask
    std::condition_variable changed;
    bool mirrorSettled = false; // the mirror thread is done: fileMonitoringtask holds what it started
    bool barStarted = false;
    std::shared_ptr<platform::Task> installer; // once started: the main thread watches it run

    // The run thread knows whether the installation succeeded (installFailed is final).
    std::atomic<bool> outcomeKnown{false};
    bool outcomeLogged = false; // main thread: the result panel wrote the outcome line

    // Records the main thread has not drawn yet, merged into one, and whether a call to draw them is
    // on its way: the window never has more than one to catch up with, whatever the tool's pace.
    std::mutex recordMutex;
    std::optional<engine::ProgressRecord> pendingRecord;
    bool displayQueued = false;

    ~InstallRun() {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    void abandon() {
        {
            std::lock_guard lock(mutex);
            abandoned = true;
        }
        changed.notify_all();
        const uint64_t one = 1;
        if (wakeFd >= 0 && ::write(wakeFd, &one, sizeof one) < 0)
            return; // an eventfd write only fails on overflow, which one write cannot reach
    }

    // Waits on the run's condition until `done` holds or the run is abandoned.
    template <typename Done> void waitFor(Done done) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done() || abandoned.load(); });
    }

    void join() {
        for (std::thread* thread : {&mirrorThread, &runThread})
            if (thread->joinable())
                thread->join();
    }
};

void CVViewController::proceedWithInstallation() {
    if (installationInProgress)
        return; // one installation at a time
    if (registerUser() == 0)
        return;
    if (installRun_) {
        // Only once the last run's threads have ended may they be replaced.
        installRun_->join();
        installRun_.reset();
    }

    displayInstallationInProgressView();
    installationProgressView->repaint();
    WriteLog(QStringLiteral("Preparing for Installation!!!"));
    checkBoxButton->setEnabled(false);
    isTermsAndConditionsAccepted = false;
    termsOfServiceButton->setHidden(true);
    setCloseButtonEnabled(parentWindow, false);
    installationInProgress = true;

    const QString heading = platform::stringWithFormat(localized("Installing"), {appDisplayName});
    installProgressViewBoldLabel->setText(heading);
    installProgressViewBoldLabel->repaint();
    installProgressIndicator->setValue(0);
    progressInfoLabel->setHidden(false);
    progressInfoLabel->setText(heading);
    // A screen reader follows the run from the bar: it has the focus and says the phase.
    widgets::setAccessibleDescription(installProgressIndicator, heading);
    installProgressIndicator->setFocus(Qt::OtherFocusReason);
    runAnnouncer()->start();
    startRunStatus();

    installRun_ = std::make_shared<InstallRun>();
    installRun_->mirrorThread = std::thread([this] { startMonitoringLogFile(); });
    installRun_->runThread = std::thread([this] { installPackage(); });
}

int CVViewController::registerUser() {
    if (myAuthorization)
        return 1;
    WriteLog(QStringLiteral("Asking User Credentials"));
    QString reason;
    std::shared_ptr<platform::Authorization> authorization = platform::Authorization::create(&reason);
    if (!authorization) {
        WriteLog(QStringLiteral("Authorization Failed"));
        platform::consoleLog(reason);
        myAuthorization.reset();
        return 0;
    }
    // The system's prompt, where there is one, is answered before this returns.
    if (authorization->copyRights(&reason) != platform::Rights::Granted) {
        platform::consoleLog(QStringLiteral("Authorization Copy Rights Failed\n"));
        if (!reason.isEmpty())
            platform::consoleLog(reason);
        myAuthorization.reset();
        return 0;
    }
    myAuthorization = std::move(authorization);
    WriteLog(QStringLiteral("Stored User Credentials"));
    return 1;
}

void CVViewController::displayInstallationInProgressView() {
    termsOfServiceButton->setTransparent(true);
    termsOfServiceButton->repaint();
    termsOfServiceButton->setEnabled(false);
    installationInProgressImageView->setImage(sourceIconImage);
    cancelButton->setTransparent(true);
    cancelButton->setEnabled(false);
    multipleActionsButton->setTransparent(true);
    multipleActionsButton->setEnabled(false);
    widgets::removeFromSuperview(installationView);
    installationBox->addSubview(installationProgressView);
}

void CVViewController::startMonitoringLogFile() {
    InstallRun& run = *installRun_;
    const QString mirror = hostPath(paths::MirroredInstallLog);
    const QString followed = hostPath(paths::SystemInstallLog);

    std::shared_ptr<platform::Task> task;
    QString reason;
    const int mirrorFd = platform::openMirrorFile(mirror, &reason);
    installLogMirrorRefused_ = mirrorFd < 0;
    if (mirrorFd < 0) {
        WriteLog(QStringLiteral("Install log mirror not started: %1").arg(reason));
    } else {
        const std::optional<qint64> sizeBefore = platform::followedSize(followed);
        // With no log yet, tail copies the one that appears from its first line, however soon the
        // tool writes it: there is nothing to wait for before the tool starts.
        task = platform::startFollower(followed, mirrorFd,
                                       sizeBefore ? platform::FollowFrom::End : platform::FollowFrom::Start,
                                       &reason);
        ::close(mirrorFd); // tail has its own copy
        if (!task) {
            WriteLog(
                QStringLiteral("Install log mirror not started: cannot start /usr/bin/tail: %1").arg(reason));
        } else if (!sizeBefore) {
            WriteLog(
                QStringLiteral("Install log mirror: %1 does not exist yet; it is mirrored from its start "
                               "once it appears")
                    .arg(followed));
        } else if (!platform::waitUntilFollowing(*task, followed, sizeBefore, FollowLimit, run.wakeFd) &&
                   !run.abandoned) {
            WriteLog(
                QStringLiteral("Install log mirror: tail did not take hold of %1 in time; its first lines "
                               "may be missing")
                    .arg(followed));
        }
    }

    {
        std::lock_guard lock(run.mutex);
        fileMonitoringtask = std::move(task);
        run.mirrorSettled = true;
    }
    run.changed.notify_all();
}

int CVViewController::installPackage() {
    const std::shared_ptr<InstallRun> runHandle = installRun_;
    InstallRun& run = *runHandle;

    packagePath = QFileInfo(platform::Bundle::main().bundlePath()).path() + QStringLiteral("/Setup.pkg");
    WriteLog(QStringLiteral("Installing %1").arg(packagePath));
    engine::InstallerOutputRules rules(
        installFailed, [](const QString& key) { return platform::Bundle::localizedString(key); });
    rules.startRun(osVersionMajor, osVersionMinor);

    // The tool starts only once the mirror holds the install log, so that none of its lines is lost.
    run.waitFor([&] { return run.mirrorSettled; });

    const QString tool = hostPath(paths::InstallerTool);
    const QStringList arguments{QStringLiteral("-pkg"), packagePath, QStringLiteral("-target"),
                                platform::Host::config().root, QStringLiteral("-verboseR")};
    QString launchError = QStringLiteral("administrator rights are not held");
    std::shared_ptr<platform::Task> installer;
    if (myAuthorization && !run.abandoned)
        installer = myAuthorization->executeWithPrivileges(tool, arguments, &launchError);
    // Rights that are gone by now (a helper that had to ask again and was refused) end the run as a
    // matter of rights, not of the tool.
    const bool rightsMissing = !installer && (!myAuthorization || !myAuthorization->holdsRights());
    {
        std::lock_guard lock(run.mutex);
        run.installer = installer;
    }

    // The one wait for the main thread: the bar shows its start before any record.
    {
        std::lock_guard lock(run.mutex);
        run.barStarted = false;
    }
    platform::performOnMainThread(this, [this, runHandle] {
        updatesTheInstallationProgressbar();
        {
            std::lock_guard lock(runHandle->mutex);
            runHandle->barStarted = true;
        }
        runHandle->changed.notify_all();
    });
    run.waitFor([&] { return run.barStarted; });

    // Whole lines, however the output arrives: a failure text is never cut in two.
    std::optional<QString> readError;
    std::optional<platform::ExitStatus> exitStatus;
    if (installer && !run.abandoned) {
        engine::LineSplitter splitter;
        QString line;
        auto handleLine = [&](QByteArrayView bytes) {
            engine::prepareLine(bytes, line);
            platform::consoleLog(line);
            showProgressRecordSoon(rules.apply(line));
        };
        std::vector<char> buffer(static_cast<size_t>(ReadBufferBytes));
        for (;;) {
            const qint64 got = installer->readOutput(buffer.data(), ReadBufferBytes, run.wakeFd);
            if (got > 0) {
                splitter.feed(QByteArrayView(buffer.data(), got), handleLine);
                continue;
            }
            if (got < 0 && got != platform::Task::ReadCancelled)
                readError = QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
        if (!run.abandoned)
            splitter.finish(handleLine);
        installer->closeOutput();
        // Collected once the output has ended, before the run counts as over.
        if (!run.abandoned)
            exitStatus = installer->waitForExit(std::nullopt, run.wakeFd);
    }

    const QString mirror = hostPath(paths::MirroredInstallLog);
    const QString followed = hostPath(paths::SystemInstallLog);
    std::shared_ptr<platform::Task> mirrorTask;
    auto stopMirror = [&](bool catchUp) {
        run.waitFor([&] { return run.mirrorSettled; });
        {
            std::lock_guard lock(run.mutex);
            mirrorTask = fileMonitoringtask;
        }
        if (!mirrorTask)
            return; // never launched: nothing to stop
        if (catchUp)
            platform::waitUntilCaughtUp(*mirrorTask, followed, mirror, CatchUpLimit, run.wakeFd);
        platform::stopFollower(*mirrorTask);
    };

    if (run.abandoned) {
        // The program is ending: the mirror goes with it; the tool finishes its work on its own.
        stopMirror(false);
        return 1;
    }

    // A failure line is not the only way an installation fails. The reason shown is the tool's own
    // words first (from a failure line in any language), then why it could not start or be read,
    // then how it ended; a failed run without any of these still says that the tool reported it.
    const bool failureLine = installFailed;
    FailureReason reason;
    if (!rules.failureReason().isEmpty())
        reason = {FailureReason::Kind::ToolSaid, rules.failureReason(), 0};
    auto because = [&reason](FailureReason why) {
        if (reason.kind == FailureReason::Kind::None)
            reason = std::move(why);
    };
    if (!installer) {
        installFailed = true;
        WriteLog(QStringLiteral("Error: Could not start %1: %2").arg(tool, launchError));
        because({rightsMissing ? FailureReason::Kind::Rights : FailureReason::Kind::Launch, launchError, 0});
    } else {
        if (readError) {
            installFailed = true;
            WriteLog(QStringLiteral("Error: Reading the output of %1 failed: %2").arg(tool, *readError));
            because({FailureReason::Kind::ReadError, *readError, 0});
        }
        if (exitStatus && !exitStatus->succeeded()) {
            installFailed = true;
            WriteLog(QStringLiteral("Error: %1 %2").arg(tool, exitStatus->describe()));
            switch (exitStatus->kind) {
            case platform::ExitStatus::Kind::Signalled:
                because({FailureReason::Kind::Signal, QString(), exitStatus->value});
                break;
            case platform::ExitStatus::Kind::Exited:
                because({FailureReason::Kind::ExitStatus, QString(), exitStatus->value});
                break;
            case platform::ExitStatus::Kind::Unknown:
                because({FailureReason::Kind::UnknownEnd, QString(), 0});
                break;
            }
        }
    }
    if (failureLine)
        because({FailureReason::Kind::Reported, QString(), 0});
    if (!installFailed)
        reason = {};

    run.outcomeKnown = true;
    installationInProgress = false;
    stopMirror(true);
    if (run.abandoned)
        return 1; // the ending program writes the outcome line
    platform::performOnMainThread(this, [this, reason] {
        displayInstallFinishedView();
        showOutcomeDetails(reason);
    });
    return 1;
}

void CVViewController::showProgressRecordSoon(engine::ProgressRecord record) {
    const std::shared_ptr<InstallRun>& run = installRun_;
    {
        std::lock_guard lock(run->recordMutex);
        if (run->pendingRecord) {
            // Merged: the last value, and the last text that changes the label.
            run->pendingRecord->progressValue = record.progressValue;
            if (!record.progressString.isEmpty())
                run->pendingRecord->progressString = std::move(record.progressString);
        } else {
            run->pendingRecord = std::move(record);
        }
        if (std::exchange(run->displayQueued, true))
            return; // the call on its way will draw this too
    }
    platform::performOnMainThread(this, [this, run] {
        std::optional<engine::ProgressRecord> pending;
        {
            std::lock_guard lock(run->recordMutex);
            pending = std::exchange(run->pendingRecord, std::nullopt);
            run->displayQueued = false;
        }
        if (pending)
            displayProgressInfo(*pending);
    });
}

void CVViewController::updatesTheInstallationProgressbar() {
    // A determinate QProgressBar draws itself: there is no animation to start.
    installProgressIndicator->setValue(10);
    if (!parentWindow->isMinimized())
        installProgressIndicator->repaint();
}

void CVViewController::displayProgressInfo(const engine::ProgressRecord& record) {
    // A QProgressBar ignores a value outside its range; past the end means full.
    installProgressIndicator->setValue(std::clamp(record.progressValue, installProgressIndicator->minimum(),
                                                  installProgressIndicator->maximum()));
    if (!record.progressString.isEmpty()) {
        progressInfoLabel->setText(record.progressString);
        widgets::setAccessibleDescription(installProgressIndicator, record.progressString);
        runAnnouncer()->phase(record.progressString);
    }
    noteRunOutput(record.progressValue, record.progressString);
}

widgets::RunAnnouncer* CVViewController::runAnnouncer() {
    if (!runAnnouncer_) {
        QProgressBar* bar = installProgressIndicator;
        runAnnouncer_ = new widgets::RunAnnouncer(this, widgets::announce, [bar](const QString& phase) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
            // From 6.5 Qt's own event of the focused bar's new description carries the phase and is
            // heard already.
            if (bar->hasFocus())
                return;
#else
            Q_UNUSED(bar);
#endif
            widgets::announce(phase);
        });
    }
    return runAnnouncer_;
}

void CVViewController::displayInstallFinishedView() {
    runAnnouncer()->finish(); // nothing of the run may cut into the result
    stopRunStatus();
    retrieveInstallationLogsToView();
    const bool failed = installFailed;
    platform::ImagePtr picture = platform::Bundle::main().imageNamed(failed ? QStringLiteral("Alert.png")
                                                                            : QStringLiteral("Success.png"));
    // Hidden with the focus, the bar would hand it on to the next control, and a screen reader
    // would announce that one instead of the result (which takes the focus below).
    installProgressIndicator->clearFocus();
    widgets::removeFromSuperview(installationProgressView);
    installationBox->addSubview(installationResultView);
    closeButton->setEnabled(true);
    closeButton->setHidden(false);
    if (installRun_)
        installRun_->outcomeLogged = true;
    if (failed) {
        WriteLog(QStringLiteral("Installation failed..."));
        installationResultLabel->setText(localized("InstallFailed"));
        installationSubResultLabel->setText(localized("InstallFailedSubResult"));
    } else {
        WriteLog(QStringLiteral("Installation successful..."));
        installationResultLabel->setText(localized("InstallSuccessful"));
        installationSubResultLabel->setText(localized("InstallSuccessfulSubResult"));
    }
    if (picture)
        picture->setSize(installationResultImageView->size());
    installationResultImageView->setImage(picture);
    // A screen reader says what the picture shows: the outcome.
    installationResultImageView->setAccessibleName(installationResultLabel->text());
    setCloseButtonEnabled(parentWindow, true);
}

QString CVViewController::failureReasonText(const FailureReason& reason) const {
    switch (reason.kind) {
    case FailureReason::Kind::None:
        break;
    case FailureReason::Kind::ToolSaid:
        return platform::stringWithFormat(localized("FailureToolSaid"), {reason.text}); // its own words
    case FailureReason::Kind::Reported:
        return localized("FailureReported");
    case FailureReason::Kind::ExitStatus:
        return platform::stringWithFormat(localized("FailureExitStatus"), {QString::number(reason.number)});
    case FailureReason::Kind::Signal:
        return platform::stringWithFormat(localized("FailureSignal"), {QString::number(reason.number)});
    case FailureReason::Kind::UnknownEnd:
        return localized("FailureUnknownEnd");
    // The system's words come last, marked as its own: they are not in the user's language.
    case FailureReason::Kind::ReadError:
        return platform::stringWithFormat(localized("FailureReadError"), {reason.text});
    case FailureReason::Kind::Launch:
        return platform::stringWithFormat(localized("FailureLaunch"), {reason.text});
    case FailureReason::Kind::Rights:
        return platform::stringWithFormat(localized("FailureRights"), {reason.text});
    }
    return {};
}

void CVViewController::showOutcomeDetails(const FailureReason& reason) {
    const QString text = failureReasonText(reason);
    failureReasonLabel->setText(text);
    failureReasonLabel->setHidden(text.isEmpty());
    // Close is the way on: a screen reader lands there and hears, at once, how it went, why, and
    // what now. The focus stays there; Show Log is one Tab away.
    QStringList description{installationResultLabel->text(), text, installationSubResultLabel->text()};
    description.removeAll(QString());
    widgets::setAccessibleDescription(closeButton, description.join(QLatin1Char('\n')));
    closeButton->setFocus(Qt::OtherFocusReason);
    // Last: the notice says the reason too.
    postInstallFinishedNoticeInBackground();
}

bool CVViewController::installerStillRuns() const {
    if (!installRun_)
        return false;
    std::shared_ptr<platform::Task> installer;
    {
        std::lock_guard lock(installRun_->mutex);
        installer = installRun_->installer;
    }
    return installer && installer->isRunning();
}

void CVViewController::endInstallRunForExit() {
    if (!installRun_)
        return;
    installRun_->abandon();
    installRun_->join();
    // Ended between the tool's end and the result panel: the log still says how it went.
    if (installRun_->outcomeKnown && !installRun_->outcomeLogged)
        WriteLog(installFailed ? QStringLiteral("Installation failed...")
                               : QStringLiteral("Installation successful..."));
    // Stopped by the run already, unless it never got that far; a reaped task is not signalled.
    if (fileMonitoringtask)
        platform::stopFollower(*fileMonitoringtask);
    installRun_.reset();
}
