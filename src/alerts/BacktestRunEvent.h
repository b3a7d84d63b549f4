#pragma once
// The analytics event "backtest_run_completed": what it reads of a run log, and the pure
// function that turns that into its property map. The run-log writer fills a BacktestRunEvent
// from its payload (the same names and nesting: meta, settings, portfolio, compounding, cards)
// and hands it to AnalyticsClient::trackBacktestRunCompleted.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "alerts/AnalyticsProperties.h"
#include "settings/CompoundingOptions.h"

namespace quillex::alerts {

struct BacktestRunEvent {
    struct Meta {
        std::string kind;  // "run_all", "run_all_cancelled" or "single_card"
        bool cancelled = false;
        std::int64_t backtestMonths = 0;
        std::int64_t symbolCount = 0;
        std::int64_t cardCount = 0;
        std::int64_t completedCards = 0;
        bool twoPassCapitalCap = false;
        std::string accountMode;
    };
    struct Settings {
        bool holdUntilProfit = false;
        bool allowShorts = false;
        bool widenStopLoss = false;
        bool timeBasedExitEnabled = false;
        bool capitalLimitEnabled = false;
        bool perCardBankrollEnabled = false;
        bool restrictToBrokerCashEnabled = false;
        bool volumeFilterEnabled = false;
        bool tradingHoursEnabled = false;
        std::int64_t timeExitCandles = 0;
        std::int64_t holdExpiryMonths = 0;
        std::int64_t maxOpenPositionsPerCard = 0;
        std::int64_t tradeNotionalUSD = 0;
        std::int64_t capitalLimitUSD = 0;
        std::int64_t perCardBankrollUSD = 0;
        std::int64_t backtestCompoundingAggressionPercent = 0;
        std::int64_t tradingHoursStartMinutes = 0;
        std::int64_t tradingHoursEndMinutes = 0;
        double longStopLossBase = 0;
        double longTakeProfitBase = 0;
        double shortStopLossBase = 0;
        double shortTakeProfitBase = 0;
        double rsiUpOffset = 0;
        double rsiDownOffset = 0;
        double stoUpOffset = 0;
        double stoDownOffset = 0;
        double volumeMultiplier = 0;
        settings::BacktestCompoundingPeriod backtestCompoundingPeriod =
            settings::BacktestCompoundingPeriod::off;
        settings::BacktestCompoundingAllocation backtestCompoundingAllocation =
            settings::BacktestCompoundingAllocation::sharedEqual;
        settings::BacktestCompoundTaxMode backtestCompoundTaxMode =
            settings::BacktestCompoundTaxMode::off;
        std::vector<std::string> enabledGranularities;  // stored order
        std::vector<int> enabledPatterns;               // pattern raw values, stored order
        std::string modeSummary;
    };
    struct Portfolio {
        double totalNetPnL = 0;
        double winRate = 0;
        double grossProfit = 0;
        double grossLoss = 0;
        double peakDeployed = 0;
        double sumOfCardPeaks = 0;
        std::int64_t closedTrades = 0;
        std::int64_t forgoneCapitalLimit = 0;
        std::optional<double> discoveryPassPnL;
        std::optional<double> capitalReturnPercent;
        std::optional<double> compoundedCapitalReturnPercent;
        std::optional<double> discoveryPassReturnPercent;
        std::optional<double> equityCapitalBasis;
        std::optional<double> maxDrawdownPercent;
        std::optional<double> maxDrawdownDollars;
        std::optional<double> troughPnL;
        std::optional<double> troughEquity;
        std::optional<double> troughReturnPercent;
        std::optional<std::int64_t> approvedOpenCount;
    };
    // The figures read of the run's compounding snapshot.
    struct Compounding {
        settings::BacktestCompoundTaxMode taxMode = settings::BacktestCompoundTaxMode::off;
        std::int64_t initialCapitalLimitUSD = 0;
        std::int64_t finalCapitalLimitUSD = 0;
        std::int64_t initialTradeNotionalUSD = 0;
        std::int64_t finalTradeNotionalUSD = 0;
        std::int64_t compoundStepCount = 0;
        double totalProfitReinvested = 0;
        double totalAfterTaxReinvested = 0;
        double totalCashWithdrawn = 0;
        double totalTaxPaid = 0;
    };
    struct Card {
        std::string symbol;
        std::string granularity;
        double netPnL = 0;
        std::int64_t totalTrades = 0;
        double winRate = 0;
    };

    Meta meta;
    Settings settings;
    Portfolio portfolio;
    std::optional<Compounding> compounding;
    std::vector<Card> cards;
};

// The application's own properties the event carries besides the run's.
struct AnalyticsAppIdentity {
    std::string product;     // the pinned product name
    std::string appVersion;  // "?" when unknown
    std::string build;       // "?" when unknown
};

// x rounded to k decimals, halves away from zero (0.125 → 0.13, −0.125 → −0.13).
double roundedTo(double x, int decimals);

// The event's properties: the fixed ones, then the optional figures, the compounding figures
// and the best and worst card (the first of equals) when there are any.
AnalyticsProperties backtestRunEventProperties(const BacktestRunEvent& run,
                                               const AnalyticsAppIdentity& app);

}  // namespace quillex::alerts
