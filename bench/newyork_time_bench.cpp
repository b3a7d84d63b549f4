// Cost of the New York calendar look-ups used on every replay step.
#include <benchmark/benchmark.h>

#include "platform/NewYorkTime.h"

using quillex::platform::NewYorkTime;

namespace {
// Steps through ten years of 3-minute bars, then starts over: replays stay inside the table.
constexpr std::int64_t kStart = 1'500'000'000;
constexpr std::int64_t kSpan = 10LL * 365 * 86400;
inline std::int64_t nextBar(std::int64_t t) {
    return t + 180 < kStart + kSpan ? t + 180 : kStart;
}
}  // namespace

static void BM_NewYorkMinuteOfDay(benchmark::State& state) {
    std::int64_t t = kStart;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NewYorkTime::minuteOfDay(t));
        t = nextBar(t);
    }
}
BENCHMARK(BM_NewYorkMinuteOfDay);

static void BM_NewYorkDayKey(benchmark::State& state) {
    std::int64_t t = kStart;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NewYorkTime::dayKey(t));
        t = nextBar(t);
    }
}
BENCHMARK(BM_NewYorkDayKey);

static void BM_NewYorkWeekday(benchmark::State& state) {
    std::int64_t t = kStart;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NewYorkTime::weekday(t));
        t = nextBar(t);
    }
}
BENCHMARK(BM_NewYorkWeekday);
