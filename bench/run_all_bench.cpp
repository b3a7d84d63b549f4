// A default Run All end to end: every symbol × 3m, 5m, 10m, 15m, factory settings (the cap is
// on, so two passes), generated history served at once from memory, no split check. Reports
// the wall time of a run with W jobs in flight, the replay (start to pass 2) and pass 2
// separately, the longest main-thread stall and the peak memory. Target: pass 1 + pass 2 ≤ 5 s
// with W = 8 on 8 cores for 40 symbols × 120 months; QUILLEX_RUNALL_BENCH_SYMBOLS and
// QUILLEX_RUNALL_BENCH_MONTHS choose a smaller run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EngineBenchStores.h"
#include "capital/BacktestCompoundingState.h"
#include "engine/CardEngineRegistry.h"
#include "engine/SingleCardBacktestQueue.h"
#include "marketdata/CandleProvider.h"
#include "marketdata/SyntheticCandleHistory.h"
#include "platform/ConsoleLog.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "runall/EngineRunAllServices.h"
#include "session/CapitalTimelineStore.h"
#include "session/DeployedCapitalStore.h"
#include "session/TestModeStore.h"
#include "settings/DefaultsWriter.h"
#include "settings/TradingSettingsStore.h"

namespace {

namespace platform = quillex::platform;
namespace marketdata = quillex::marketdata;
namespace session = quillex::session;
namespace runall = quillex::runall;
using Clock = std::chrono::steady_clock;

int envOr(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

const std::vector<std::string>& symbols() {
    static const auto list = [] {
        std::vector<std::string> out;
        for (int i = 0; i < envOr("QUILLEX_RUNALL_BENCH_SYMBOLS", 40); ++i)
            out.push_back("S" + std::to_string(100 + i));
        return out;
    }();
    return list;
}

using History = std::map<std::string, std::vector<quillex::signals::Candlestick>>;

// Made once, outside the timing: "symbol timeframe" → bars.
const History& history() {
    static const History bars = [] {
        History out;
        const int months = envOr("QUILLEX_RUNALL_BENCH_MONTHS", 120);
        const int firstYear = 2024 - (months + 11) / 12 + 1;
        std::uint64_t seed = 1;
        for (const auto& symbol : symbols()) {
            marketdata::SyntheticHistorySpec spec;
            spec.symbol = symbol;
            spec.seed = seed++;
            const auto minutes =
                marketdata::generateSyntheticMinuteBars(spec, {firstYear, 1, 2}, {2024, 12, 31});
            for (const int m : {3, 5, 10, 15})
                out[symbol + " " + std::to_string(m) + "m"] =
                    marketdata::aggregateSessionBars(minutes, m);
        }
        return out;
    }();
    return bars;
}

class WarmHistory final : public marketdata::CandleProvider {
public:
    void fetchRecentCandles(const std::string&, const std::string&, int,
                            marketdata::RecentCandlesCompletion completion) override {
        completion(
            marketdata::CandleRequestError::from(marketdata::CandleProviderError::notConfigured));
    }
    void fetchHistory(const std::string& symbol, const std::string& granularity, int,
                      marketdata::HistoryCompletion completion) override {
        completion(
            marketdata::CandleHistory{history().at(symbol + " " + granularity), true, false});
    }
};

// The benchmark's settings are never saved.
class NoWrites final : public quillex::settings::DefaultsWriter {
public:
    void set(const std::string&, platform::DefaultsValue) override {}
    void setValues(const std::map<std::string, platform::DefaultsValue>&) override {}
};

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "run_all_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    platform::markMainThread();
    return app;
}

void runAll(benchmark::State& state) {
    application();
    history();
    const int parallelJobs = static_cast<int>(state.range(0));
    quillex::bench::EngineBenchStores stores;
    session::CapitalTimelineStore timeline{&stores.clock};
    session::DeployedCapitalStore deployed{&timeline};
    session::TestModeStore testMode;
    quillex::settings::BacktestCompoundingState figures;
    quillex::capital::BacktestCompoundingState compounding{figures};
    quillex::engine::SingleCardBacktestQueue queue;
    platform::DefaultsStore defaults{std::filesystem::path{}};
    NoWrites writer;
    quillex::settings::TradingSettingsStore settingsStore{writer, defaults};
    auto values = quillex::settings::factoryPreset();
    values.enabledGranularities = {"3m", "5m", "10m", "15m"};
    settingsStore.applySnapshot(values);

    runall::BacktestRunAllCoordinator::Collaborators c;
    c.settings = &settingsStore;
    c.compounding = [&] { return runall::readCompounding(compounding); };
    c.setActivityReason = [](bool, const std::string&) {};
    c.setMergesDeferred = [](bool) {};
    runall::BacktestRunAllCoordinator coordinator(std::move(c));
    runall::EngineRunAllServices engineRunAll(coordinator);

    auto& s = *stores.services;
    s.deployedCapital = &deployed;
    s.runAll = &engineRunAll;
    s.capitalTimeline = &timeline;
    s.testMode = &testMode;
    s.compounding = &compounding;
    s.singleCardQueue = &queue;
    s.splitNearEntry = [](std::string_view, double) -> std::optional<marketdata::StockSplit> {
        return std::nullopt;
    };
    s.currentSettings = [&] { return settingsStore.makeSettingsSnapshot(); };
    s.watchlistSymbolCount = [] { return std::int64_t(symbols().size()); };
    s.syncDeployedCapital = [] {};
    quillex::engine::CardEngineRegistry registry(
        {[&] { return settingsStore.makeSettingsSnapshot(); }, stores.services});
    auto provider = std::make_shared<WarmHistory>();
    marketdata::setCandleProviderFactory(
        [provider](const std::string&, const std::string&) { return provider; });

    runall::RunAllRunServices r;
    r.engines = &registry;
    r.activity = &stores.activity;
    r.timeline = &timeline;
    r.deployedCapital = &deployed;
    r.testMode = &testMode;
    r.collector = &stores.collector;
    r.archive = &stores.archive;
    r.compounding = &compounding;
    r.clock = &stores.clock;
    r.refreshSplits = [](const std::vector<std::string>&, std::function<void()> done) { done(); };
    r.maxParallelJobs = parallelJobs;
    coordinator.setRunServices(r);

    // The main thread's longest gap between two ticks of a 5 ms timer.
    double longestStall = 0;
    auto lastTick = Clock::now();
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longestStall =
            std::max(longestStall, std::chrono::duration<double>(now - lastTick).count());
        lastTick = now;
    });
    double replaySeconds = 0, pass2Seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::optional<Clock::time_point> pass2Start;
        auto connection = QObject::connect(
            &coordinator, &runall::BacktestRunAllCoordinator::pass2ProgressFractionChanged, [&] {
                if (!pass2Start && coordinator.pass2ProgressFraction() > 0)
                    pass2Start = Clock::now();
            });
        lastTick = Clock::now();
        ticker.start();
        coordinator.start(symbols(), envOr("QUILLEX_RUNALL_BENCH_MONTHS", 120));
        while (coordinator.isRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ticker.stop();
        const auto end = Clock::now();
        QObject::disconnect(connection);
        if (pass2Start) {
            replaySeconds += std::chrono::duration<double>(*pass2Start - start).count();
            pass2Seconds += std::chrono::duration<double>(end - *pass2Start).count();
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["jobs"] = static_cast<double>(coordinator.totalCount());
    state.counters["replay_s"] = replaySeconds / static_cast<double>(state.iterations());
    state.counters["pass2_s"] = pass2Seconds / static_cast<double>(state.iterations());
    state.counters["main_stall_ms"] = longestStall * 1000;
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
    marketdata::resetCandleProviderHooksForTesting();
}

BENCHMARK(runAll)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
