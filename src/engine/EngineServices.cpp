/*
 * Resolves each outside service at the moment it is asked for: the member set in this struct if
 * there is one, otherwise the process-wide instance. Nothing is cached, so a member changed later
 * takes effect on the next call. The pointers are plain and never deleted here, so whoever sets
 * one must keep it alive as long as engines use the set. Accessors hand out references and leave
 * no null for callers to check.
 */
#include "engine/EngineServices.h"

#include "capital/BacktestCapitalEventCollector.h"
#include "capital/BacktestCapitalPass1Archive.h"
#include "capital/BacktestCompoundingState.h"
#include "capital/BacktestPortfolioCapitalTracker.h"
#include "capital/BacktestPositionRegistry.h"
#include "engine/CardEngineRegistry.h"
#include "engine/RunAllServices.h"
#include "engine/SingleCardBacktestQueue.h"
#include "marketdata/SplitWatch.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "session/CapitalTimelineStore.h"
#include "session/DeployedCapitalStore.h"
#include "session/SessionActivityStore.h"
#include "session/SymbolListStore.h"
#include "session/TestModeStore.h"
#include "settings/TradingSettingsStore.h"

namespace quillex::engine {

// The conditional evaluates only the chosen side, so with a store set here shared() is not even
// called. The other pointer accessors work the same way.
session::SessionActivityStore& EngineServices::activityStore() const {
    return activity ? *activity : session::SessionActivityStore::shared();
}

capital::BacktestPortfolioCapitalTracker& EngineServices::tracker() const {
    return capitalTracker ? *capitalTracker : capital::BacktestPortfolioCapitalTracker::shared();
}

session::DeployedCapitalStore& EngineServices::deployedCapitalStore() const {
    return deployedCapital ? *deployedCapital : session::DeployedCapitalStore::shared();
}

platform::DefaultsStore& EngineServices::defaultsStore() const {
    return defaults ? *defaults : platform::DefaultsStore::standard();
}

platform::Clock& EngineServices::clockNow() const {
    return clock ? *clock : platform::Clock::shared();
}

capital::BacktestCapitalEventCollector& EngineServices::collector() const {
    return eventCollector ? *eventCollector : capital::BacktestCapitalEventCollector::shared();
}

capital::BacktestCapitalPass1Archive& EngineServices::archive() const {
    return pass1Archive ? *pass1Archive : capital::BacktestCapitalPass1Archive::shared();
}

capital::BacktestPositionRegistry& EngineServices::registry() const {
    return positionRegistry ? *positionRegistry : capital::BacktestPositionRegistry::shared();
}

// The fallback is looked up through runAllServices() on each call, so callers should not hold on
// to the reference across a change of the installed services.
RunAllServices& EngineServices::runAllHooks() const {
    return runAll ? *runAll : runAllServices();
}

session::CapitalTimelineStore& EngineServices::capitalTimelineStore() const {
    return capitalTimeline ? *capitalTimeline : session::CapitalTimelineStore::shared();
}

session::TestModeStore& EngineServices::testModeStore() const {
    return testMode ? *testMode : session::TestModeStore::shared();
}

capital::BacktestCompoundingState& EngineServices::compoundingState() const {
    return compounding ? *compounding : capital::BacktestCompoundingState::shared();
}

SingleCardBacktestQueue& EngineServices::cardQueue() const {
    return singleCardQueue ? *singleCardQueue : SingleCardBacktestQueue::shared();
}

// Returns a snapshot by value: a caller that needs consistent settings over a longer run should
// take one and keep it, not ask again midway.
settings::TradingSettingsSnapshot EngineServices::settingsNow() const {
    return currentSettings ? currentSettings()
                           : settings::TradingSettingsStore::shared().makeSettingsSnapshot();
}

std::int64_t EngineServices::symbolCount() const {
    return watchlistSymbolCount
               ? watchlistSymbolCount()
               : static_cast<std::int64_t>(session::SymbolListStore::shared().symbols().size());
}

void EngineServices::syncDeployedCapitalFromCards() const {
    if (syncDeployedCapital)
        syncDeployedCapital();
    else
        CardEngineRegistry::shared().syncDeployedCapitalFromBots();
}

// Runs on the calling thread without a hop to the main thread, unlike splitNear, so a replacement
// function must stand being called from replay threads.
double EngineServices::splitFactor(std::string_view symbol, double time) const {
    return replaySplitFactor ? replaySplitFactor(symbol, time)
                             : marketdata::SplitWatch::shared().replaySplitFactor(symbol, time);
}

std::optional<marketdata::StockSplit> EngineServices::splitNear(std::string_view symbol,
                                                                double time) const {
    std::optional<marketdata::StockSplit> split;
    // Capturing locals by reference is sound because the call returns only after the lambda has
    // run. A caller off the main thread must not hold a lock the main thread may be waiting for,
    // or both would stop.
    platform::runOnMainSync([&] {
        split = splitNearEntry ? splitNearEntry(symbol, time)
                               : marketdata::SplitWatch::shared().splitNearEntry(symbol, time);
    });
    return split;
}

// Built on first use, which C++ makes thread-safe, and shared as const. All its members are empty,
// so each accessor falls back to the process-wide service.
const EngineServices& EngineServices::application() {
    static const EngineServices services;
    return services;
}

}  // namespace quillex::engine
