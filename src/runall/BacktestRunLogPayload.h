#pragma once
// The content of one run log: plain value records, one per block of the JSON file. Absent
// optionals are left out of the file; times are Unix seconds (written as whole-second UTC
// dates). The payload is built once, may be completed by the writer and is then read only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capital/CompoundCapStep.h"
#include "session/SessionActivityStore.h"
#include "settings/CompoundingOptions.h"
#include "settings/EntrySpacing.h"
#include "settings/MinimumHold.h"

namespace quillex::runall {

// A run's log by its kind and the time that names it (Unix seconds).
struct RunLogIdentity {
    std::string kind;
    double savedAt = 0;

    bool operator==(const RunLogIdentity&) const = default;
};

// A card's cached window that was stale and replayed as it was: "AAA 15m", its newest candle.
struct NotUpdatedWindow {
    std::string card;
    double through = 0;
    bool operator==(const NotUpdatedWindow&) const = default;
};

struct BacktestRunLogMeta {
    std::string kind;  // "run_all", "run_all_cancelled" or "single_card"
    double savedAt = 0;
    bool cancelled = false;
    std::int64_t backtestMonths = 0;
    std::int64_t symbolCount = 0;
    std::int64_t cardCount = 0;
    std::int64_t completedCards = 0;
    bool twoPassCapitalCap = false;
    std::string accountMode;
    // A cancelled run that brought back the run before it: the log holds that earlier run's
    // figures. Its log's kind and time when known (JSON "restoredRunKind", "restoredRunSavedAt").
    bool restoredEarlierRun = false;
    std::optional<RunLogIdentity> restoredRun;
    // For the text report only (the JSON keeps its keys): the cards that had no history and
    // whether all of them lacked it for want of a market-data key, the symbols whose candles
    // were the shipped generated samples, in card order. Also in the JSON ("failedCards", only
    // when there is one): the cards that failed for another reason ("BBB 15m: Replay failed:
    // …"), in job order; none of their results is in the log's figures.
    std::int64_t noHistoryCards = 0;
    bool noHistoryForWantOfKey = false;
    bool madeOffline = false;  // the run found the market-data service unreachable
    // The service kept failing ("Alpaca failing (HTTP 500)") or refused the key ("Alpaca key
    // refused"); empty otherwise.
    std::string marketDataProblem;
    // Text report only: why the run's split check failed; empty when it did not.
    std::string splitCheckProblem;
    std::vector<std::string> generatedSampleSymbols;
    // Text report only: the cards that replayed a stale cached window as it was, in card order.
    std::vector<NotUpdatedWindow> notUpdatedWindows;
    std::vector<std::string> failedCards;

    bool operator==(const BacktestRunLogMeta&) const = default;
};

// Every trading setting but the backtest window, under the settings' own names.
struct BacktestRunLogSettings {
    bool holdUntilProfit = false;
    bool allowShorts = false;
    bool widenStopLoss = false;
    bool timeBasedExitEnabled = false;
    std::int64_t timeExitCandles = 0;
    std::int64_t holdExpiryMonths = 0;
    double longStopLossBase = 0;
    double longTakeProfitBase = 0;
    double shortStopLossBase = 0;
    double shortTakeProfitBase = 0;
    std::int64_t maxOpenPositionsPerCard = 0;
    std::int64_t tradeNotionalUSD = 0;
    std::int64_t scaleInStepPercent = 0;
    settings::EntrySpacing entrySpacing = settings::EntrySpacing::week;
    settings::MinimumHold minimumHold = settings::MinimumHold::off;
    bool minimumHoldAllowsTakeProfit = false;
    bool capitalLimitEnabled = false;
    std::int64_t capitalLimitUSD = 0;
    bool perCardBankrollEnabled = false;
    std::int64_t perCardBankrollUSD = 0;
    bool restrictToBrokerCashEnabled = false;
    settings::BacktestCompoundingPeriod backtestCompoundingPeriod =
        settings::BacktestCompoundingPeriod::off;
    settings::BacktestCompoundingAllocation backtestCompoundingAllocation =
        settings::BacktestCompoundingAllocation::sharedEqual;
    settings::BacktestCompoundTaxMode backtestCompoundTaxMode =
        settings::BacktestCompoundTaxMode::off;
    std::int64_t backtestCompoundingAggressionPercent = 100;
    std::vector<std::string> enabledGranularities;  // coarsest first
    std::vector<std::int64_t> enabledPatterns;      // raw values, in Pattern declaration order
    std::string modeSummary;
    double rsiUpOffset = 0;
    double rsiDownOffset = 0;
    double stoUpOffset = 0;
    double stoDownOffset = 0;
    bool volumeFilterEnabled = false;
    double volumeMultiplier = 0;
    bool tradingHoursEnabled = false;
    std::int64_t tradingHoursStartMinutes = 570;
    std::int64_t tradingHoursEndMinutes = 945;

    bool operator==(const BacktestRunLogSettings&) const = default;
};

struct BacktestRunLogPortfolio {
    double totalNetPnL = 0;
    std::optional<double> discoveryPassPnL;  // Run All only
    double peakDeployed = 0;
    std::optional<double> peakDeployedAt;
    double sumOfCardPeaks = 0;
    std::optional<double> capitalReturnPercent;
    std::optional<double> compoundedCapitalReturnPercent;
    std::optional<double> discoveryPassReturnPercent;
    std::optional<std::int64_t> approvedOpenCount;
    std::int64_t forgoneCapitalLimit = 0;
    std::int64_t closedTrades = 0;
    double winRate = 0;
    double grossProfit = 0;
    double grossLoss = 0;
    // The equity-curve risk figures; all absent without a basis.
    std::optional<double> equityCapitalBasis;
    std::optional<double> maxDrawdownPercent;
    std::optional<double> maxDrawdownDollars;
    std::optional<double> maxDrawdownAt;
    std::optional<double> troughPnL;
    std::optional<double> troughEquity;
    std::optional<double> troughReturnPercent;
    std::optional<double> troughAt;
    // Filled by the writer's daily mark-to-market; drawdownMarkToMarket is never false.
    std::optional<bool> drawdownMarkToMarket;
    std::optional<double> closedTradeMaxDrawdownPercent;
    std::optional<double> closedTradeMaxDrawdownDollars;
    std::optional<double> closedTradeMaxDrawdownAt;
    // For the text report only (the JSON keeps its keys): the closed-trade low point the
    // mark-to-market moved aside, so the report still shows the pane's figure.
    std::optional<double> closedTradeTroughPnL;
    std::optional<double> closedTradeTroughEquity;
    std::optional<double> closedTradeTroughReturnPercent;
    std::optional<double> worstOpenLoss;
    std::optional<double> worstOpenLossAt;
    std::optional<std::int64_t> markedPositions;
    std::optional<std::int64_t> totalPositions;
    std::optional<std::int64_t> pass1ClosedTrades;
    std::optional<double> pass1WinRate;
    std::optional<double> pass1AverageHoldMinutes;

    bool operator==(const BacktestRunLogPortfolio&) const = default;
};

struct BacktestRunLogCard {
    std::string symbol;
    std::string granularity;
    double netPnL = 0;
    std::int64_t totalTrades = 0;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    double winRate = 0;
    double maxDeployedPeak = 0;
    std::optional<double> peakDeployedAt;
    std::int64_t openPositionsAtEnd = 0;
    double deployedAtEnd = 0;
    double unrealizedPnL = 0;
    std::int64_t candleCount = 0;

    bool operator==(const BacktestRunLogCard&) const = default;
};

struct BacktestRunLogTradeEvent {
    double time = 0;
    std::string symbol;
    std::string granularity;
    std::string kind;  // "opened", "closed" or "forgone"
    std::int64_t pattern = 0;
    bool isWin = false;
    std::optional<double> profit;
    std::optional<std::string> forgoneReason;  // "capitalLimit" or "cardBankroll"
    std::optional<std::string> side;

    bool operator==(const BacktestRunLogTradeEvent&) const = default;
};

// One activity-log event in its run-log form.
void convertRunLogTradeEvent(const session::TradeActivityEvent& event,
                             BacktestRunLogTradeEvent& out);
BacktestRunLogTradeEvent makeRunLogTradeEvent(const session::TradeActivityEvent& event);

// The trade events of a log: the activity log's shared immutable list, converted one event at
// a time where they are read, so that a million events are never held twice.
class BacktestRunLogTradeEvents {
public:
    BacktestRunLogTradeEvents() = default;
    explicit BacktestRunLogTradeEvents(session::ActivityEventList events)
        : events_(std::move(events)) {}

    std::size_t size() const { return events_ ? events_->size() : 0; }
    bool empty() const { return size() == 0; }
    const session::ActivityEventList& source() const { return events_; }

    // fn(const BacktestRunLogTradeEvent&) for every event, oldest first; one record is reused,
    // so short texts cost no allocation.
    template <typename Fn>
    void forEach(Fn&& fn) const {
        if (!events_) return;
        BacktestRunLogTradeEvent record;
        for (const auto& e : *events_) {
            convertRunLogTradeEvent(e, record);
            fn(record);
        }
    }
    std::vector<BacktestRunLogTradeEvent> toVector() const;

    // Equal when the converted events are.
    bool operator==(const BacktestRunLogTradeEvents& other) const;

private:
    session::ActivityEventList events_;  // null reads as none
};

struct BacktestRunLogDeploymentPoint {
    double timestamp = 0;
    double deployed = 0;

    bool operator==(const BacktestRunLogDeploymentPoint&) const = default;
};

struct BacktestRunLogPayload {
    BacktestRunLogMeta meta;
    BacktestRunLogSettings settings;
    BacktestRunLogPortfolio portfolio;
    std::optional<capital::BacktestCompoundingSnapshot> compounding;
    std::vector<BacktestRunLogCard> cards;
    BacktestRunLogTradeEvents tradeEvents;                          // oldest first
    std::vector<BacktestRunLogDeploymentPoint> deploymentTimeline;  // at most 801 points

    bool operator==(const BacktestRunLogPayload&) const = default;
};

}  // namespace quillex::runall
