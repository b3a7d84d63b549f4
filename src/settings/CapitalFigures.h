#pragma once
// The capital figures in force: the portfolio cap and the per-trade notional (compounded
// during a compounding backtest replay, else from the settings), the scale-in multiplier,
// whether a cap applies at all, whether option-hold simulation is on, and the live cap
// with its description.
//
// Each figure has a form over explicit inputs, which a replay calls with the settings value
// it took when it started, and a process-wide form over the sources installed at start-up
// (settings store, compounding state, deployed-capital store, broker snapshot), for the
// main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillex::settings {

// The strategy settings the figures read.
struct CapitalSettings {
    bool holdUntilProfit = true;
    std::int64_t holdExpiryMonths = 6;
    bool compoundingPeriodSet = false;  // backtestCompoundingPeriod is not "off"
    std::int64_t tradeNotionalUSD = 1600;
    std::int64_t scaleInStepPercent = 0;
    bool capitalLimitEnabled = true;
    bool restrictToBrokerCashEnabled = false;
    std::int64_t capitalLimitUSD = 50000;
};

// The running compounding's figures (read without a lock, like the flag they go with).
struct CompoundingFigures {
    bool runActive = false;
    std::int64_t capitalLimitUSD = 0;
    std::int64_t tradeNotionalUSD = 0;
};

// The broker snapshot as the cap rules see it; an absent BrokerCash means no snapshot.
struct BrokerCash {
    std::optional<double> usableCash;  // the cash that may be counted on
    bool stale = false;                // fetched more than 7,200 s ago
};

struct TradeNotional {
    std::int64_t dollars = 0;
    double value = 0;  // the same whole-dollar amount
};

bool isOptionHoldSimulationActive(const CapitalSettings& settings, bool quillexApp);
bool isCapitalCapEnabled(const CapitalSettings& settings);
// (1 + step/100)^n with the step clamped to 0…100; 1.0 for n ≤ 0 or a step of 0.
double scaleInMultiplier(const CapitalSettings& settings, std::int64_t n);
// The smallest of the enabled caps: the settings cap, and deployed + usable broker cash.
std::optional<std::int64_t> effectiveLiveCapitalCap(const CapitalSettings& settings,
                                                    double deployed,
                                                    const std::optional<BrokerCash>& broker);
std::string liveCapitalCapDescription(const CapitalSettings& settings, double deployed,
                                      const std::optional<BrokerCash>& broker);
// During a replay: the compounded cap when a compounding run is active and a period is
// set, else the settings cap. Outside: the live cap for the deployed dollars (asked only
// then), else the settings cap.
std::int64_t currentCapitalLimitUSD(const CapitalSettings& settings, bool replayActive,
                                    const CompoundingFigures& compounding,
                                    const std::function<double()>& totalDeployed,
                                    const std::optional<BrokerCash>& broker);
TradeNotional currentTradeNotionalUSD(const CapitalSettings& settings, bool replayActive,
                                      const CompoundingFigures& compounding);

// What the process-wide forms read; installed once at start-up, before any use.
struct CapitalSources {
    std::function<CapitalSettings()> settings;
    std::function<CompoundingFigures()> compounding;  // default: BacktestCompoundingState
    std::function<double()> totalDeployed;  // read under the deployed-capital store's lock
    std::function<std::optional<BrokerCash>()> brokerCash;
};
void installCapitalSources(CapitalSources sources);

// Over the installed sources and the replay flag. Without a compounding source the shared
// BacktestCompoundingState is read; other missing sources read as defaults.
bool isOptionHoldSimulationActive();
bool isCapitalCapEnabled();
double scaleInMultiplier(std::int64_t n);
std::int64_t currentCapitalLimitUSD();
TradeNotional currentTradeNotionalUSD();

}  // namespace quillex::settings
