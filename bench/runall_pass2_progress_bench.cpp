// Pass 2 reports progress per event; a report the throttle drops must cost one clock read and
// no allocation, and the lazy form must not format the dropped text.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/Clock.h"
#include "platform/NumberText.h"
#include "runall/BacktestPass2Progress.h"

using quillex::runall::BacktestPass2Progress;

// Counts every allocation of the program, so the loops can show that dropping allocates nothing.
namespace {
std::atomic<std::size_t> gAllocations{0};
}
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// Reports in a tight loop on the system clock: all but about one per 0.12 s are dropped.
void BM_DroppedReport(benchmark::State& state) {
    std::size_t passed = 0;
    BacktestPass2Progress progress([&](const std::string&, double) { ++passed; });
    const std::string text = "Pass 2/2 · compounding…";
    progress.report(text, 0.1, false);
    double fraction = 0.2;
    const std::size_t before = gAllocations.load();
    for (auto _ : state) {
        progress.report(text, fraction, false);
        benchmark::DoNotOptimize(passed);
    }
    state.counters["passed"] = static_cast<double>(passed);
    state.counters["allocations"] = static_cast<double>(gAllocations.load() - before);
}
BENCHMARK(BM_DroppedReport);

// The lazy form: the text is built only for the reports that pass.
void BM_DroppedLazyReport(benchmark::State& state) {
    std::size_t passed = 0;
    BacktestPass2Progress progress([&](const std::string&, double) { ++passed; });
    progress.report("first", 0.1, false);
    std::int64_t done = 0;
    const std::size_t before = gAllocations.load();
    for (auto _ : state) {
        ++done;
        progress.reportLazily(
            [&] {
                return "Pass 2/2 · " + quillex::platform::integerText(done) + "/1,000,000 events…";
            },
            0.5, false);
        benchmark::DoNotOptimize(passed);
    }
    state.counters["passed"] = static_cast<double>(passed);
    state.counters["allocations"] = static_cast<double>(gAllocations.load() - before);
}
BENCHMARK(BM_DroppedLazyReport);

// For comparison: what a report costs when the caller formats its text every time.
void BM_EagerFormattedReport(benchmark::State& state) {
    std::size_t passed = 0;
    BacktestPass2Progress progress([&](const std::string&, double) { ++passed; });
    progress.report("first", 0.1, false);
    std::int64_t done = 0;
    for (auto _ : state) {
        ++done;
        progress.report("Pass 2/2 · " + quillex::platform::integerText(done) + "/1,000,000 events…",
                        0.5, false);
        benchmark::DoNotOptimize(passed);
    }
}
BENCHMARK(BM_EagerFormattedReport);

}  // namespace
