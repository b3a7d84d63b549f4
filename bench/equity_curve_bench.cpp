// The equity-curve model on long curves: a million activity events to points, and a
// million points downsampled for display. Targets: fromActivityEvents ≤ 100 ms, each
// downsample ≤ 20 ms.
#include <benchmark/benchmark.h>

#include <random>

#include "capital/EquityCurvePoints.h"

namespace {

using namespace quillex;
using session::TradeActivityEvent;

constexpr std::size_t kCount = 1'000'000;

// Half openings, half closings, in time order as the activity store keeps them.
const std::vector<TradeActivityEvent>& events() {
    static const std::vector<TradeActivityEvent> list = [] {
        std::vector<TradeActivityEvent> out(kCount);
        std::mt19937_64 random(5);
        for (std::size_t i = 0; i < kCount; ++i) {
            TradeActivityEvent& e = out[i];
            e.time = 1.6e9 + 60.0 * static_cast<double>(i);
            e.symbol = "AAPL";
            e.granularity = "5m";
            e.kind = i % 2 ? TradeActivityEvent::Kind::closed : TradeActivityEvent::Kind::opened;
            if (i % 2) e.profit = static_cast<double>(random() % 2001) / 10 - 100;
        }
        return out;
    }();
    return list;
}

void BM_FromActivityEvents(benchmark::State& state) {
    const auto& list = events();
    for (auto _ : state) {
        auto points = capital::equityCurveFromActivityEvents(list, std::nullopt, 12.5);
        benchmark::DoNotOptimize(points);
    }
}
BENCHMARK(BM_FromActivityEvents)->Unit(benchmark::kMillisecond);

void BM_Downsample(benchmark::State& state) {
    std::vector<signals::EquityCurvePoint> points;
    points.reserve(kCount);
    for (std::size_t i = 0; i < kCount; ++i)
        points.push_back(signals::EquityCurvePoint::make(static_cast<double>(i), 0.5 * i));
    const int maximum = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto sample = capital::downsampleEquityCurve(points, maximum);
        benchmark::DoNotOptimize(sample);
    }
}
BENCHMARK(BM_Downsample)->Arg(480)->Arg(500'000)->Unit(benchmark::kMillisecond);

}  // namespace
