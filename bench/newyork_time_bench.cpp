// Cost of the New York calendar look-ups used on every replay step.
#include <benchmark/benchmark.h>

#include "platform/NewYorkTime.h"

using quillex::platform::NewYorkTime;

static void BM_NewYorkMinuteOfDay(benchmark::State& state) {
    std::int64_t t = 1'500'000'000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NewYorkTime::minuteOfDay(t));
        t += 180;  // 3-minute bars
    }
}
BENCHMARK(BM_NewYorkMinuteOfDay);

static void BM_NewYorkDayKey(benchmark::State& state) {
    std::int64_t t = 1'500'000'000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NewYorkTime::dayKey(t));
        t += 180;
    }
}
BENCHMARK(BM_NewYorkDayKey);

static void BM_NewYorkWeekday(benchmark::State& state) {
    std::int64_t t = 1'500'000'000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NewYorkTime::weekday(t));
        t += 180;
    }
}
BENCHMARK(BM_NewYorkWeekday);
