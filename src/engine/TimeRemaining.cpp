#include "engine/TimeRemaining.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lindrel::engine {

namespace {

using std::chrono::milliseconds;

double seconds(milliseconds span) {
    return std::chrono::duration<double>(span).count();
}

// Where an estimate stands, for comparing two: "less than a minute" below one minute.
int64_t rank(const TimeRemaining& estimate) {
    return estimate.kind == TimeRemaining::Kind::Minutes ? estimate.minutes : 0;
}

// Whether the pace at hand says the value shown is off by more than a quarter, and more than the
// half minute that rounding to whole minutes may take. Slightly tighter than that, so that a value
// moves before it leaves the bound.
bool contradicted(const TimeRemaining& shown, double remaining) {
    const double allowed = std::max(0.2 * remaining, 24.0);
    if (shown.kind == TimeRemaining::Kind::LessThanAMinute)
        return remaining > 60.0 + allowed;
    return std::abs(double(shown.minutes) * 60.0 - remaining) > allowed;
}

} // namespace

bool isPackageScriptsPhase(QStringView shownPhase, QStringView runScriptsText) {
    if (shownPhase.isEmpty())
        return false;
    return shownPhase == runScriptsText || shownPhase.startsWith(u"Running package scripts");
}

void TimeRemainingEstimator::progress(int value, milliseconds at) {
    if (value <= value_)
        return; // no rise: not news of progress, however many lines say it
    value_ = value;
    if (value_ >= FullValue)
        return;
    // A rise after a stall starts a new stretch: the pace before it says nothing of the pace after.
    // A stretch of fewer than three gaps has no rhythm yet to judge a stall by.
    if (stretch_.size() > 3 && at - stretch_.back().at > stallLimit())
        newStretch_ = true;
    if (newStretch_) {
        stretch_.clear();
        newStretch_ = false;
    }
    stretch_.push_back({at, value});
}

void TimeRemainingEstimator::scriptsRunning(bool running) {
    if (running == scripts_)
        return;
    scripts_ = running;
    newStretch_ = true;
}

milliseconds TimeRemainingEstimator::stallLimit() const {
    std::vector<milliseconds> gaps;
    const size_t first = stretch_.size() > MedianOfLastGaps ? stretch_.size() - MedianOfLastGaps - 1 : 0;
    for (size_t i = first + 1; i < stretch_.size(); ++i)
        gaps.push_back(stretch_[i].at - stretch_[i - 1].at);
    if (gaps.empty())
        return MinimumStall;
    std::nth_element(gaps.begin(), gaps.begin() + ptrdiff_t(gaps.size() / 2), gaps.end());
    return std::max(MinimumStall, gaps[gaps.size() / 2] * StallGaps);
}

std::optional<TimeRemainingEstimator::Raw> TimeRemainingEstimator::raw(milliseconds now) {
    if (value_ >= FullValue || scripts_ || stretch_.empty())
        return std::nullopt;
    const Rise last = stretch_.back();
    if (now - last.at > stallLimit()) {
        if (stretch_.size() > 3) // as in progress(): a rhythm to judge by
            newStretch_ = true;
        return std::nullopt;
    }
    const Rise anchor = stretch_.front();
    if (stretch_.size() < TrustedRises || last.at - anchor.at < TrustedAfter)
        return std::nullopt;

    // Paces between rises, not up to now: between two rises the bar's true position is unknown.
    auto recent = stretch_.rbegin();
    while (recent->at > last.at - RecentWindow)
        ++recent; // ends at the anchor at the latest, which lies more than the window back
    const double wholePace = double(last.value - anchor.value) / seconds(last.at - anchor.at);
    const double recentPace = double(last.value - recent->value) / seconds(last.at - recent->at);
    if (std::max(wholePace, recentPace) > Agreement * std::min(wholePace, recentPace)) {
        // The pace has changed: measure it afresh from here.
        stretch_.assign(1, last);
        return std::nullopt;
    }
    const double left = double(FullValue - last.value);
    const double since = seconds(now - last.at);
    // Past the time the pace said the bar would be full, and it is not: the pace no longer holds.
    if (since > left / std::max(wholePace, recentPace))
        return std::nullopt;
    return Raw{left / wholePace - since, left / recentPace - since};
}

TimeRemaining TimeRemainingEstimator::hide(milliseconds now) {
    if (shown_.isShown())
        hiddenAt_ = now;
    shown_ = TimeRemaining::hidden();
    pending_ = TimeRemaining::hidden();
    return shown_;
}

TimeRemaining TimeRemainingEstimator::estimate(milliseconds now) {
    const std::optional<Raw> remaining = raw(now);
    if (!remaining) {
        trustedSince_.reset();
        return hide(now);
    }
    if (!trustedSince_)
        trustedSince_ = now;

    TimeRemaining candidate;
    if (remaining->seconds < 60.0 && remaining->recentSeconds < 60.0) {
        candidate = TimeRemaining::lessThanAMinute();
    } else {
        constexpr double most = double(std::numeric_limits<int>::max());
        candidate =
            TimeRemaining::inMinutes(int(std::clamp(std::floor(remaining->seconds / 60.0 + 0.5), 1.0, most)));
    }

    if (!shown_.isShown()) {
        if (now - *trustedSince_ < FirstShowHold || (hiddenAt_ && now - *hiddenAt_ < NoReshowWithin))
            return shown_;
        shown_ = candidate;
        return shown_;
    }
    if (candidate == shown_) {
        pending_ = TimeRemaining::hidden();
        return shown_;
    }

    const bool higher = rank(candidate) > rank(shown_);
    if (contradicted(shown_, remaining->seconds)) {
        if (higher && rank(candidate) - rank(shown_) > 1)
            return hide(now); // cannot rise that far: better nothing than a wrong number
        shown_ = candidate;
        pending_ = TimeRemaining::hidden();
        return shown_;
    }
    // A change in the same direction as the one waiting keeps its time.
    if (!pending_.isShown() || (rank(pending_) > rank(shown_)) != higher)
        pendingSince_ = now;
    pending_ = candidate;
    if (now - pendingSince_ >= (higher ? HigherHold : LowerHold)) {
        shown_ = higher ? TimeRemaining::inMinutes(int(rank(shown_) + 1)) : candidate;
        pending_ = TimeRemaining::hidden();
    }
    return shown_;
}

} // namespace lindrel::engine
