#pragma once
// The stores a card binds for a replay, made fresh for a benchmark and bound as in a
// single-card backtest (no splits). They keep time by the fake clock unless given another
// (the real one, for a benchmark whose stores' timed publications should fire as in the app).
#include <filesystem>
#include <memory>
#include <string_view>

#include "capital/BacktestCapitalEventCollector.h"
#include "capital/BacktestCapitalPass1Archive.h"
#include "capital/BacktestPortfolioCapitalTracker.h"
#include "capital/BacktestPositionRegistry.h"
#include "engine/EngineServices.h"
#include "platform/DefaultsStore.h"
#include "session/SessionActivityStore.h"
#include "support/fakes/FakeClock.h"

namespace quillex::bench {

struct EngineBenchStores {
    EngineBenchStores() = default;
    explicit EngineBenchStores(platform::Clock& storeClock) : storesClock(&storeClock) {}

    platform::DefaultsStore defaults{std::filesystem::path{}};
    platform::FakeClock clock;
    platform::Clock* storesClock = &clock;
    session::SessionActivityStore activity{
        session::SessionActivityStore::Environment{storesClock, &defaults}};
    capital::BacktestPortfolioCapitalTracker tracker;
    capital::BacktestCapitalEventCollector collector;
    capital::BacktestCapitalPass1Archive archive;
    capital::BacktestPositionRegistry registry;
    std::shared_ptr<engine::EngineServices> services = [this] {
        auto s = std::make_shared<engine::EngineServices>();
        s->activity = &activity;
        s->capitalTracker = &tracker;
        s->defaults = &defaults;
        s->clock = storesClock;
        s->eventCollector = &collector;
        s->pass1Archive = &archive;
        s->positionRegistry = &registry;
        s->replaySplitFactor = [](std::string_view, double) { return 1.0; };
        return s;
    }();
};

}  // namespace quillex::bench
