#pragma once
// One change of the compounded capital cap and per-trade notional, in whole US dollars, and
// the summary of one compounding run. Times are seconds since 1970.
#include <cstdint>
#include <string>
#include <vector>

#include "settings/CompoundingOptions.h"

namespace quillex::capital {

// The timestamp of the starting entry of a run's steps: the earliest date the system writes
// (0001-01-01 00:00 UTC).
inline constexpr double kDistantPast = -62135596800.0;

struct CompoundCapStep {
    double timestamp = 0;
    std::int64_t capitalLimitUSD = 0;        // cap after the step
    std::int64_t tradeNotionalUSD = 0;       // shared per-trade notional after the step
    std::int64_t profitReinvestedUSD = 0;    // rounded amount reinvested; 0 for a tax step
    std::int64_t afterTaxReinvestedUSD = 0;  // change applied to the cap (minus the tax)
    std::int64_t taxPaidUSD = 0;
    std::int64_t cashWithdrawnUSD = 0;  // part of the profit not reinvested

    bool operator==(const CompoundCapStep&) const = default;
};

// "1700000000.0-51234": the timestamp in its shortest exact decimal form, "-", the cap.
std::string compoundCapStepId(const CompoundCapStep& step);

struct BacktestCompoundingSnapshot {
    settings::BacktestCompoundingPeriod period = settings::BacktestCompoundingPeriod::off;
    settings::BacktestCompoundTaxMode taxMode = settings::BacktestCompoundTaxMode::off;
    settings::BacktestCompoundingAllocation allocation =
        settings::BacktestCompoundingAllocation::sharedEqual;
    std::int64_t initialCapitalLimitUSD = 0;
    std::int64_t finalCapitalLimitUSD = 0;
    std::int64_t initialTradeNotionalUSD = 0;
    std::int64_t finalTradeNotionalUSD = 0;
    std::int64_t compoundStepCount = 0;
    double totalProfitReinvested = 0;    // unrounded
    double totalAfterTaxReinvested = 0;  // sum of the steps' whole-dollar cap changes
    std::vector<CompoundCapStep> steps;  // in the order taken, without the starting entry
    std::int64_t aggressionPercent = 100;
    double totalCashWithdrawn = 0;  // unrounded
    double totalTaxPaid = 0;        // unrounded

    bool operator==(const BacktestCompoundingSnapshot&) const = default;
};

}  // namespace quillex::capital
