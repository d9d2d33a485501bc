// What the progress panel says beside the design's texts: a sign of life while the installer is
// silent, and the time remaining once it can be estimated.
#include "CVViewController.h"

#include "Announcer.h"
#include "Button.h"

#include "engine/TimeRemaining.h"
#include "platform/Bundle.h"
#include "platform/Foundation.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Silence is counted in steps of this.
constexpr auto SilenceStep = 10s;

QString localized(const char* key) {
    return lindrel::platform::Bundle::localizedString(QString::fromLatin1(key));
}

} // namespace

struct CVViewController::RunStatus {
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    Clock::time_point lastNews = start;
    bool silent = false;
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

void CVViewController::noteRunOutput(int progressValue) {
    if (!runStatus_)
        return;
    RunStatus& status = *runStatus_;
    status.lastNews = RunStatus::Clock::now();
    status.silent = false;
    status.estimator.progress(progressValue, status.sinceStart(status.lastNews));
    refreshRunStatus();
}

void CVViewController::refreshRunStatus() {
    if (!runStatus_)
        return;
    RunStatus& status = *runStatus_;
    const auto now = RunStatus::Clock::now();
    const auto quiet = now - status.lastNews;
    if (quiet >= SilenceStep) {
        if (!status.silent) {
            status.silent = true;
            status.estimator.silence(status.sinceStart(status.lastNews + SilenceStep));
        }
        const auto steps = std::chrono::duration_cast<std::chrono::seconds>(quiet) / SilenceStep;
        const QString seconds = QString::number(steps * std::chrono::seconds(SilenceStep).count());
        const QString text = lindrel::platform::stringWithFormat(localized("StillWorking"), {seconds});
        if (progressStatusLabel->text() != text) {
            progressStatusLabel->setText(text);
            runAnnouncer()->signOfLife(text);
        }
    } else if (!progressStatusLabel->text().isEmpty()) {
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
}

void CVViewController::stopRunStatus() {
    if (!runStatus_)
        return;
    delete runStatus_->tick;
    runStatus_.reset();
    progressStatusLabel->clear();
    timeRemainingLabel->clear();
}
