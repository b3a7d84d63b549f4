#pragma once
// A card-engine registry over services of the test's own: an activity store, a capital
// tracker, a deployed-capital book, an in-memory defaults store, a fake clock, a split table
// and a compounding cap schedule. Also the console capture and a few times in New York.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "capital/BacktestCapitalEventCollector.h"
#include "capital/BacktestCapitalPass1Archive.h"
#include "capital/BacktestPortfolioCapitalTracker.h"
#include "capital/BacktestPositionRegistry.h"
#include "engine/BotStarter.h"
#include "engine/CardEngineRegistry.h"
#include "engine/EngineServices.h"
#include "platform/CivilCalendar.h"
#include "platform/ConsoleLog.h"
#include "platform/DefaultsStore.h"
#include "session/CapitalTimelineStore.h"
#include "session/DeployedCapitalStore.h"
#include "session/SessionActivityStore.h"
#include "support/TempDir.h"
#include "support/fakes/FakeClock.h"

namespace quillex::engine::testing {

// Sets a process-wide flag for one scope.
class ScopedFlag {
public:
    ScopedFlag(std::atomic<bool>& flag, bool value) : flag_(flag), old_(flag.load()) {
        flag_ = value;
    }
    ~ScopedFlag() { flag_ = old_; }

private:
    std::atomic<bool>& flag_;
    bool old_;
};

// Unix seconds of a New York wall time (EST −5 h, EDT −4 h as given).
inline double newYork(int year, int month, int day, int hour, int minute, int utcOffsetHours) {
    const std::int64_t days =
        platform::daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return static_cast<double>(days * platform::kSecondsPerDay + (hour - utcOffsetHours) * 3600L +
                               minute * 60L);
}

// Captures what the console log prints during its life.
class ConsoleCapture {
public:
    ConsoleCapture() { ::testing::internal::CaptureStdout(); }
    ~ConsoleCapture() {
        if (!taken_) ::testing::internal::GetCapturedStdout();
    }
    std::string take() {
        taken_ = true;
        return ::testing::internal::GetCapturedStdout();
    }

private:
    bool taken_ = false;
};

struct EngineHarness {
    quillex::testing::ScopedXdgHome home;
    platform::DefaultsStore defaults{std::filesystem::path{}};
    platform::FakeClock clock;
    session::SessionActivityStore activity{
        session::SessionActivityStore::Environment{&clock, &defaults}};
    capital::BacktestPortfolioCapitalTracker tracker;
    capital::BacktestCapitalEventCollector collector;
    capital::BacktestCapitalPass1Archive archive;
    capital::BacktestPositionRegistry positionRegistry;
    std::map<std::string, double> splitFactors;  // by symbol: the factor for every time
    session::CapitalTimelineStore timeline{&clock};
    session::DeployedCapitalStore deployed{&timeline};
    std::map<std::string, marketdata::StockSplit> splits;  // by symbol
    std::optional<double> compoundedCapAt;                 // the fake schedule's answer
    settings::TradingSettingsSnapshot current;             // what new cards start from
    std::shared_ptr<EngineServices> services = makeServices();
    std::unique_ptr<CardEngineRegistry> registry = std::make_unique<CardEngineRegistry>(
        CardEngineRegistry::Environment{[this] { return current; }, services});

    std::shared_ptr<EngineServices> makeServices() {
        auto s = std::make_shared<EngineServices>();
        s->activity = &activity;
        s->capitalTracker = &tracker;
        s->deployedCapital = &deployed;
        s->defaults = &defaults;
        s->clock = &clock;
        s->eventCollector = &collector;
        s->pass1Archive = &archive;
        s->positionRegistry = &positionRegistry;
        s->replaySplitFactor = [this](std::string_view symbol, double) {
            const auto it = splitFactors.find(std::string(symbol));
            return it == splitFactors.end() ? 1.0 : it->second;
        };
        s->splitNearEntry = [this](std::string_view symbol,
                                   double) -> std::optional<marketdata::StockSplit> {
            const auto it = splits.find(std::string(symbol));
            if (it == splits.end()) return std::nullopt;
            return it->second;
        };
        s->compoundingCapitalLimitAt = [this](double) { return compoundedCapAt.value_or(0); };
        s->currentSettings = [this] { return current; };
        return s;
    }

    // A card of its own (outside the registry) over these services.
    std::unique_ptr<BotStarter> makeCard(const settings::TradingSettingsSnapshot& settings,
                                         std::string symbol = "AAPL",
                                         std::string granularity = "15m") {
        return std::make_unique<BotStarter>(
            std::move(symbol), std::move(granularity),
            std::make_shared<const settings::TradingSettingsSnapshot>(settings), services);
    }

    // The backtest list after every buffered event has been merged.
    std::vector<session::TradeActivityEvent> backtestEvents() {
        QCoreApplication::processEvents();  // appends made outside a replay are posted
        activity.flushBacktestIngestBuffer();
        activity.flushPendingBacktestPublish();
        const auto list = activity.backtestEvents();
        return list ? *list : std::vector<session::TradeActivityEvent>{};
    }
};

// Opens a long on the manager's book as an entry would: listed, price, quantity, time.
inline void openLong(TradeManager& m, const std::string& key, double price,
                     std::optional<double> quantity, std::optional<double> time = std::nullopt) {
    m.openPositions.list(key);
    auto& r = m.openPositions.values(key);
    r.entryPrice = std::optional<double>(price);
    if (quantity) r.quantity = *quantity;
    if (time) r.entryTimestamp = std::optional<double>(*time);
    m.positionsChanged();
}

}  // namespace quillex::engine::testing
