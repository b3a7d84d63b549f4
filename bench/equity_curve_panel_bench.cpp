// The equity panel: preparing a 10^6-event curve on one worker (target 100 ms), the main
// thread's cost of a cache hit on a 10^6-point curve, and the worst main-thread stall
// (MainThreadStallProbe, target 50 ms) while a panel in "% return" with a fake benchmark
// takes 30 snapshots growing to 10^6 events, 200 ms apart.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "MainThreadStallProbe.h"
#include "OffscreenBenchmarkMain.h"
#include "capital/PreparedEquityCurve.h"
#include "charts/EquityCurveChartView.h"
#include "charts/EquityCurvePreparation.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "session/CapitalTimelineStore.h"
#include "settings/DefaultsWriter.h"
#include "settings/TradingSettingsStore.h"
#include "support/fakes/WriteThroughDefaultsWriter.h"

using namespace quillex;
using session::TradeActivityEvent;

namespace {

constexpr std::size_t kEvents = 1'000'000;

// Time-ordered openings and closings, about 40 % closings, the first count of a fixed list.
std::shared_ptr<const std::vector<TradeActivityEvent>> makeEvents(std::size_t count) {
    auto out = std::make_shared<std::vector<TradeActivityEvent>>(count);
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i < count; ++i) {
        TradeActivityEvent& e = (*out)[i];
        e.id = platform::makeUuid();
        e.time = 1.5e9 + 120.0 * static_cast<double>(i);
        e.symbol = "AAPL";
        e.granularity = "5m";
        if (random() % 5 < 2) {
            e.kind = TradeActivityEvent::Kind::closed;
            e.profit = static_cast<double>(random() % 2001) / 10 - 99;
        } else {
            e.kind = TradeActivityEvent::Kind::opened;
        }
    }
    return out;
}

const capital::EquityCapitalBasis kBasis{25000, "$25k starting capital"};

void BM_PrepareEquityCurveMillionEvents(benchmark::State& state) {
    const auto events = makeEvents(kEvents);
    for (auto _ : state) {
        auto curve = charts::prepareEquityCurve(*events, std::nullopt, 37.5, kBasis);
        benchmark::DoNotOptimize(curve.get());
    }
    state.counters["events"] = static_cast<double>(kEvents);
}
BENCHMARK(BM_PrepareEquityCurveMillionEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the main thread pays on a hit: one look-up under the lock, a shared pointer handed out.
void BM_CacheHitMillionPointCurve(benchmark::State& state) {
    auto events = makeEvents(kEvents * 5 / 2);  // about 10^6 closings
    auto curve = charts::prepareEquityCurve(*events, std::nullopt, 0, kBasis);
    events.reset();
    capital::preparedEquityCurveCacheStore("bench", curve);
    for (auto _ : state) {
        auto hit = capital::preparedEquityCurveCacheLookup("bench");
        benchmark::DoNotOptimize(hit.get());
    }
    state.counters["points"] = static_cast<double>(curve->allPoints.size());
    capital::preparedEquityCurveCacheClear();
}
BENCHMARK(BM_CacheHitMillionPointCurve)->Unit(benchmark::kNanosecond);

// Snapshots are built on another thread (as the activity store publishes them) and only
// handed to the panel on the main thread; the probe measures everything the panel does.
void BM_PanelPercentReturnMainThreadStall(benchmark::State& state) {
    constexpr int kSnapshots = 30;
    const auto all = makeEvents(kEvents);
    platform::DefaultsStore defaults{std::filesystem::path{}};
    quillex::testing::WriteThroughDefaultsWriter writer{defaults};
    settings::TradingSettingsStore settings{writer, defaults};
    settings.setCapitalLimitEnabled(true);
    settings.setCapitalLimitUSD(25000);
    session::CapitalTimelineStore timeline;

    charts::EquityCurveChartView::Environment environment;
    environment.settings = &settings;
    environment.timeline = &timeline;
    environment.benchmarkLoader = [](double start, double end, double ret, double low) {
        marketdata::BenchmarkIndexSeries series;
        series.symbol = "SPY";
        for (int day = 0; day < 2500; ++day) {
            const double t = start + (end - start) * day / 2499;
            series.points.push_back(signals::EquityCurvePoint::make(t, day * 0.01));
        }
        return marketdata::BenchmarkIndexCurve::LoadResult{{series}, {{"SPY", 24.99, ret, 0, low}}};
    };
    for (auto _ : state) {
        charts::EquityCurveChartView panel(false, true, environment);
        panel.resize(800, 460);
        panel.show();
        QCoreApplication::processEvents();
        bench::MainThreadStallProbe probe;
        const auto snapshot = [&all](int index) {
            const std::size_t count = kEvents * static_cast<std::size_t>(index + 1) / kSnapshots;
            return std::make_shared<const std::vector<TradeActivityEvent>>(
                all->begin(), all->begin() + static_cast<std::ptrdiff_t>(count));
        };
        probe.start();
        // The next snapshot is built while the loop turns; the main thread never waits on it.
        auto next = std::async(std::launch::async, snapshot, 0);
        for (int i = 0; i < kSnapshots; ++i) {
            while (next.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            auto events = next.get();
            if (i + 1 < kSnapshots) next = std::async(std::launch::async, snapshot, i + 1);
            panel.setInput(std::move(events), 12.5, session::ActivityMode::backtest);
            QElapsedTimer wait;
            wait.start();
            while (wait.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QElapsedTimer wait;
        wait.start();
        while ((panel.isLoading() || !panel.prepared() ||
                panel.prepared()->closedTradeCount < 300'000 ||
                panel.benchmarkComparisons().empty()) &&
               wait.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        probe.stop();
        state.counters["worst_stall_ms"] =
            std::chrono::duration<double, std::milli>(probe.worstLateness()).count();
        state.counters["probe_ticks"] = probe.ticks();
        state.counters["closes_shown"] = panel.prepared() ? panel.prepared()->closedTradeCount : 0;
        state.counters["computed"] = panel.computedPreparationCount();
    }
    capital::preparedEquityCurveCacheClear();
}
BENCHMARK(BM_PanelPercentReturnMainThreadStall)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return quillex::bench::runOffscreenBenchmarks(argc, argv, [] { platform::markMainThread(); });
}
