/*
 * Gates progress by time: report and the header's reportLazily both go through admit, which clamps
 * the fraction, reads the clock, and either marks the time or refuses.
 */
#include "runall/BacktestPass2Progress.h"

#include <algorithm>
#include <cmath>

namespace quillex::runall {

BacktestPass2Progress::BacktestPass2Progress(Handler handler, platform::Clock& clock)
    : handler_(std::move(handler)), clock_(clock) {}

double BacktestPass2Progress::clampedFraction(double fraction) {
    // NaN fails both comparisons in std::clamp and would come back unchanged.
    if (std::isnan(fraction)) return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

std::optional<double> BacktestPass2Progress::admit(double fraction, bool force) {
    const double clamped = clampedFraction(fraction);
    const auto now = clock_.monotonicNow();
    // The clamped value is tested, so 1.2 passes as final. A refusal leaves lastReport_ alone: the
    // interval runs from the last report that passed.
    if (!force && clamped != 1.0 && lastReport_ && now - *lastReport_ < kMinInterval)
        return std::nullopt;
    lastReport_ = now;
    return clamped;
}

void BacktestPass2Progress::report(const std::string& text, double fraction, bool force) {
    if (const auto clamped = admit(fraction, force)) handler_(text, *clamped);
}

BacktestPass2Progress::Reporter BacktestPass2Progress::reporter() {
    return [this](const std::string& text, double fraction, bool force) {
        report(text, fraction, force);
    };
}

}  // namespace quillex::runall
