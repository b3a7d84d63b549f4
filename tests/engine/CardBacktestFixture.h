#pragma once
// Card backtests run through runCardBacktest over the engine harness: a recording Run All, a
// queue, test-mode store and compounding state of the test's own, and a candle provider that
// answers at once on the caller's thread or when the test says so.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "capital/BacktestCompoundingState.h"
#include "engine/SingleCardBacktestQueue.h"
#include "marketdata/CandleProvider.h"
#include "marketdata/SyntheticCandleHistory.h"
#include "session/TestModeStore.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeRunAllServices.h"

namespace quillex::engine::testing {

// Candles every five minutes from 09:30 New York, open 100 and the close given.
inline std::vector<signals::Candlestick> flatCandles(std::size_t n, double close = 100) {
    const double first = newYork(2024, 1, 2, 9, 30, -5);
    std::vector<signals::Candlestick> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(
            signals::Candlestick::make(100, close, 100, close, first + 300.0 * double(i), 1000));
    return out;
}

// Five-minute session bars of a synthetic history from January 2023 to the month given.
inline std::vector<signals::Candlestick> syntheticCandles(std::uint64_t seed, int lastMonth) {
    marketdata::SyntheticHistorySpec spec;
    spec.symbol = "QLX";
    spec.seed = seed;
    spec.annualVolatility = 0.35;
    const auto minutes = marketdata::generateSyntheticMinuteBars(
        spec, {2023, 1, 3}, {2023, static_cast<unsigned>(lastMonth), 28});
    return marketdata::aggregateSessionBars(minutes, 5);
}

// The factory values with the confirmation levels widened and the volume filter off, so a
// synthetic history trades (option hold, positions may stay open at the end).
inline settings::TradingSettingsSnapshot tradingSettings() {
    settings::TradingSettingsSnapshot s;
    s.backtestCompoundingPeriod = settings::BacktestCompoundingPeriod::off;
    s.rsiDownOffset = 25;
    s.stoDownOffset = 25;
    s.rsiUpOffset = -25;
    s.stoUpOffset = -25;
    s.volumeFilterEnabled = false;
    return s;
}

// Brackets closed at the end of the data.
inline settings::TradingSettingsSnapshot bracketSettings() {
    auto s = tradingSettings();
    s.holdUntilProfit = false;
    s.allowShorts = true;
    s.timeBasedExitEnabled = true;
    s.timeExitCandles = 30;
    s.capitalLimitEnabled = false;
    s.maxOpenPositionsPerCard = 3;
    return s;
}

// Answers each history request with the candles set for its symbol: at once on the caller's
// thread (immediate), or when the test calls answer().
class FakeHistoryProvider final : public marketdata::CandleProvider {
public:
    struct Answer {
        std::vector<signals::Candlestick> candles;
        bool fromCache = true;
        std::optional<std::string> error;
        std::string cacheRepairText = {};
    };

    void fetchRecentCandles(const std::string&, const std::string&, int,
                            marketdata::RecentCandlesCompletion completion) override {
        completion(
            marketdata::CandleRequestError::from(marketdata::CandleProviderError::notConfigured));
    }
    void fetchHistory(const std::string& symbol, const std::string&, int months,
                      marketdata::HistoryCompletion completion,
                      marketdata::CandleFetchStatusHandler status) override {
        std::unique_lock lock(mutex);
        requests.push_back(symbol + " " + std::to_string(months));
        statuses[symbol] = std::move(status);
        if (!immediate) {
            waiting[symbol] = std::move(completion);
            return;
        }
        if (const auto f = faults.find(symbol); f != faults.end())
            throw std::runtime_error(f->second);
        Answer a = answers[symbol];
        lock.unlock();
        deliver(a, completion);
    }
    // Answers the waiting request of the symbol on the calling thread.
    void answer(const std::string& symbol) {
        std::unique_lock lock(mutex);
        auto completion = std::move(waiting.at(symbol));
        waiting.erase(symbol);
        Answer a = answers[symbol];
        lock.unlock();
        deliver(a, completion);
    }
    // Posts a loader text as the real provider does, to the symbol's last request only.
    void postStatus(const std::string& symbol, std::string text, double fraction) {
        std::unique_lock lock(mutex);
        const marketdata::CandleFetchStatusHandler to = statuses[symbol];
        lock.unlock();
        marketdata::postCandleFetchStatus(to, std::move(text), fraction);
    }
    std::vector<std::string> takeRequests() {
        std::lock_guard lock(mutex);
        return std::exchange(requests, {});
    }

    bool immediate = true;
    std::map<std::string, Answer> answers;      // set before the requests
    std::map<std::string, std::string> faults;  // thrown by a symbol's request instead

private:
    static void deliver(const Answer& a, const marketdata::HistoryCompletion& completion) {
        if (a.error) {
            completion(marketdata::CandleRequestError{"URLError", -1, *a.error});
            return;
        }
        completion(
            marketdata::CandleHistory{a.candles, a.fromCache, false, false, a.cacheRepairText});
    }
    std::mutex mutex;
    std::vector<std::string> requests;
    std::map<std::string, marketdata::HistoryCompletion> waiting;
    std::map<std::string, marketdata::CandleFetchStatusHandler> statuses;
};

// One completion's outcome: not called yet, or called with a summary or none.
struct CompletionProbe {
    int calls = 0;
    std::optional<capital::BacktestSummary> summary;
    BotStarter::BacktestCompletion callback() {
        return [this](std::optional<capital::BacktestSummary> s) {
            ++calls;
            summary = std::move(s);
        };
    }
};

class CardBacktestFixture : public ::testing::Test {
protected:
    CardBacktestFixture() {
        auto& s = *h.services;
        s.runAll = &runAll;
        s.singleCardQueue = &queue;
        s.capitalTimeline = &h.timeline;
        s.testMode = &testMode;
        s.compounding = &compounding;
        s.currentSettings = [this] { return storeSettings; };
        s.watchlistSymbolCount = [] { return std::int64_t{4}; };
        s.syncDeployedCapital = [this] { ++syncs; };
        marketdata::setCandleProviderFactory(
            [this](const std::string&, const std::string&) { return provider; });
    }
    ~CardBacktestFixture() override {
        QCoreApplication::processEvents();
        marketdata::resetCandleProviderHooksForTesting();
    }

    std::unique_ptr<BotStarter> card(const std::string& symbol = "AAPL",
                                     const std::string& granularity = "5m") {
        return h.makeCard(storeSettings, symbol, granularity);
    }
    // Spins the event loop until the probe's completion was called.
    static bool waitFor(const CompletionProbe& probe, int timeoutMs = 20000) {
        return quillex::testing::waitUntil([&] { return probe.calls > 0; }, timeoutMs);
    }

    EngineHarness h;
    FakeRunAllServices runAll;
    SingleCardBacktestQueue queue;
    session::TestModeStore testMode;
    settings::BacktestCompoundingState figures;
    capital::BacktestCompoundingState compounding{figures};
    settings::TradingSettingsSnapshot storeSettings = bracketSettings();
    int syncs = 0;
    std::shared_ptr<FakeHistoryProvider> provider = std::make_shared<FakeHistoryProvider>();
};

}  // namespace quillex::engine::testing
