// Trade-outcome and hold-duration preparations over 10^6 time-ordered events of 160 cards x
// 17 patterns (about 40 % closes), targets 100 ms and 150 ms on one thread (hold durations
// also over a shuffled copy); and both panels shown while 30 growing snapshots arrive 200 ms
// apart: the worst main-thread stall (MainThreadStallProbe), target 50 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <random>
#include <vector>

#include "MainThreadStallProbe.h"
#include "OffscreenBenchmarkMain.h"
#include "charts/HoldDurationAnalysisView.h"
#include "charts/HoldDurations.h"
#include "charts/TradeOutcomeScatterView.h"
#include "charts/TradeOutcomes.h"

using namespace quillex;
using session::TradeActivityEvent;

namespace {

constexpr std::size_t kEvents = 1'000'000;

// Draws events at random over 160 x 17 = 2720 card and pattern keys, keeping a queue of open
// entries for each key so that a closing always refers to an earlier opening.
std::vector<TradeActivityEvent> makeFixture() {
    std::mt19937_64 random(2024);
    const char* timeframes[] = {"3m", "5m", "10m", "15m"};
    struct Card {
        std::string symbol;
        std::string granularity;
    };
    std::vector<Card> cards;
    for (int s = 0; s < 40; ++s) {
        for (const char* tf : timeframes) cards.push_back({"SYM" + std::to_string(s), tf});
    }
    const std::size_t keys = cards.size() * 17;
    // Entry times of the positions still open, oldest first, one list per key.
    std::vector<std::vector<double>> open(keys);
    std::vector<TradeActivityEvent> events;
    events.reserve(kEvents);
    double time = 1.4e9;
    while (events.size() < kEvents) {
        // Steps of 0 to 119 seconds: time never runs backwards, but neighbouring events may share
        // a time.
        time += static_cast<double>(random() % 120);
        const std::size_t key = random() % keys;
        // Key 40 means card 2 (40 / 17) and pattern value 11 (5 + 40 % 17).
        const Card& card = cards[key / 17];
        TradeActivityEvent e;
        e.id = platform::makeUuid();
        e.time = time;
        e.symbol = card.symbol;
        e.granularity = card.granularity;
        e.pattern = static_cast<signals::Pattern>(5 + static_cast<int>(key % 17));
        const unsigned roll = random() % 100;
        if (roll < 12) {
            // Rolls 0-11 are forgone, 12-59 close if the key has an open position, and everything
            // else opens one. Closing is likelier than opening, so the queues stay short and
            // erasing at the front stays cheap.
            e.kind = TradeActivityEvent::Kind::forgone;
        } else if (!open[key].empty() && roll < 60) {
            e.kind = TradeActivityEvent::Kind::closed;
            e.entryTime = open[key].front();
            open[key].erase(open[key].begin());
            e.isWin = random() % 3 != 0;
            e.profit = e.isWin ? 25.0 : -30.0;
        } else {
            e.kind = TradeActivityEvent::Kind::opened;
            open[key].push_back(time);
        }
        events.push_back(std::move(e));
    }
    return events;
}

// Built on the first call and then shared; the benchmarks call it before their loops, so its cost
// is not timed.
const std::vector<TradeActivityEvent>& fixture() {
    static const std::vector<TradeActivityEvent> events = makeFixture();
    return events;
}

void BM_PrepareTradeOutcomes(benchmark::State& state) {
    const auto& events = fixture();
    for (auto _ : state) {
        auto prepared = charts::prepareTradeOutcomes(events);
        benchmark::DoNotOptimize(prepared.plotted.data());
        state.counters["closes"] = static_cast<double>(prepared.totalCloses);
    }
}
BENCHMARK(BM_PrepareTradeOutcomes)->Unit(benchmark::kMillisecond);

// Argument 0 reads the shared fixture in time order, argument 1 a copy shuffled with a fixed seed.
// Copying and shuffling happen before the timed loop.
void BM_PrepareHoldDurations(benchmark::State& state) {
    std::vector<TradeActivityEvent> shuffled;
    const std::vector<TradeActivityEvent>* events = &fixture();
    if (state.range(0) == 1) {
        shuffled = fixture();
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(7));
        events = &shuffled;
    }
    for (auto _ : state) {
        auto prepared = charts::prepareHoldDurations(*events, false);
        benchmark::DoNotOptimize(prepared.buckets.data());
        state.counters["holds"] = static_cast<double>(prepared.sampleCount);
    }
}
BENCHMARK(BM_PrepareHoldDurations)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("shuffled")
    ->Unit(benchmark::kMillisecond);

void BM_PanelsMainThreadStall(benchmark::State& state) {
    const auto& events = fixture();
    constexpr int kSnapshots = 30;
    for (auto _ : state) {
        charts::TradeOutcomeScatterView scatter(nullptr, session::ActivityMode::backtest);
        charts::HoldDurationAnalysisView hold(nullptr, session::ActivityMode::backtest);
        scatter.resize(760, 560);
        hold.resize(760, 900);
        scatter.show();
        hold.show();
        bench::MainThreadStallProbe probe;
        probe.start();
        // The host publishes immutable lists: they are built, and the replaced ones freed,
        // off the main thread, so the probe sees only the panels' own work.
        using Snapshot = std::shared_ptr<const std::vector<TradeActivityEvent>>;
        auto build = [&events](int i) {
            // Multiplying before dividing makes the last snapshot complete: i = 1 gives 33,333
            // events, i = 30 all 1,000,000.
            const std::size_t count = events.size() * static_cast<std::size_t>(i) / kSnapshots;
            return std::make_shared<const std::vector<TradeActivityEvent>>(
                events.begin(), events.begin() + static_cast<std::ptrdiff_t>(count));
        };
        std::future<Snapshot> next = std::async(std::launch::async, build, 1);
        // The destructor of a future from std::async waits for its task. Dropping these futures
        // inside the loop would block the main thread while a list is freed; kept here, they are
        // waited for only after the probe has stopped.
        std::vector<std::future<void>> releases;
        Snapshot previous;
        QElapsedTimer cadence;
        cadence.start();
        for (int i = 1; i <= kSnapshots; ++i) {
            // Waiting for the builder must not block the main thread, or the probe would time
            // the harness: the loop keeps turning until the snapshot is ready.
            while (next.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            Snapshot snapshot = next.get();
            // The next list is started at once, so it can be built during this round's 200 ms. The
            // test keeps build() from running past the end of the events.
            if (i < kSnapshots) next = std::async(std::launch::async, build, i + 1);
            scatter.setInput(snapshot, session::ActivityMode::backtest);
            hold.setInput(snapshot, session::ActivityMode::backtest);
            // The list is freed on the releasing thread itself, not when its future goes.
            releases.push_back(std::async(std::launch::async,
                                          [old = std::move(previous)]() mutable { old.reset(); }));
            // Let go only in the next round, after both panels have been given the newer list.
            previous = std::move(snapshot);
            // Due times count from the common start, so a late round does not shift the later
            // ones: if round 3 ends at 650 ms instead of 600, round 4 still ends at 800.
            const qint64 due = 200LL * i;
            while (cadence.elapsed() < due) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
        }
        // The last snapshot is prepared and applied.
        while (!scatter.prepared() || scatter.prepared()->totalCloses == 0 || !hold.prepared() ||
               scatter.isLoading() || hold.isLoading()) {
            // The null test on prepared() comes first because the next condition dereferences it.
            // Zero closes counts as not ready yet.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // The probe runs on for 1.5 s, so work that follows the last result still counts towards
        // the worst stall.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Stopped before the panels are destroyed, so their teardown is not measured.
        probe.stop();
        // This counter is the result. The reported time is mostly the fixed pace, at least 30 x
        // 200 ms + 1.5 s = 7.5 s.
        state.counters["worst_stall_ms"] =
            std::chrono::duration<double, std::milli>(probe.worstLateness()).count();
    }
}
// One iteration is a whole run, and a further one would overwrite the counter.
BENCHMARK(BM_PanelsMainThreadStall)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return quillex::bench::runOffscreenBenchmarks(argc, argv);
}
