// Pass 1 and pass 2 of a capital-capped Run All at full size: 160 cards, 5·10^5 trades, 10^6
// timed events on a 5-minute grid shared by every card (many equal times), ids like
// "sim_AAPL_5m_7_1700000000". Targets: capture on 8 threads ≤ 150 ms, runCapitalCapPass2 with
// a reporter ≤ 300 ms, makeBacktestEvents over its result ≤ 250 ms.
#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CapitalPass1Fixture.h"
#include "capital/BacktestActivityEvents.h"
#include "capital/CapitalCapPass2.h"

using namespace quillex::capital;

namespace {

using namespace quillex::capital::bench;

// Resident and peak resident memory of the process, in MB.
double procStatusMB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(line.find(':') + 1)) / 1024.0;
    return 0;
}

// Starts a new peak: VmHWM then tells the highest resident size from here on.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Half the openings refused at the tighter cap; all admitted at the other.
double capOf(const benchmark::State& state) {
    return state.range(0) ? 1e12 : 400'000;
}

}  // namespace

static void BM_Capture8Threads(benchmark::State& state) {
    const auto& f = feeds();
    const double before = procStatusMB("VmRSS");
    double stored = -1;
    for (auto _ : state) {
        auto stores = std::make_unique<Stores>();
        captureOnThreads(f, stores->collector, stores->archive);
        state.PauseTiming();
        // The first run's growth: later runs reuse what the allocator kept.
        if (stored < 0) stored = procStatusMB("VmRSS") - before;
        benchmark::DoNotOptimize(stores->collector.events().size());
        stores.reset();  // a run empties the stores when the next one starts, not here
        state.ResumeTiming();
    }
    state.counters["stores_MB"] = stored;
    state.counters["process_peak_MB"] = procStatusMB("VmHWM");
}
BENCHMARK(BM_Capture8Threads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

static void BM_CapitalCapPass2WithReporter(benchmark::State& state) {
    auto& stores = filledStores();
    const double cap = capOf(state);
    std::size_t reports = 0;
    double last = 0;
    const Pass2Reporter reporter = [&](std::string_view text, double fraction, bool) {
        reports += text.size() > 0;
        last = fraction;
    };
    std::int64_t refused = 0;
    const double before = procStatusMB("VmRSS");
    resetPeak();
    for (auto _ : state) {
        auto result = runCapitalCapPass2(stores.collector, stores.archive, 24, reporter, cap);
        refused = result.forgoneCapitalLimit;
        benchmark::DoNotOptimize(result);
    }
    state.counters["refused"] = static_cast<double>(refused);
    state.counters["events"] = static_cast<double>(stores.collector.events().size());
    // The pass's own peak: its buffers and result above what the stores already hold.
    state.counters["pass_peak_MB"] = procStatusMB("VmHWM") - before;
    benchmark::DoNotOptimize(last);
}
// The process's first pass 2 (half refused) comes first, then repeated ones.
BENCHMARK(BM_CapitalCapPass2WithReporter)
    ->Name("BM_CapitalCapPass2WithReporter/first")
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CapitalCapPass2WithReporter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_MakeBacktestEvents(benchmark::State& state) {
    auto& stores = filledStores();
    const auto result =
        runCapitalCapPass2(stores.collector, stores.archive, 24, nullptr, capOf(state));
    std::size_t made = 0;
    const double before = procStatusMB("VmRSS");
    resetPeak();
    for (auto _ : state) {
        auto events = makeBacktestEvents(result.approvedTrades, result.forgoneEvents);
        made = events.size();
        benchmark::DoNotOptimize(events);
    }
    state.counters["events"] = static_cast<double>(made);
    state.counters["call_peak_MB"] = procStatusMB("VmHWM") - before;
}
BENCHMARK(BM_MakeBacktestEvents)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
