#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace lindrel::engine {

// What the progress panel shows of the time remaining. The words are the caller's string table's.
struct TimeRemaining {
    enum class Kind { Hidden, LessThanAMinute, Minutes };

    Kind kind = Kind::Hidden;
    int minutes = 0; // 1 or more for Minutes, else 0

    static TimeRemaining hidden() { return {}; }
    static TimeRemaining lessThanAMinute() { return {Kind::LessThanAMinute, 0}; }
    static TimeRemaining inMinutes(int minutes) { return {Kind::Minutes, minutes}; }

    friend bool operator==(const TimeRemaining&, const TimeRemaining&) = default;
};

// Estimates the time remaining of one installation run from the progress values it is given. It has
// no clock: every call carries its time, counted from the run's start. Progress values come in time
// order, and so do estimates.
//
// - The bar runs from the run's first value to 100; 100 or more is full. A value below the highest
//   so far leaves the bar where it was.
// - The estimate at now is the average pace since the first value, taking the bar to be at its
//   newest value now: (now - first time) * (100 - value) / (value - first value). So it grows while
//   the bar stands still.
// - It is shown only once the value is at least 10 above the first value and 5 s have passed since
//   the first value; before that it is hidden.
// - Below 60 s it is "less than a minute"; from 60 s on, whole minutes rounded to the nearest, a half
//   rounded up (90 s is 2 minutes). Minutes stay minutes however many there are.
// - It is hidden from silence() until the next progress value at or after the silence's start, and
//   for good once the bar is full. After a silence it is shown again at once: the trust conditions
//   do not restart, because the pace is measured over the whole run, silences included, and a
//   restart late in the run would hide the estimate for the rest of it.
// - It is never shown above 4/3 of the lowest estimate shown since the run's start or the last
//   silence, rounded down to whole minutes, "less than a minute" counting as 0: once that has been
//   shown it stays until the next silence. What estimate() returns counts as shown.
class TimeRemainingEstimator {
public:
    static constexpr int FullValue = 100;
    static constexpr int TrustedRise = 10;
    static constexpr std::chrono::milliseconds TrustedAfter{5000};

    // A progress value, as the bar has it after a line of output. Call it for every line, also when
    // the value has not changed: any line ends a silence.
    void progress(int value, std::chrono::milliseconds at);

    // The tool has been silent for 10 s or more since at. A progress value stamped before at and
    // handed over late does not end the silence.
    void silence(std::chrono::milliseconds at);

    // The estimate to show at now. Not const: the cap remembers what it returns.
    TimeRemaining estimate(std::chrono::milliseconds now);

private:
    std::optional<int> firstValue_;
    std::chrono::milliseconds firstAt_{};
    int value_ = 0;
    std::optional<std::chrono::milliseconds> silentSince_;
    std::optional<int64_t> lowestShownMinutes_;
};

} // namespace lindrel::engine
