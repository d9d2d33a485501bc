#pragma once

#include <QStringView>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace lindrel::engine {

// What the progress panel shows of the time remaining. The words are the caller's string table's.
struct TimeRemaining {
    enum class Kind { Hidden, LessThanAMinute, Minutes };

    Kind kind = Kind::Hidden;
    int minutes = 0; // 1 or more for Minutes, else 0

    static TimeRemaining hidden() { return {}; }
    static TimeRemaining lessThanAMinute() { return {Kind::LessThanAMinute, 0}; }
    static TimeRemaining inMinutes(int minutes) { return {Kind::Minutes, minutes}; }

    bool isShown() const { return kind != Kind::Hidden; }

    friend bool operator==(const TimeRemaining&, const TimeRemaining&) = default;
};

// Whether the phase text on the panel says that package scripts run: the bar does not measure them.
// runScriptsText is the localized text of the scripts phase; with translation off the panel shows
// the tool's own words, which begin as the phase table's row does.
bool isPackageScriptsPhase(QStringView shownPhase, QStringView runScriptsText);

// Estimates the time remaining of one installation run from the bar's values, and shows an estimate
// only while it can be trusted; otherwise it says nothing. It has no clock: every call carries its
// time, counted from any fixed start. Calls come in time order.
//
// - The pace is measured over a stretch of rises of the bar: from the first value above the run's
//   start value (the bar holds that value until the tool's own progress passes it), never from the
//   start value itself. A stretch of more than three rises ends at a stall (no rise for longer than
//   max(10 s, 3 times the median gap between its recent rises)), and any stretch at the start and
//   the end of package scripts; the next rise starts the next one. When its recent pace (its last
//   30 s) stops agreeing with its whole pace within 25 %, it starts afresh from its last rise.
// - An estimate is trusted once its stretch has lasted 40 s with at least 6 rises, and its recent
//   pace agrees with its whole pace. It counts down between rises; it is hidden during a stall, once
//   the time the pace gave for the rest has passed without the bar filling, while package scripts
//   run, once the bar is full, and whenever it is not trusted.
// - Shown: below 60 s "less than a minute", only when both paces say so; else whole minutes rounded
//   to the nearest, at least 1. A trusted estimate shows once it has held for 5 s, and not within
//   10 s of being hidden, so it never blinks. A lower value must hold for 3 s before it replaces
//   the one shown, a higher one 10 s, and then rises by at most one minute. A value shown is never
//   kept once the present pace contradicts it by more than 25 % (and 30 s): it moves at once if it
//   may, else it is hidden.
class TimeRemainingEstimator {
public:
    static constexpr int StartValue = 10;
    static constexpr int FullValue = 100;

    static constexpr std::chrono::milliseconds MinimumStall{10000};
    static constexpr int StallGaps = 3; // times the median gap between rises
    static constexpr size_t MedianOfLastGaps = 9;
    static constexpr std::chrono::milliseconds RecentWindow{30000};
    static constexpr std::chrono::milliseconds TrustedAfter{40000};
    static constexpr size_t TrustedRises = 6;
    static constexpr double Agreement = 1.25; // the larger pace over the smaller
    static constexpr std::chrono::milliseconds FirstShowHold{5000};
    static constexpr std::chrono::milliseconds LowerHold{3000};
    static constexpr std::chrono::milliseconds HigherHold{10000};
    static constexpr std::chrono::milliseconds NoReshowWithin{10000};

    // The bar's value after a line of output; called for every line, also when it has not changed.
    // A value at or below the highest so far changes nothing: only a rise is news of progress.
    void progress(int value, std::chrono::milliseconds at);

    // Whether the phase shown says that package scripts run.
    void scriptsRunning(bool running);

    // The estimate to show at now. Not const: what it returns counts as shown.
    TimeRemaining estimate(std::chrono::milliseconds now);

private:
    struct Rise {
        std::chrono::milliseconds at;
        int value;
    };
    // Seconds remaining at now by the stretch's pace, with the recent pace's as well; nullopt when
    // the stretch cannot be trusted.
    struct Raw {
        double seconds;
        double recentSeconds;
    };
    std::optional<Raw> raw(std::chrono::milliseconds now);
    std::chrono::milliseconds stallLimit() const;
    TimeRemaining hide(std::chrono::milliseconds now);

    int value_ = StartValue;
    std::vector<Rise> stretch_; // the rises of the current stretch, the first being its anchor
    bool newStretch_ = true;    // the next rise starts a stretch
    bool scripts_ = false;

    TimeRemaining shown_;
    std::optional<std::chrono::milliseconds> trustedSince_;
    std::optional<std::chrono::milliseconds> hiddenAt_; // when a shown estimate was last hidden
    TimeRemaining pending_;                             // a different value waiting to be shown
    std::chrono::milliseconds pendingSince_{};
};

} // namespace lindrel::engine
