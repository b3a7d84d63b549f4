// The saved-runs list reloaded over 500 run logs of the default size (160 cards, 801
// timeline points each): with the cache warm (target ≤ 300 ms) and on a first, uncached scan
// (reported beside it). Each reload is measured from the request to the published list.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "runall/BacktestRunHistoryStore.h"
#include "runall/RunLogJsonEncoder.h"
#include "runall/RunLogPayloadBuilder.h"

using namespace quillex;
using namespace quillex::runall;
namespace fs = std::filesystem;

namespace {

// Writes 500 encoded logs into a temporary folder once per process, then times a store listing
// them. The store gets the folder's path through a callback, and a reload counts as done when its
// loading flag drops while Qt events are being processed. The cached case keeps one store across
// all iterations, the uncached case builds a new one inside each. Both share the same folder,
// which is deleted at program exit.
constexpr int kLogs = 500;
constexpr int kCards = 160;
constexpr int kTimelinePoints = 801;

BacktestRunLogPayload defaultSizePayload(int index) {
    BacktestRunLogPayload p;
    p.meta.kind = "run_all";
    // Saves lie one hour apart so that no two logs share a time: index 499 gives 1,701,796,400.
    p.meta.savedAt = 1'700'000'000.0 + index * 3600.0;
    p.meta.backtestMonths = 120;
    p.meta.symbolCount = 40;
    p.meta.cardCount = kCards;
    p.meta.completedCards = kCards;
    settings::TradingSettingsSnapshot s;
    s.enabledGranularities = {"3m", "5m", "10m", "15m"};
    p.settings = makeRunLogSettings(s, "Bracket SL/TP · longs only · $1600/trade");
    p.portfolio.totalNetPnL = 12345.67 + index;
    p.portfolio.capitalReturnPercent = 12.5;
    p.portfolio.maxDrawdownPercent = -7.25;
    p.portfolio.closedTrades = 15000;
    p.portfolio.winRate = 55.5;
    for (int c = 0; c < kCards; ++c) {
        BacktestRunLogCard card;
        // Integer division puts four cards on each symbol: cards 0 to 3 are SYM0 and card 159 is
        // SYM39, which matches the symbol count of 40.
        card.symbol = "SYM" + std::to_string(c / 4);
        card.granularity = "5m";
        card.netPnL = c * 11.5;
        card.totalTrades = 100 + c;
        card.wins = 60;
        // Grows with the card so that wins and losses add up to the total: card 159 has 60 + 199 =
        // 259 trades.
        card.losses = 40 + c;
        card.winRate = 60;
        card.maxDeployedPeak = 5000;
        card.peakDeployedAt = 1'600'000'000.0 + c;
        card.candleCount = 330000;
        p.cards.push_back(card);
    }
    for (int k = 0; k < kTimelinePoints; ++k)
        p.deploymentTimeline.push_back({1'600'000'000.0 + k * 86400.0, 1000.0 + k * 3.25});
    return p;
}

struct Folder {
    fs::path path;
    Folder() {
        // The process id keeps two benchmark runs at the same time from writing into or deleting
        // each other's folder.
        path = fs::temp_directory_path() / ("quillex-history-bench-" + std::to_string(::getpid()));
        fs::create_directories(path);
        for (int i = 0; i < kLogs; ++i) {
            std::ofstream out(path / ("run_all_" + std::to_string(100000 + i) + ".json"),
                              std::ios::binary);
            out << encodeRunLogToString(defaultSizePayload(i));
        }
    }
    ~Folder() {
        // The error_code overload reports failure without throwing, since an exception leaving a
        // destructor would end the program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

Folder& folder() {
    // Built on the first call, which both benchmarks make before their timed loop, so writing the
    // logs is not measured.
    static Folder f;
    return f;
}

void reloadAndWait(BacktestRunHistoryStore& store) {
    // The flag is tested before waiting, so a reload that has already finished does not block;
    // otherwise the thread sleeps until an event arrives instead of spinning.
    store.reload();
    while (store.isLoading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_HistoryReloadCached(benchmark::State& state) {
    const auto path = folder().path;
    BacktestRunHistoryStore store([path] { return std::optional<fs::path>(path); });
    reloadAndWait(store);  // warms the cache
    for (auto _ : state) {
        reloadAndWait(store);
        benchmark::DoNotOptimize(store.entries().data());
    }
    if (store.entries().size() != kLogs) state.SkipWithError("not every log was listed");
    state.counters["parses"] = static_cast<double>(store.parseCount());
}
// Wall time is used because a thread blocked in the event loop uses no CPU time.
BENCHMARK(BM_HistoryReloadCached)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistoryReloadUncached(benchmark::State& state) {
    const auto path = folder().path;
    for (auto _ : state) {
        BacktestRunHistoryStore store([path] { return std::optional<fs::path>(path); });
        reloadAndWait(store);
        benchmark::DoNotOptimize(store.entries().data());
    }
}
BENCHMARK(BM_HistoryReloadUncached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Must exist before the benchmarks run, as their waits process this application's events.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
