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

session::DeploymentEventList makeEvents(unsigned seed) {
    auto events = std::make_shared<std::vector<session::DeploymentEvent>>();
    events->reserve(kEvents);
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> move(-800, 800);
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

// Each round hands the chart a new list of 10^6 events and replots at once. Reported: the
// worst lateness of a 5 ms main-thread timer over all rounds, and the longest round.
void BM_DeployedChartMillionEventsStall(benchmark::State& state) {
    platform::DefaultsStore defaults{{}};
    NullWriter writer(defaults);
    settings::TradingSettingsStore settings(writer, defaults);
    const session::DeploymentEventList lists[2] = {makeEvents(2), makeEvents(3)};
    charts::PortfolioDeployedChart chart("Portfolio deployed", nullptr, std::nullopt, &settings);
    chart.resize(800, 260);
    chart.show();
    QCoreApplication::processEvents();
    bench::MainThreadStallProbe probe;
    probe.start();
    double longest = 0;
    int round = 0;
    for (auto _ : state) {
        // Let the probe tick before the work.
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 20) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QElapsedTimer work;
        work.start();
        chart.setInput(lists[round++ % 2], std::nullopt);
        chart.plot().replot(QCustomPlot::rpImmediateRefresh);
        longest = std::max(longest, work.nsecsElapsed() / 1e6);
        idle.restart();
        while (idle.elapsed() < 20) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    probe.stop();
    state.counters["worst_stall_ms"] =
        std::chrono::duration<double, std::milli>(probe.worstLateness()).count();
    state.counters["longest_round_ms"] = longest;
}
BENCHMARK(BM_DeployedChartMillionEventsStall)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

int main(int argc, char** argv) {
    return quillex::bench::runOffscreenBenchmarks(argc, argv);
}
