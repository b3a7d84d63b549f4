#pragma once
// Building the run log's payload in two steps, so that the main thread never walks the event
// list: gathering copies on the main thread what the builders read of the stores (the event
// list and the merged deployment curve as the stores' shared immutable lists, so the copy
// does not grow with the run), and the pure builders turn those inputs into the payload on
// the writer's queue.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capital/BacktestCapitalPass1Archive.h"
#include "capital/BacktestSummary.h"
#include "capital/CappedBacktestBatchResult.h"
#include "capital/CompoundCapStep.h"
#include "runall/BacktestRunLogPayload.h"
#include "runall/ReturnOnCapital.h"
#include "session/CardCapitalTimeline.h"
#include "session/SessionActivityStore.h"
#include "settings/TradingSettingsSnapshot.h"

namespace quillex::settings {
class TradingSettingsStore;
}
namespace quillex::session {
class CapitalTimelineStore;
class SymbolListStore;
}  // namespace quillex::session
namespace quillex::engine {
class CardEngineRegistry;
}

namespace quillex::runall {

class BacktestRunAllCoordinator;

using SummaryList = std::vector<std::shared_ptr<const capital::BacktestSummary>>;

// What both builders read besides their own figures.
struct RunLogCommonInputs {
    double savedAt = 0;
    settings::TradingSettingsSnapshot settings;
    std::string modeSummary;  // the settings summary line of that moment
    std::string accountMode;
    std::int64_t symbolCount = 0;
    session::ActivityEventList events;  // null reads as no events
    // The portfolio peak of the capital timeline, for the equity curve's basis.
    double timelinePortfolioPeak = 0;
};

struct RunAllPayloadInputs {
    RunLogCommonInputs common;
    bool cancelled = false;
    std::int64_t cardCount = 0;       // the coordinator's totalCount
    std::int64_t completedCards = 0;  // its completedCount less its cancelledCardCount
    std::int64_t noHistoryCards = 0;  // its noHistoryCount
    bool noHistoryForWantOfKey = false;
    std::vector<std::string> failedCards;  // its failedCards
    bool madeOffline = false;
    std::string marketDataProblem;  // its marketDataProblem
    std::string splitCheckProblem;  // its splitCheckProblem
    double totalNetPnL = 0;
    double discoveryPassPnL = 0;
    double portfolioPeakDeployed = 0;
    std::optional<double> timelinePeakAt;
    double sumOfCardPeaks = 0;
    CompoundingReading compoundingState;            // for the return on the compounded cap
    std::optional<std::int64_t> approvedOpenCount;  // from a capped result
    std::optional<std::int64_t> cappedForgoneCapitalLimit;
    std::optional<capital::BacktestPass1Stats> pass1Stats;
    std::optional<capital::BacktestCompoundingSnapshot> compounding;
    SummaryList cardSummaries;                  // every engine's summary, any order
    session::DeploymentEventList mergedEvents;  // null reads as none
    // A cancel that brought back the run before it: the log holds that run's figures, and a
    // card run's log is that card's (no Run All lines).
    bool restored = false;
    std::optional<RunLogIdentity> restoredRun;
    std::shared_ptr<const capital::BacktestSummary> restoredCardRun;
};

struct SingleCardPayloadInputs {
    RunLogCommonInputs common;
    std::shared_ptr<const capital::BacktestSummary> summary;  // never null
    std::optional<capital::BacktestCompoundingSnapshot> compounding;
};

// The stores gathering reads; null members mean the application's shared ones.
struct RunLogSources {
    settings::TradingSettingsStore* settings = nullptr;
    session::SessionActivityStore* activity = nullptr;
    session::CapitalTimelineStore* timeline = nullptr;
    session::SymbolListStore* symbols = nullptr;
    engine::CardEngineRegistry* engines = nullptr;
    std::function<CompoundingReading()> compounding;  // empty: the shared compounding state
    std::function<std::string()> accountMode;         // empty: settings::accountMode
};

// Main thread; the time taken does not depend on the number of events.
RunAllPayloadInputs gatherRunAllPayloadInputs(
    const BacktestRunAllCoordinator& coordinator, bool cancelled,
    const capital::CappedBacktestBatchResult* cappedResult,
    std::optional<capital::BacktestCompoundingSnapshot> compounding, double savedAt,
    const RunLogSources& sources = {});
SingleCardPayloadInputs gatherSingleCardPayloadInputs(
    std::shared_ptr<const capital::BacktestSummary> summary,
    std::optional<capital::BacktestCompoundingSnapshot> compounding, double savedAt,
    const RunLogSources& sources = {});

// Pure; any thread.
BacktestRunLogPayload makeRunAllPayload(const RunAllPayloadInputs& inputs);
BacktestRunLogPayload makeSingleCardPayload(const SingleCardPayloadInputs& inputs);

BacktestRunLogSettings makeRunLogSettings(const settings::TradingSettingsSnapshot& settings,
                                          std::string modeSummary);
BacktestRunLogCard makeRunLogCard(const capital::BacktestSummary& summary);
// At most 801 points: every event up to 800, else 800 evenly spread indices plus the last.
std::vector<BacktestRunLogDeploymentPoint> sampleDeploymentTimeline(
    std::span<const session::DeploymentEvent> events);
// Symbol, then timeframe text, both by byte order ("10m" before "1h" before "1m").
bool symbolThenGranularityAscending(const BacktestRunLogCard& a, const BacktestRunLogCard& b);

}  // namespace quillex::runall
