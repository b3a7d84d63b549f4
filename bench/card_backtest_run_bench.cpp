// One card's backtest from the request to the completion, over ten years of 3-minute candles
// (about 330,000) from a warm in-memory history: the rebuild, the replay on a pool thread with
// its progress every 25 candles (chart candles, indicators and the status refresh computed on
// the replay's thread and published on the main thread), the completion and the activity
// merge. Target: with progress every 25 candles at most 10 % slower than fast replay (progress
// every 1000 candles without chart data or status); both are reported.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>
#include <vector>

#include "EngineBenchStores.h"
#include "capital/BacktestCompoundingState.h"
#include "engine/BotStarter.h"
#include "engine/SingleCardBacktestQueue.h"
#include "marketdata/CandleProvider.h"
#include "marketdata/SyntheticCandleHistory.h"
#include "platform/ConsoleLog.h"
#include "platform/MainThread.h"
#include "session/CapitalTimelineStore.h"
#include "session/DeployedCapitalStore.h"
#include "session/TestModeStore.h"

namespace {

using quillex::engine::BotStarter;
using quillex::settings::TradingSettingsSnapshot;
namespace platform = quillex::platform;
namespace marketdata = quillex::marketdata;
namespace session = quillex::session;

const std::vector<quillex::signals::Candlestick>& tenYearsOf3m() {
    static const auto candles = [] {
        marketdata::SyntheticHistorySpec spec;
        spec.symbol = "QLX";
        spec.seed = 7;
        const auto minutes =
            marketdata::generateSyntheticMinuteBars(spec, {2015, 1, 1}, {2024, 12, 31});
        return marketdata::aggregateSessionBars(minutes, 3);
    }();
    return candles;
}

// The cache already holds the history: answered at once on the caller's thread.
class WarmHistory final : public marketdata::CandleProvider {
public:
    void fetchRecentCandles(const std::string&, const std::string&, int,
                            marketdata::RecentCandlesCompletion completion) override {
        completion(
            marketdata::CandleRequestError::from(marketdata::CandleProviderError::notConfigured));
    }
    void fetchHistory(const std::string&, const std::string&, int,
                      marketdata::HistoryCompletion completion,
                      marketdata::CandleFetchStatusHandler) override {
        completion(marketdata::CandleHistory{tenYearsOf3m(), true, false});
    }
};

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "card_backtest_run_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    platform::markMainThread();
    return app;
}

void run(benchmark::State& state, bool fast) {
    application();
    tenYearsOf3m();
    quillex::bench::EngineBenchStores stores;
    session::CapitalTimelineStore timeline{&stores.clock};
    session::DeployedCapitalStore deployed{&timeline};
    session::TestModeStore testMode;
    quillex::settings::BacktestCompoundingState figures;
    quillex::capital::BacktestCompoundingState compounding{figures};
    quillex::engine::SingleCardBacktestQueue queue;
    TradingSettingsSnapshot settings;  // the factory values
    auto& s = *stores.services;
    s.deployedCapital = &deployed;
    s.capitalTimeline = &timeline;
    s.testMode = &testMode;
    s.compounding = &compounding;
    s.singleCardQueue = &queue;
    s.currentSettings = [&] { return settings; };
    s.watchlistSymbolCount = [] { return std::int64_t{1}; };
    s.syncDeployedCapital = [] {};
    marketdata::setCandleProviderFactory(
        [](const std::string&, const std::string&) { return std::make_shared<WarmHistory>(); });
    platform::fastReplayActive = fast;

    BotStarter card("QLX", "3m", std::make_shared<const TradingSettingsSnapshot>(settings),
                    stores.services);
    int published = 0;
    QObject::connect(&card, &BotStarter::backtestProgressChanged, [&] { ++published; });
    std::int64_t trades = 0;
    for (auto _ : state) {
        bool done = false;
        card.runCardBacktest(120, [&](std::optional<quillex::capital::BacktestSummary> summary) {
            trades += summary ? summary->totalTrades : 0;
            done = true;
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
    }
    platform::fastReplayActive = false;
    marketdata::resetCandleProviderHooksForTesting();
    const double runs = static_cast<double>(state.iterations());
    const double n = static_cast<double>(tenYearsOf3m().size());
    state.counters["candles"] = n;
    state.counters["candles/s"] = benchmark::Counter(n * runs, benchmark::Counter::kIsRate);
    state.counters["trades"] = static_cast<double>(trades) / runs;
    state.counters["progress texts"] = static_cast<double>(published) / runs;
}

void BM_CardBacktestRunProgressEvery25(benchmark::State& state) {
    run(state, false);
}
BENCHMARK(BM_CardBacktestRunProgressEvery25)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_CardBacktestRunFast(benchmark::State& state) {
    run(state, true);
}
BENCHMARK(BM_CardBacktestRunFast)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
