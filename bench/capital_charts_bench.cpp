// The capital charts, offscreen: the mini chart's peak-keeping downsample of 10^6 deployment
// events to 240 buckets (target 20 ms), and the main-thread stall of handing the portfolio
// deployed chart 10^6 events and replotting it (target 50 ms, MainThreadStallProbe).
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
#include "charts/PeakKeepingDownsample.h"
#include "charts/PortfolioDeployedChart.h"
#include "platform/DefaultsStore.h"
#include "settings/DefaultsWriter.h"
#include "settings/TradingSettingsStore.h"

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

class NullWriter final : public settings::DefaultsWriter {
public:
    explicit NullWriter(platform::DefaultsStore& target) : target_(target) {}
    void set(const std::string& key, platform::DefaultsValue value) override {
        target_.set(key, std::move(value));
    }
    void setValues(const std::map<std::string, platform::DefaultsValue>& values) override {
        target_.setValues(values);
    }

private:
    platform::DefaultsStore& target_;
};

// Each round hands the chart a new list of 10^6 events and replots at once; argument 0 is the
// jagged walk, 1 the smooth one. Reported: the
// worst lateness of a 5 ms main-thread timer over all rounds, and the longest round.
void BM_DeployedChartMillionEventsStall(benchmark::State& state) {
    platform::DefaultsStore defaults{{}};
    NullWriter writer(defaults);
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
        chart.plot().replot(QCustomPlot::rpImmediateRefresh);
        const double total = work.nsecsElapsed() / 1e6;
        longestInput = std::max(longestInput, handed);
        longestReplot = std::max(longestReplot, total - handed);
        longest = std::max(longest, total);
        idle.restart();
        while (idle.elapsed() < 20) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    probe.stop();
    state.counters["worst_stall_ms"] =
        std::chrono::duration<double, std::milli>(probe.worstLateness()).count();
    state.counters["longest_round_ms"] = longest;
    state.counters["longest_set_input_ms"] = longestInput;
    state.counters["longest_replot_ms"] = longestReplot;
}
BENCHMARK(BM_DeployedChartMillionEventsStall)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

}  // namespace

int main(int argc, char** argv) {
    return quillex::bench::runOffscreenBenchmarks(argc, argv);
}
