// Cost of the activity log on the sizes a Run All makes: merging a replay into a long list,
// 160 card flushes while Run All runs, summaries over a million events, and recording events
// during replays on one and on eight threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/DefaultsStore.h"
#include "session/SessionActivityStore.h"
#include "session/SessionActivitySummary.h"
#include "support/fakes/FakeClock.h"

using namespace quillex::session;
using quillex::signals::Pattern;

namespace {

constexpr int kCards = 160;
constexpr const char* kTimeframes[] = {"5m", "15m", "30m", "1h"};
constexpr Pattern kPatterns[] = {Pattern::hammer, Pattern::engulfing, Pattern::seven,
                                 Pattern::twelve};

// One card's events in recording order: openings, closings with profit and entry time, and a
// refused opening now and then; `count` events from `start`, one step apart.
std::vector<TradeActivityEvent> cardEvents(int card, int count, double start, double step) {
    std::vector<TradeActivityEvent> out;
    out.reserve(static_cast<std::size_t>(count));
    double openedAt = start;
    for (int k = 0; k < count; ++k) {
        TradeActivityEvent e;
        e.id = quillex::platform::makeUuid();
        e.time = start + k * step + card;  // cards share the minutes, offset by seconds
        e.symbol = "SYM" + std::to_string(card / 4);
        e.granularity = kTimeframes[card % 4];
        e.pattern = kPatterns[(k / 2) % 4];
        e.side = k % 3 ? "long" : "short";
        if (k % 10 == 9) {
            e.kind = TradeActivityEvent::Kind::forgone;
            e.forgoneReason = TradeActivityEvent::ForgoneReason::capitalLimit;
        } else if (k % 2 == 0) {
            e.kind = TradeActivityEvent::Kind::opened;
            openedAt = e.time;
        } else {
            e.kind = TradeActivityEvent::Kind::closed;
            e.profit = (k % 7) * 10.0 - 25;
            e.isWin = *e.profit > 0;
            e.entryTime = openedAt;
        }
        out.push_back(std::move(e));
    }
    return out;
}

// Every card's events merged into one time-ordered list.
std::vector<TradeActivityEvent> runEvents(int perCard, double step) {
    std::vector<TradeActivityEvent> all;
    for (int c = 0; c < kCards; ++c) {
        auto events = cardEvents(c, perCard, 1'500'000'000, step);
        all.insert(all.end(), std::make_move_iterator(events.begin()),
                   std::make_move_iterator(events.end()));
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.time < b.time; });
    return all;
}

// The store writes nothing in a benchmark: its folder goes to a temporary home.
struct BenchHome {
    BenchHome() {
        const auto folder = std::filesystem::temp_directory_path() / "quillex-activity-bench";
        std::filesystem::create_directories(folder);
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
};

struct BenchStore {
    BenchHome home;
    quillex::platform::DefaultsStore defaults{std::filesystem::path{}};
    quillex::platform::FakeClock clock;
    SessionActivityStore store{{&clock, &defaults}};
    bool running = false;
    BenchStore() {
        store.setRunAllRunningPredicate([this] { return running; });
    }
    void publish(const std::vector<TradeActivityEvent>& events) {
        store.resetBacktest();  // without an event loop, main-thread work runs at once
        quillex::platform::cardReplayActive = true;
        for (const auto& e : events) store.appendEvent(e, ActivityMode::backtest);
        quillex::platform::cardReplayActive = false;
        store.flushBacktestIngestBuffer();
    }
};

}  // namespace

// A replay of 10⁴ events merged into 10⁵ published events.
static void BM_MergeBatchIntoPublished(benchmark::State& state) {
    BenchStore bench;
    const auto base = runEvents(625, 600);                           // 10⁵
    const auto incoming = cardEvents(7, 10'000, 1'500'000'000, 37);  // 10⁴ across its span
    for (auto _ : state) {
        state.PauseTiming();
        bench.publish(base);
        auto lane = bench.store.openIngestLane(0);
        for (const auto& e : incoming)
            bench.store.appendEvent(e, ActivityMode::backtest, lane.get());
        state.ResumeTiming();
        bench.store.flushIngestLane(*lane);
    }
    if (bench.store.backtestEvents()->size() != base.size() + incoming.size())
        state.SkipWithError("merge lost events");
}
BENCHMARK(BM_MergeBatchIntoPublished)->Unit(benchmark::kMillisecond);

// Run All: 160 card flushes of 3,000 events while it runs, then the final publication.
static void BM_RunAllFlushes(benchmark::State& state) {
    BenchStore bench;
    bench.running = true;
    std::vector<std::vector<TradeActivityEvent>> cards;
    for (int c = 0; c < kCards; ++c) cards.push_back(cardEvents(c, 3000, 1'500'000'000, 600));
    for (auto _ : state) {
        state.PauseTiming();
        bench.store.resetBacktest();
        std::vector<std::shared_ptr<SessionActivityStore::IngestLane>> lanes;
        for (int c = 0; c < kCards; ++c) {
            lanes.push_back(bench.store.openIngestLane(static_cast<std::size_t>(c)));
            for (const auto& e : cards[c])
                bench.store.appendEvent(e, ActivityMode::backtest, lanes.back().get());
        }
        state.ResumeTiming();
        for (auto& lane : lanes) bench.store.flushIngestLane(*lane);
        bench.store.flushPendingBacktestPublish();
    }
    if (bench.store.backtestEvents()->size() != 480'000u) state.SkipWithError("lost events");
}
BENCHMARK(BM_RunAllFlushes)->Unit(benchmark::kMillisecond);

namespace {
const std::vector<TradeActivityEvent>& millionEvents() {
    static const auto events = runEvents(6250, 600);  // 10⁶, time-ordered
    return events;
}
}  // namespace

static void BM_SummaryTimeOrdered(benchmark::State& state) {
    const auto& events = millionEvents();
    for (auto _ : state) benchmark::DoNotOptimize(SessionActivitySummary(events, 0));
}
BENCHMARK(BM_SummaryTimeOrdered)->Unit(benchmark::kMillisecond);

static void BM_SummaryShuffled(benchmark::State& state) {
    auto events = millionEvents();
    std::shuffle(events.begin(), events.end(), std::mt19937(7));
    for (auto _ : state) benchmark::DoNotOptimize(SessionActivitySummary(events, 0));
}
BENCHMARK(BM_SummaryShuffled)->Unit(benchmark::kMillisecond);

static void BM_PerTimeframeAndPerSide(benchmark::State& state) {
    const auto& events = millionEvents();
    for (auto _ : state) {
        benchmark::DoNotOptimize(SessionActivitySummary::perTimeframe(events));
        benchmark::DoNotOptimize(SessionActivitySummary::perSide(events));
    }
}
BENCHMARK(BM_PerTimeframeAndPerSide)->Unit(benchmark::kMillisecond);

// One recorded event during a replay (a fresh id per event, as the engine makes them), each
// thread into its own lane.
static void BM_AppendEventDuringReplay(benchmark::State& state) {
    static BenchStore* bench = nullptr;
    if (state.thread_index() == 0) bench = new BenchStore();
    TradeActivityEvent proto = cardEvents(state.thread_index(), 2, 1'500'000'000, 60)[1];
    std::shared_ptr<SessionActivityStore::IngestLane> lane;
    double t = proto.time;
    for (auto _ : state) {
        if (!lane)
            lane = bench->store.openIngestLane(static_cast<std::size_t>(state.thread_index()));
        TradeActivityEvent e = proto;
        e.id = quillex::platform::makeUuid();
        e.time = (t += 60);
        bench->store.appendEvent(std::move(e), ActivityMode::backtest, lane.get());
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        delete bench;
        bench = nullptr;
    }
}
BENCHMARK(BM_AppendEventDuringReplay)->Threads(1)->Threads(8)->Iterations(100'000)->UseRealTime();
