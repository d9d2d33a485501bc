#include "engine/TimeRemaining.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lindrel::engine {

void TimeRemainingEstimator::progress(int value, std::chrono::milliseconds at) {
    if (!firstValue_) {
        firstValue_ = value;
        firstAt_ = at;
        value_ = value;
    }
    value_ = std::max(value_, value);
    // A line read before the silence began does not end it.
    if (silentSince_ && at >= *silentSince_)
        silentSince_.reset();
}

void TimeRemainingEstimator::silence(std::chrono::milliseconds at) {
    silentSince_ = at;
    lowestShownMinutes_.reset();
}

TimeRemaining TimeRemainingEstimator::estimate(std::chrono::milliseconds now) {
    if (!firstValue_ || silentSince_ || value_ >= FullValue)
        return TimeRemaining::hidden();
    // 64 bits: the values are whatever the caller passes.
    const int64_t done = int64_t(value_) - int64_t(*firstValue_);
    const std::chrono::milliseconds elapsed = now - firstAt_;
    if (done < TrustedRise || elapsed < TrustedAfter)
        return TimeRemaining::hidden();

    const double seconds =
        std::chrono::duration<double>(elapsed).count() * double(FullValue - value_) / double(done);
    int64_t minutes = 0;
    if (seconds >= 60.0) {
        // Clamped so that the cap's 4/3 below cannot overflow.
        constexpr double most = double(std::numeric_limits<int>::max());
        minutes = int64_t(std::min(std::floor(seconds / 60.0 + 0.5), most));
    }
    if (lowestShownMinutes_)
        minutes = std::min(minutes, *lowestShownMinutes_ * 4 / 3);
    lowestShownMinutes_ = std::min(minutes, lowestShownMinutes_.value_or(minutes));
    return minutes == 0 ? TimeRemaining::lessThanAMinute() : TimeRemaining::inMinutes(int(minutes));
}

} // namespace lindrel::engine
