#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QTimer;

namespace lindrel::widgets {

// Says a text through the screen reader at once, without moving the focus: as an announcement where
// Qt has one (6.8), else as a change of the focused control's description, which Orca reads out.
void announce(const QString& text);

// What a running installation says, spaced so that a listener hears what is happening and nothing
// twice: the newest phase once the phases have been quiet for a moment, a sign of life when it
// begins and at most once a minute after that, the time remaining when it first appears, and nothing
// once the result is there (the result is heard with the focus that lands on it).
class RunAnnouncer : public QObject {
public:
    using Clock = std::chrono::steady_clock;
    using Say = std::function<void(const QString&)>;

    static constexpr std::chrono::milliseconds PhaseQuiet{1500};
    static constexpr std::chrono::seconds SignOfLifeSpacing{60};

    // `sayPhase` says a phase (by default as `say` does).
    explicit RunAnnouncer(QObject* parent = nullptr, Say say = announce, Say sayPhase = {},
                          std::chrono::milliseconds phaseQuiet = PhaseQuiet,
                          std::function<Clock::time_point()> now = Clock::now);

    void start(); // a new run: everything may be said again
    void phase(const QString& text);
    void signOfLife(const QString& text); // each time the sign of life's text changes
    void signOfLifeEnded();
    void timeRemaining(const QString& text); // each time the estimate's text changes
    void finish();                           // the result is shown: what is still waiting is dropped

private:
    void say(const QString& text);
    void sayPendingPhase();

    Say say_;
    Say sayPhase_;
    std::function<Clock::time_point()> now_;
    QTimer* phaseTimer_;
    QString pendingPhase_;
    QString lastPhase_;
    bool finished_ = false;
    bool signOfLifeActive_ = false;
    bool signOfLifeSaid_ = false;
    Clock::time_point signOfLifeSaidAt_;
    bool timeRemainingSaid_ = false;
};

} // namespace lindrel::widgets
