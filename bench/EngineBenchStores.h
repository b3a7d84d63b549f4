#pragma once
// The stores a card binds for a replay, made fresh for a benchmark and bound as in a
// single-card backtest (no splits).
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
    platform::DefaultsStore defaults{std::filesystem::path{}};
    platform::FakeClock clock;
    session::SessionActivityStore activity{
        session::SessionActivityStore::Environment{&clock, &defaults}};
    capital::BacktestPortfolioCapitalTracker tracker;
    capital::BacktestCapitalEventCollector collector;
    capital::BacktestCapitalPass1Archive archive;
    capital::BacktestPositionRegistry registry;
    std::shared_ptr<engine::EngineServices> services = [this] {
        auto s = std::make_shared<engine::EngineServices>();
        s->activity = &activity;
        s->capitalTracker = &tracker;
        s->defaults = &defaults;
        s->clock = &clock;
        s->eventCollector = &collector;
        s->pass1Archive = &archive;
        s->positionRegistry = &registry;
        s->replaySplitFactor = [](std::string_view, double) { return 1.0; };
        return s;
    }();
};

}  // namespace quillex::bench
