// Charts, offscreen: replotting a 10^6-point step line over its gradient area in an 800 x 240
// ChartPlot (target 30 ms), and how long the main thread stalls while a chart panel prepares
// 10^6 points off the main thread (MainThreadStallProbe).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "MainThreadStallProbe.h"
#include "OffscreenBenchmarkMain.h"
#include "charts/ChartPlot.h"
#include "charts/PreparedPanelController.h"
#include "charts/TimeAxis.h"
#include "widgets/Theme.h"

using namespace quillex;

namespace {

constexpr std::size_t kPoints = 1'000'000;

struct Curve {
    std::vector<double> keys;
    std::vector<double> values;
};

Curve makeCurve() {
    Curve curve;
    curve.keys.reserve(kPoints);
    curve.values.reserve(kPoints);
    std::mt19937_64 random(42);
    std::normal_distribution<double> step(0.4, 25.0);
    double value = 0;
    const double start = 1.5e9;
    for (std::size_t i = 0; i < kPoints; ++i) {
        curve.keys.push_back(start + static_cast<double>(i) * 300);  // every 5 minutes
        value += step(random);
        curve.values.push_back(value);
    }
    return curve;
}

void BM_ReplotMillionPointStepLineWithGradient(benchmark::State& state) {
    const Curve curve = makeCurve();
    charts::ChartPlot plot;
    plot.resize(800, 240);
    auto series = charts::ChartPlot::makeSeries(curve.keys, curve.values);
    const QColor green = widgets::Theme::green();
    plot.addRule({0, widgets::Theme::secondary(plot.palette()), 0.35, 1, {4, 4}, std::nullopt});
    plot.addArea(series, {green, 0.28, 0.03, charts::Interpolation::stepHold});
    plot.addLine(series, {green, 1, 2, {}, charts::Interpolation::stepHold, {}});
    plot.setTimeAxis(charts::spanInDaysBetween(curve.keys.front(), curve.keys.back()));
    plot.show();
    QCoreApplication::processEvents();
    plot.replot(QCustomPlot::rpImmediateRefresh);  // ranges and the first layout
    for (auto _ : state) {
        plot.replot(QCustomPlot::rpImmediateRefresh);
    }
    state.counters["points"] = static_cast<double>(kPoints);
}
BENCHMARK(BM_ReplotMillionPointStepLineWithGradient)->Unit(benchmark::kMillisecond);

// A panel re-keyed each round prepares (copies and sorts) 10^6 values on the utility pool;
// the main thread only waits 0.18 s, posts and publishes. Reported: the worst lateness of a
// 5 ms main-thread timer over all rounds.
void BM_PreparedPanelMainThreadStall(benchmark::State& state) {
    auto values = std::make_shared<const std::vector<double>>(makeCurve().values);
    QWidget panel;
    panel.show();
    int published = 0;
    charts::PreparedPanelController<std::vector<double>> controller(
        &panel, charts::PreparedLoadingRule::whenEmpty, [](bool) {},
        [&published](std::vector<double> sorted) {
            benchmark::DoNotOptimize(sorted.data());
            ++published;
        });
    bench::MainThreadStallProbe probe;
    probe.start();
    int round = 0;
    for (auto _ : state) {
        const int before = published;
        controller.setKey(QString::number(++round), [values](const charts::PreparationCancel&) {
            std::vector<double> sorted(*values);
            std::sort(sorted.begin(), sorted.end());
            return sorted;
        });
        while (published == before) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    probe.stop();
    state.counters["worst_stall_ms"] =
        std::chrono::duration<double, std::milli>(probe.worstLateness()).count();
    state.counters["probe_ticks"] = probe.ticks();
}
BENCHMARK(BM_PreparedPanelMainThreadStall)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return quillex::bench::runOffscreenBenchmarks(argc, argv);
}
