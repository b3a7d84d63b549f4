// Cost of the portfolio curve: merging 100, 200 and 400 cards of 4,000 events each (one
// timeframe, so cards share candle times; about half the cards deployed at any time), and a
// 160-card Run All batch through the store with its throttled merge on a fake clock.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "session/CapitalTimelineMerge.h"
#include "session/CapitalTimelineStore.h"
#include "support/fakes/FakeClock.h"

using namespace quillex::session;

namespace {

constexpr int kEventsPerCard = 4000;
constexpr int kGridTimes = 8000;  // 5-minute candles shared by every card
constexpr double kStart = 1'700'000'000;

// Each card opens and closes alternately at 4,000 of the 8,000 candle times: deployed about
// half the time, amounts in cents.
std::vector<CardCapitalTimeline> makeCards(int count, std::uint64_t seed = 7) {
    std::mt19937_64 rng(seed);
    std::vector<CardCapitalTimeline> cards;
    cards.reserve(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) {
        std::vector<int> slots(kGridTimes);
        for (int i = 0; i < kGridTimes; ++i) slots[i] = i;
        std::shuffle(slots.begin(), slots.end(), rng);
        slots.resize(kEventsPerCard);
        std::sort(slots.begin(), slots.end());
        CardCapitalTimeline card;
        card.symbol = "SYM" + std::to_string(c);
        card.granularity = "5m";
        card.events.reserve(kEventsPerCard);
        for (int k = 0; k < kEventsPerCard; ++k) {
            const double deployed =
                k % 2 == 0 ? std::uniform_int_distribution<int>(10'000, 2'500'000)(rng) / 100.0 : 0;
            card.events.push_back({kStart + 300.0 * slots[k], deployed});
            card.maxDeployedPeak = std::max(card.maxDeployedPeak, deployed);
        }
        cards.push_back(std::move(card));
    }
    return cards;
}

void BM_MergeCardTimelines(benchmark::State& state) {
    const auto cards = makeCards(static_cast<int>(state.range(0)));
    std::vector<CardTimelinePtr> shared;
    for (const auto& card : cards)
        shared.push_back(std::make_shared<const CardCapitalTimeline>(card));
    for (auto _ : state) {
        auto merged = CapitalTimelineStore::mergeCardTimelines(shared);
        benchmark::DoNotOptimize(merged.peak);
    }
    state.counters["events"] = static_cast<double>(state.range(0)) * kEventsPerCard;
}
BENCHMARK(BM_MergeCardTimelines)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

// A Run All of 160 cards arriving 20 ms apart, then the end of the batch.
void BM_RunAllBatchOf160Cards(benchmark::State& state) {
    const auto cards = makeCards(160, 11);
    std::vector<CardTimelinePtr> shared;
    for (const auto& card : cards)
        shared.push_back(std::make_shared<const CardCapitalTimeline>(card));
    quillex::platform::FakeClock clock;
    CapitalTimelineStore store(&clock);
    for (auto _ : state) {
        store.resetBacktest();
        store.setDeferBacktestMerge(true);
        store.setBacktestBatchInProgress(true);
        store.setBacktestExpectedCardCount(160);
        for (const auto& card : shared) {
            store.ingestCardTimeline(card, 24);
            clock.advance(std::chrono::milliseconds(20));
        }
        store.endBacktestBatch();
        benchmark::DoNotOptimize(store.backtestPortfolioPeak());
    }
}
BENCHMARK(BM_RunAllBatchOf160Cards)->Unit(benchmark::kMillisecond);

}  // namespace
