/*
 * Sends texts to the screen reader through Qt's accessibility layer and decides which of a run's
 * texts get that far. Phases wait in a restarting single-shot timer, while signs of life and the
 * remaining time are said straight from the call. Flags carry the state between calls: finish()
 * silences the run, and only start() lifts that again.
 */
#include "Announcer.h"

#include <QAccessible>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
#include "ScreenReaderEvent.h"
#endif

namespace lindrel::widgets {

void announce(const QString& text) {
    if (text.isEmpty() || !QAccessible::isActive())
        return;
    // Orca reads a description change only of the control that has the focus.
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (!target)
        return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(target, text);
    QAccessible::updateAccessibility(&event);
#else
    sendDescriptionChange(target, text);
#endif
}

// say_ is declared before sayPhase_, so it already holds the moved callback when the fallback
// copies it.
RunAnnouncer::RunAnnouncer(QObject* parent, Say say, Say sayPhase, std::chrono::milliseconds phaseQuiet,
                           std::function<Clock::time_point()> now)
    : QObject(parent), say_(std::move(say)), sayPhase_(sayPhase ? std::move(sayPhase) : say_),
      now_(std::move(now)), phaseTimer_(new QTimer(this)) {
    phaseTimer_->setSingleShot(true);
    phaseTimer_->setInterval(phaseQuiet);
    connect(phaseTimer_, &QTimer::timeout, this, &RunAnnouncer::sayPendingPhase);
}

void RunAnnouncer::start() {
    phaseTimer_->stop();
    pendingPhase_.clear();
    lastPhase_.clear();
    finished_ = false;
    signOfLifeActive_ = false;
    // This also voids the old signOfLifeSaidAt_, which counts only while the flag is set.
    signOfLifeSaid_ = false;
    timeRemainingSaid_ = false;
}

void RunAnnouncer::phase(const QString& text) {
    if (finished_ || text.isEmpty())
        return;
    // A burst of phases is heard as its last one, once it has settled.
    pendingPhase_ = text;
    // Each call restarts the wait: with 1500 ms, phases at 0 and 1000 ms give one saying at 2500
    // ms.
    phaseTimer_->start();
}

void RunAnnouncer::sayPendingPhase() {
    // A burst that ends on the phase said last stays silent.
    if (finished_ || pendingPhase_ == lastPhase_)
        return;
    lastPhase_ = pendingPhase_;
    if (sayPhase_)
        sayPhase_(pendingPhase_);
}

void RunAnnouncer::signOfLife(const QString& text) {
    if (finished_ || text.isEmpty())
        return;
    const Clock::time_point now = now_();
    const bool begins = !signOfLifeActive_;
    signOfLifeActive_ = true;
    // Said at 0 s, a continuing sign of life is silent at 59 s and speaks at 60 s; one that ended
    // and begins again speaks at once.
    if (!begins && signOfLifeSaid_ && now - signOfLifeSaidAt_ < SignOfLifeSpacing)
        return;
    signOfLifeSaid_ = true;
    signOfLifeSaidAt_ = now;
    say(text);
}

void RunAnnouncer::signOfLifeEnded() {
    signOfLifeActive_ = false;
}

void RunAnnouncer::timeRemaining(const QString& text) {
    if (finished_ || text.isEmpty() || timeRemainingSaid_)
        return;
    timeRemainingSaid_ = true;
    say(text);
}

void RunAnnouncer::finish() {
    finished_ = true;
    phaseTimer_->stop();
    pendingPhase_.clear();
}

void RunAnnouncer::say(const QString& text) {
    if (say_)
        say_(text);
}

} // namespace lindrel::widgets
