// The capital charts, offscreen: the mini chart's peak-keeping downsample of 10^6 deployment
// events to 240 buckets (target 20 ms); the main-thread stall of handing the portfolio
// deployed chart 10^6 events and replotting it (target 50 ms, MainThreadStallProbe), jagged
// and smooth; the capital timeline view over 400 cards and 10^6 merged events: a
// coordinator-only change (target 2 ms, no chart or row rebuilt) and a simulated batching run
// publishing a new merged list twice a second (stall target 50 ms, at most 10 refreshes/s).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "MainThreadStallProbe.h"
#include "OffscreenBenchmarkMain.h"
#include "capital/BacktestCompoundingState.h"
#include "charts/CapitalTimelineView.h"
#include "charts/PeakKeepingDownsample.h"
#include "charts/PortfolioDeployedChart.h"
#include "platform/DefaultsStore.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "session/CapitalTimelineStore.h"
#include "session/SymbolListStore.h"
#include "settings/DefaultsWriter.h"
#include "settings/TradingSettingsStore.h"
#include "support/fakes/WriteThroughDefaultsWriter.h"

using namespace quillex;

namespace {

constexpr std::size_t kEvents = 1'000'000;

// A bounded random walk; step is the largest move per event (800: every pixel column of the
// chart spans much of the range, the hardest case for drawing; 8: a smooth curve).
session::DeploymentEventList makeEvents(unsigned seed, double step = 800) {
    auto events = std::make_shared<std::vector<session::DeploymentEvent>>();
    events->reserve(kEvents);
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> move(-step, step);
    double deployed = 20'000;
    for (std::size_t i = 0; i < kEvents; ++i) {
        deployed = std::clamp(deployed + move(random), 0.0, 60'000.0);
        events->push_back({1.5e9 + static_cast<double>(i) * 90, deployed});
    }
    return events;
}

void BM_PeakKeepingDownsampleMillionTo240(benchmark::State& state) {
    const auto events = makeEvents(1);
    for (auto _ : state) {
        auto points = charts::peakKeepingDownsample(*events, 240);
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["events"] = static_cast<double>(kEvents);
}
BENCHMARK(BM_PeakKeepingDownsampleMillionTo240)->Unit(benchmark::kMillisecond);

// Each round hands the chart a new list of 10^6 events, waits for the pool's reduction to be
// swapped in, and replots at once; argument 0 is the jagged walk, 1 the smooth one. Reported:
// the worst lateness of a 5 ms main-thread timer over all rounds (the stall), the longest
// setInput and replot on the main thread, and the longest round including the pool's work.
void BM_DeployedChartMillionEventsStall(benchmark::State& state) {
    platform::DefaultsStore defaults{{}};
    quillex::testing::WriteThroughDefaultsWriter writer(defaults);
    settings::TradingSettingsStore settings(writer, defaults);
    const double step = state.range(0) == 0 ? 800 : 8;
    const session::DeploymentEventList lists[2] = {makeEvents(2, step), makeEvents(3, step)};
    charts::PortfolioDeployedChart chart("Portfolio deployed", nullptr, std::nullopt, &settings);
    chart.resize(800, 260);
    chart.show();
    QCoreApplication::processEvents();
    bench::MainThreadStallProbe probe;
    probe.start();
    double longest = 0;
    double longestInput = 0;
    double longestReplot = 0;
    int round = 0;
    for (auto _ : state) {
        // Let the probe tick before the work.
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 20) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QElapsedTimer work;
        work.start();
        chart.setInput(lists[round++ % 2], std::nullopt);
        const double handed = work.nsecsElapsed() / 1e6;
        // The reduction runs on the pool; its result is swapped in by a posted task.
        while (chart.seriesPending()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QElapsedTimer replot;
        replot.start();
        chart.plot().replot(QCustomPlot::rpImmediateRefresh);
        const double drawn = replot.nsecsElapsed() / 1e6;
        longestInput = std::max(longestInput, handed);
        longestReplot = std::max(longestReplot, drawn);
        longest = std::max(longest, work.nsecsElapsed() / 1e6);
        idle.restart();
        while (idle.elapsed() < 20) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    probe.stop();
    state.counters["worst_stall_ms"] =
        std::chrono::duration<double, std::milli>(probe.worstLateness()).count();
    state.counters["longest_round_incl_pool_ms"] = longest;
    state.counters["line_points"] = static_cast<double>(chart.lineGraph()->data()->size());
    state.counters["fill_points"] = static_cast<double>(chart.areaGraph()->data()->size());
    state.counters["thin_line"] = chart.thinLine() ? 1 : 0;
    state.counters["longest_set_input_ms"] = longestInput;
    state.counters["longest_replot_ms"] = longestReplot;
}
BENCHMARK(BM_DeployedChartMillionEventsStall)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

// ---- The capital timeline view ---------------------------------------------------------

constexpr int kCards = 400;
constexpr int kEventsPerCard = 2'500;  // 10^6 merged events

session::CardCapitalTimeline benchCard(int index, unsigned salt) {
    session::CardCapitalTimeline card;
    card.symbol = "S" + std::to_string(index % 100);
    card.granularity = index < 100 ? "1h" : index < 200 ? "30m" : index < 300 ? "15m" : "5m";
    card.events.reserve(kEventsPerCard);
    std::mt19937_64 random(static_cast<unsigned>(index) * 7919u + salt);
    std::uniform_real_distribution<double> size(0, 3'000);
    for (int i = 0; i < kEventsPerCard; ++i) {
        const double deployed = (i % 2 == 0) ? size(random) : 0;
        const double time = 1.5e9 + (static_cast<double>(i) * kCards + index) * 60;
        card.events.push_back({time, deployed});
        if (deployed > card.maxDeployedPeak) {
            card.maxDeployedPeak = deployed;
            card.peakAt = time;
        }
    }
    return card;
}

struct TimelineBench {
    platform::DefaultsStore defaults{{}};
    quillex::testing::WriteThroughDefaultsWriter writer{defaults};
    settings::TradingSettingsStore settings{writer, defaults};
    platform::DefaultsStore watchlistDefaults{{}};
    quillex::testing::WriteThroughDefaultsWriter watchlistWriter{watchlistDefaults};
    session::SymbolListStore symbols{{&watchlistWriter, &watchlistDefaults}};
    settings::BacktestCompoundingState figures;
    capital::BacktestCompoundingState compounding{figures};
    session::CapitalTimelineStore timeline;
    std::unique_ptr<runall::BacktestRunAllCoordinator> coordinator;
    std::unique_ptr<charts::CapitalTimelineView> view;

    TimelineBench() {
        settings.setCapitalLimitEnabled(true);
        settings.setCapitalLimitUSD(250'000);
        runall::BacktestRunAllCoordinator::Collaborators c;
        c.settings = &settings;
        c.compounding = [] { return runall::CompoundingReading{}; };
        c.setActivityReason = [](bool, const std::string&) {};
        c.setMergesDeferred = [](bool) {};
        coordinator = std::make_unique<runall::BacktestRunAllCoordinator>(std::move(c));
        std::vector<session::CardCapitalTimeline> cards;
        for (int i = 0; i < kCards; ++i) cards.push_back(benchCard(i, 0));
        timeline.ingestCardTimelines(std::move(cards), 6);
        view = std::make_unique<charts::CapitalTimelineView>(
            timeline, *coordinator, false, true,
            charts::CapitalTimelineSources{&settings, &compounding, &symbols, nullptr, {}});
        view->resize(900, 1000);
        view->show();
        settle(500);
    }

    static void settle(int ms) {
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

// A coordinator-only change (progress count, status) and its refresh, run at once.
void BM_TimelineViewCoordinatorOnlyChange(benchmark::State& state) {
    TimelineBench fixture;
    const int inputs = fixture.view->chartInputCount();
    const int rows = fixture.view->rowWidgetsCreated();
    int i = 0;
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer work;
        work.start();
        fixture.coordinator->setCompletedCount(++i);
        fixture.coordinator->setStatusMessage("Card " + std::to_string(i));
        fixture.view->flushRefresh();
        longest = std::max(longest, work.nsecsElapsed() / 1e6);
    }
    state.counters["merged_events"] =
        static_cast<double>(fixture.timeline.backtestMergedEvents()->size());
    state.counters["longest_ms"] = longest;
    state.counters["chart_inputs_added"] = fixture.view->chartInputCount() - inputs;
    state.counters["row_widgets_added"] = fixture.view->rowWidgetsCreated() - rows;
}
BENCHMARK(BM_TimelineViewCoordinatorOnlyChange)->Unit(benchmark::kMillisecond);

// A simulated batching pass: cards arrive every 50 ms (each changes the card list at once and
// the coordinator's count), the store re-merges the 10^6 events every 0.5 s, and the view
// follows through its coalescer. Reported: the worst main-thread stall over 4 s, the view's
// refreshes per second and the chart inputs (one per new merged list).
void BM_TimelineViewNewMergedListStall(benchmark::State& state) {
    TimelineBench fixture;
    fixture.timeline.setDeferBacktestMerge(true);
    fixture.timeline.setBacktestExpectedCardCount(kCards);
    fixture.timeline.setBacktestBatchInProgress(true);
    std::vector<session::CardCapitalTimeline> arriving;
    for (int i = 0; i < 80; ++i) arriving.push_back(benchCard(i, 1));
    for (auto _ : state) {
        const int refreshes = fixture.view->refreshCount();
        const int inputs = fixture.view->chartInputCount();
        bench::MainThreadStallProbe probe;
        probe.start();
        QElapsedTimer run;
        run.start();
        std::size_t next = 0;
        while (run.elapsed() < 4'000) {
            if (next < arriving.size() && run.elapsed() >= static_cast<qint64>(next) * 50) {
                fixture.timeline.ingestCardTimeline(arriving[next], 6);
                fixture.coordinator->setCompletedCount(static_cast<int>(next));
                ++next;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        probe.stop();
        const double seconds = run.elapsed() / 1e3;
        state.counters["worst_stall_ms"] =
            std::chrono::duration<double, std::milli>(probe.worstLateness()).count();
        state.counters["worst_busy_ms"] =
            std::chrono::duration<double, std::milli>(probe.worstBusy()).count();
        state.counters["refreshes_per_s"] = (fixture.view->refreshCount() - refreshes) / seconds;
        state.counters["chart_inputs"] = fixture.view->chartInputCount() - inputs;
    }
}
BENCHMARK(BM_TimelineViewNewMergedListStall)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return quillex::bench::runOffscreenBenchmarks(argc, argv);
}
