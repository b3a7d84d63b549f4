#pragma once
// What the card engines reach outside themselves. The registry hands one set to every card
// it creates and a card to its managers; tests make a registry over their own set. Every
// empty member means the application's own service.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "marketdata/StockSplit.h"
#include "settings/TradingSettingsSnapshot.h"

namespace quillex::platform {
class Clock;
class DefaultsStore;
}  // namespace quillex::platform
namespace quillex::session {
class SessionActivityStore;
class DeployedCapitalStore;
class CapitalTimelineStore;
class TestModeStore;
}  // namespace quillex::session
namespace quillex::capital {
class BacktestPortfolioCapitalTracker;
class BacktestCapitalEventCollector;
class BacktestCapitalPass1Archive;
class BacktestPositionRegistry;
class BacktestCompoundingState;
}  // namespace quillex::capital

namespace quillex::engine {

class RunAllServices;
class SingleCardBacktestQueue;

struct EngineServices {
    using SplitLookup =
        std::function<std::optional<marketdata::StockSplit>(std::string_view symbol, double time)>;
    using CapitalLimitAt = std::function<double(double time)>;
    using ReplaySplitFactor = std::function<double(std::string_view symbol, double time)>;

    session::SessionActivityStore* activity = nullptr;                   // shared()
    capital::BacktestPortfolioCapitalTracker* capitalTracker = nullptr;  // shared()
    session::DeployedCapitalStore* deployedCapital = nullptr;            // shared()
    platform::DefaultsStore* defaults = nullptr;                         // standard()
    platform::Clock* clock = nullptr;                                    // Clock::shared()
    capital::BacktestCapitalEventCollector* eventCollector = nullptr;    // shared()
    capital::BacktestCapitalPass1Archive* pass1Archive = nullptr;        // shared()
    capital::BacktestPositionRegistry* positionRegistry = nullptr;       // shared()
    // The split factor between an entry's day and today (any thread, no lock); empty: the
    // split watch's own.
    ReplaySplitFactor replaySplitFactor;
    // The split watch's look-up, asked on the main thread; empty: SplitWatch::shared().
    SplitLookup splitNearEntry;
    // The cap step in force at a time; empty: the compounding state's (compoundingState())
    // over the card's settings value.
    CapitalLimitAt compoundingCapitalLimitAt;

    // What a card backtest reaches besides the stores of its replay.
    RunAllServices* runAll = nullptr;                          // the installed services
    session::CapitalTimelineStore* capitalTimeline = nullptr;  // shared()
    session::TestModeStore* testMode = nullptr;                // shared()
    capital::BacktestCompoundingState* compounding = nullptr;  // shared()
    SingleCardBacktestQueue* singleCardQueue = nullptr;        // shared()
    // The settings a backtest started from its card takes (main thread); empty: the settings
    // store's current value.
    std::function<settings::TradingSettingsSnapshot()> currentSettings;
    // The watchlist's symbol count (main thread); empty: the symbol list store's.
    std::function<std::int64_t()> watchlistSymbolCount;
    // Rebuilds the deployed-capital book from every card (main thread); empty: the
    // process-wide registry's.
    std::function<void()> syncDeployedCapital;
    // Tests: called on a replay's thread at each of its progress steps with the card key and
    // the candle's index, so a fault can be injected midway; empty in the application.
    std::function<void(std::string_view cardKey, std::int64_t candleIndex)> replayStepProbe;

    session::SessionActivityStore& activityStore() const;
    capital::BacktestPortfolioCapitalTracker& tracker() const;
    session::DeployedCapitalStore& deployedCapitalStore() const;
    platform::DefaultsStore& defaultsStore() const;
    platform::Clock& clockNow() const;
    capital::BacktestCapitalEventCollector& collector() const;
    capital::BacktestCapitalPass1Archive& archive() const;
    capital::BacktestPositionRegistry& registry() const;
    RunAllServices& runAllHooks() const;
    session::CapitalTimelineStore& capitalTimelineStore() const;
    session::TestModeStore& testModeStore() const;
    capital::BacktestCompoundingState& compoundingState() const;
    SingleCardBacktestQueue& cardQueue() const;
    settings::TradingSettingsSnapshot settingsNow() const;
    std::int64_t symbolCount() const;
    void syncDeployedCapitalFromCards() const;
    double splitFactor(std::string_view symbol, double time) const;
    // The split near an entry at time (main thread; waits for it when called elsewhere).
    std::optional<marketdata::StockSplit> splitNear(std::string_view symbol, double time) const;

    // The services of engines made outside a registry.
    static const EngineServices& application();
};

}  // namespace quillex::engine
