// What the progress panel says beside the design's texts: a sign of life while the bar and the phase
// stand still, and the time remaining while it can be trusted.
#include "CVViewController.h"

#include "Announcer.h"
#include "Button.h"

#include "engine/TimeRemaining.h"
#include "platform/Bundle.h"
#include "platform/ConsoleLog.h"
#include "platform/Foundation.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Standing still is counted in steps of this.
constexpr auto StillStep = 10s;

QString localized(const char* key) {
    return lindrel::platform::Bundle::localizedString(QString::fromLatin1(key));
}

} // namespace

struct CVViewController::RunStatus {
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    Clock::time_point lastChange = start; // of the bar's value or the phase text shown
    int value = 10;                       // as the run's start leaves the bar
    QString phase;
    const QString runScriptsText = localized("PHASE_RunScripts");
    bool stillShown = false;
    bool remainingShown = false;
    lindrel::engine::TimeRemainingEstimator estimator;
    QTimer* tick = nullptr;

    std::chrono::milliseconds sinceStart(Clock::time_point at) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(at - start);
    }
};

void CVViewController::initializeRunStatusTexts() {
    // The labels carry no accessible name of their own: a screen reader then reads what they say.
    failureReasonLabel->setHidden(true);
    showLogButton->setText(lindrel::widgets::withLiteralAmpersands(localized("ShowLog")));
    showLogButton->setEnabled(false);
}

void CVViewController::startRunStatus() {
    stopRunStatus();
    runStatus_ = std::make_shared<RunStatus>();
    runStatus_->tick = new QTimer(progressStatusLabel);
    runStatus_->tick->setInterval(1s);
    connect(runStatus_->tick, &QTimer::timeout, this, &CVViewController::refreshRunStatus);
    runStatus_->tick->start();
    progressStatusLabel->clear();
    timeRemainingLabel->clear();
}

void CVViewController::noteRunOutput(int progressValue, const QString& phaseText) {
    if (!runStatus_)
        return;
    RunStatus& status = *runStatus_;
    const auto now = RunStatus::Clock::now();
    // Only what changes the panel is news: a line that moves nothing does not count.
    if (progressValue > status.value) {
        status.value = progressValue;
        status.lastChange = now;
    }
    if (!phaseText.isEmpty() && phaseText != status.phase) {
        status.lastChange = now;
        runPhaseChanged(phaseText);
    }
    status.estimator.progress(progressValue, status.sinceStart(now));
    refreshRunStatus();
}

void CVViewController::runPhaseChanged(const QString& phaseText) {
    RunStatus& status = *runStatus_;
    status.phase = phaseText;
    // The bar does not measure package scripts, so no time is estimated while they run.
    status.estimator.scriptsRunning(lindrel::engine::isPackageScriptsPhase(phaseText, status.runScriptsText));
}

void CVViewController::signOfLifeBegan() {
    lindrel::platform::consoleLog(
        QStringLiteral("No progress from the installer for %1 s; it is still running")
            .arg(std::chrono::seconds(StillStep).count()));
}

void CVViewController::timeRemainingAppeared(const QString& text) {
    lindrel::platform::consoleLog(QStringLiteral("Time remaining shown: %1").arg(text));
}

void CVViewController::refreshRunStatus() {
    if (!runStatus_)
        return;
    RunStatus& status = *runStatus_;
    const auto now = RunStatus::Clock::now();

    // Said only while the installer is known to run: its process is watched, not its output.
    const auto still = now - status.lastChange;
    if (still >= StillStep && installerStillRuns()) {
        if (!status.stillShown) {
            status.stillShown = true;
            signOfLifeBegan();
        }
        const auto steps = std::chrono::duration_cast<std::chrono::seconds>(still) / StillStep;
        const QString seconds = QString::number(steps * std::chrono::seconds(StillStep).count());
        const QString text = lindrel::platform::stringWithFormat(localized("StillWorking"), {seconds});
        if (progressStatusLabel->text() != text) {
            progressStatusLabel->setText(text);
            runAnnouncer()->signOfLife(text);
        }
    } else if (status.stillShown) {
        status.stillShown = false;
        progressStatusLabel->clear();
        runAnnouncer()->signOfLifeEnded();
    }

    const lindrel::engine::TimeRemaining estimate = status.estimator.estimate(status.sinceStart(now));
    QString remaining;
    switch (estimate.kind) {
    case lindrel::engine::TimeRemaining::Kind::Hidden:
        break;
    case lindrel::engine::TimeRemaining::Kind::LessThanAMinute:
        remaining = localized("TimeRemainingLessThanAMinute");
        break;
    case lindrel::engine::TimeRemaining::Kind::Minutes:
        remaining = estimate.minutes == 1
                        ? localized("TimeRemainingOneMinute")
                        : lindrel::platform::stringWithFormat(localized("TimeRemainingMinutes"),
                                                              {QString::number(estimate.minutes)});
        break;
    }
    if (timeRemainingLabel->text() != remaining) {
        timeRemainingLabel->setText(remaining);
        runAnnouncer()->timeRemaining(remaining);
    }
    if (estimate.isShown() && !status.remainingShown)
        timeRemainingAppeared(remaining);
    status.remainingShown = estimate.isShown();
}

void CVViewController::stopRunStatus() {
    if (!runStatus_)
        return;
    delete runStatus_->tick;
    runStatus_.reset();
    progressStatusLabel->clear();
    timeRemainingLabel->clear();
}
