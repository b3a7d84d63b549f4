#include "editors/CapitalSectionFigures.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "settings/CapitalFigures.h"
#include "settings/TradingSettingsConstants.h"

namespace quillex::editors {
namespace {

// A product already limited to [lo, hi] converts safely; NaN (an infinite factor times a
// zero notional) counts as nothing, so it takes the lower limit.
std::int64_t limitedWholeDollars(double value, std::int64_t lo, std::int64_t hi) {
    if (std::isnan(value)) return lo;
    const double rounded = std::round(value);  // halves away from zero
    return static_cast<std::int64_t>(
        std::clamp(rounded, static_cast<double>(lo), static_cast<double>(hi)));
}

// A figure shown as whole dollars: rounded, and kept inside what an Int holds (the steppers'
// ranges keep real figures far below that).
std::int64_t wholeDollars(double value) {
    constexpr double kLimit = 9.0e15;
    if (std::isnan(value)) return 0;
    return static_cast<std::int64_t>(std::round(std::clamp(value, -kLimit, kLimit)));
}

}  // namespace

double scaleInSizeMultiplier(std::int64_t maxOpenPositionsPerCard,
                             std::int64_t scaleInStepPercent) {
    if (maxOpenPositionsPerCard < 2) return 1.0;
    settings::CapitalSettings step;
    step.scaleInStepPercent = scaleInStepPercent;
    if (settings::scaleInMultiplier(step, 1) == 1.0)  // no step: every trade is the first's size
        return static_cast<double>(maxOpenPositionsPerCard);
    double total = 1.0;
    // Once the sum is infinite every further term is too: stop rather than count to the end
    // of a huge Int.
    for (std::int64_t k = 1; k < maxOpenPositionsPerCard && std::isfinite(total); ++k)
        total += settings::scaleInMultiplier(step, k);
    return total;
}

std::int64_t scaleInTradeSizeUSD(std::int64_t index,
                                 const settings::TradingSettingsSnapshot& draft) {
    settings::CapitalSettings step;
    step.scaleInStepPercent = draft.scaleInStepPercent;
    const double factor = settings::scaleInMultiplier(step, index);
    if (factor == 1.0) return draft.tradeNotionalUSD;
    return wholeDollars(factor * static_cast<double>(draft.tradeNotionalUSD));
}

std::int64_t maxDeployedOnOneCardUSD(const settings::TradingSettingsSnapshot& draft) {
    return wholeDollars(
        scaleInSizeMultiplier(draft.maxOpenPositionsPerCard, draft.scaleInStepPercent) *
        static_cast<double>(draft.tradeNotionalUSD));
}

std::int64_t plannedCardCount(const settings::TradingSettingsSnapshot& draft,
                              std::int64_t symbolCount) {
    std::int64_t timeframes = 0;
    for (const std::string& g : settings::supportedGranularities())
        timeframes += draft.enabledGranularities.count(g) > 0 ? 1 : 0;
    return timeframes * symbolCount;
}

std::int64_t formulaCapitalLimitUSD(std::int64_t symbolCount,
                                    const settings::TradingSettingsSnapshot& draft) {
    // Half the watchlist rounded up, written so that no count overflows.
    const std::int64_t halfRoundedUp = symbolCount < 1 ? 1 : symbolCount / 2 + symbolCount % 2;
    const double product =
        scaleInSizeMultiplier(draft.maxOpenPositionsPerCard, draft.scaleInStepPercent) *
        static_cast<double>(draft.tradeNotionalUSD) * static_cast<double>(halfRoundedUp);
    return limitedWholeDollars(product, kCapitalLimitMinUSD, kCapitalLimitMaxUSD);
}

std::int64_t matchedStartingBankrollUSD(const settings::TradingSettingsSnapshot& draft) {
    const double product =
        static_cast<double>(std::max<std::int64_t>(1, draft.maxOpenPositionsPerCard)) *
        static_cast<double>(draft.tradeNotionalUSD);
    return limitedWholeDollars(product, kBankrollMinUSD, kBankrollMaxUSD);
}

}  // namespace quillex::editors
