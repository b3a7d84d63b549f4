#pragma once
// The compounded capital figures in force while a backtest compounds. The compounding walk
// (capital library) writes them; the capital-figure services of this library read them from
// replay threads without a lock, so each figure is an atomic of its own. The compounding
// state of the capital library keeps its other bookkeeping itself and publishes these three
// through the shared instance here.
#include <atomic>
#include <cstdint>

namespace quillex::settings {

struct BacktestCompoundingState {
    std::atomic<bool> runActive{false};             // a compounding run is active
    std::atomic<std::int64_t> capitalLimitUSD{0};   // compounded portfolio cap, whole dollars
    std::atomic<std::int64_t> tradeNotionalUSD{0};  // compounded per-trade notional, whole dollars

    // The process-wide instance, created on first use.
    static BacktestCompoundingState& shared();
};

}  // namespace quillex::settings
