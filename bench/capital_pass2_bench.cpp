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

#include "capital/BacktestActivityEvents.h"
#include "capital/CapitalCapPass2.h"

using namespace quillex::capital;

namespace {

constexpr int kSymbols = 40;
constexpr int kCards = 160;
constexpr int kTradesPerCard = 3125;  // 5·10^5 trades, 10^6 events
constexpr double kStart = 1'699'999'800;
constexpr int kThreads = 8;
constexpr const char* kFrames[] = {"5m", "15m", "30m", "1h"};
constexpr std::int64_t kPatterns[] = {7, 12, 101, 102};

// One card's pass-1 writes, in replay order.
struct CardFeed {
    std::string cardId;
    struct Trade {
        TimedEvent open;
        BacktestCapitalTradeRecord record;
        TimedEvent close;
        double net;
    };
    std::vector<Trade> trades;
    BacktestSummary summary;
};

std::vector<CardFeed> makeFeeds() {
    std::vector<CardFeed> feeds(kCards);
    std::mt19937 rng(7);
    for (int c = 0; c < kCards; ++c) {
        const std::string symbol = "S" + std::to_string(1000 + c % kSymbols);
        const std::string frame = kFrames[c / kSymbols];
        CardFeed& f = feeds[c];
        f.cardId = symbol + "_" + frame;
        f.summary.symbol = symbol;
        f.summary.granularity = frame;
        f.summary.candleCount = 50'000;
        for (int k = 0; k < kTradesPerCard; ++k) {
            const double open = kStart + 300.0 * k;
            const std::int64_t pattern = kPatterns[k % 4];
            const std::string id = "sim_" + f.cardId + "_" + std::to_string(pattern) + "_" +
                                   std::to_string(static_cast<long long>(open));
            const double notional = 500.0 + 250.0 * (rng() % 8);
            const double close = open + 300.0 * (1 + rng() % 12);
            TimedEvent e{TimedEvent::Kind::open,   id,   f.cardId, symbol, frame, pattern,
                         k % 3 ? "long" : "short", open, notional};
            BacktestCapitalTradeRecord r;
            r.bracketId = id;
            r.cardId = f.cardId;
            r.symbol = symbol;
            r.granularity = frame;
            r.pattern = pattern;
            r.side = e.side;
            r.openTime = open;
            r.notional = notional;
            f.trades.push_back({e, r, TimedEvent::closing(id, f.cardId, close, notional),
                                static_cast<double>(rng() % 400) - 199.5});
        }
    }
    return feeds;
}

std::vector<std::string> jobOrder(const std::vector<CardFeed>& feeds) {
    std::vector<std::string> out;
    for (const auto& f : feeds) out.push_back(f.cardId);
    return out;
}

// One card as its replay writes it: each opening to both stores, each closing to the
// collector and the archive's record, closings interleaved with later openings.
void replay(const CardFeed& f, BacktestCapitalEventCollector& collector,
            BacktestCapitalPass1Archive& archive) {
    const auto events = collector.segment(f.cardId);
    const auto records = archive.segment(f.cardId);
    std::size_t closed = 0;
    for (const auto& t : f.trades) {
        while (closed < f.trades.size() && f.trades[closed].close.time <= t.open.time) {
            const auto& c = f.trades[closed++];
            events->append(c.close);
            records->recordClose(c.close.id, c.close.time, c.net, c.net >= 0);
        }
        events->append(t.open);
        records->append(t.record);
    }
    for (; closed < f.trades.size(); ++closed) {
        const auto& c = f.trades[closed];
        events->append(c.close);
        records->recordClose(c.close.id, c.close.time, c.net, c.net >= 0);
    }
    archive.setPass1Summary(f.cardId, f.summary);
}

void captureOnThreads(const std::vector<CardFeed>& feeds, BacktestCapitalEventCollector& collector,
                      BacktestCapitalPass1Archive& archive) {
    collector.clear(jobOrder(feeds));
    archive.clear(jobOrder(feeds));
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kThreads; ++w)
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < feeds.size(); i = next++)
                replay(feeds[i], collector, archive);
        });
    for (auto& t : threads) t.join();
}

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

const std::vector<CardFeed>& feeds() {
    static const std::vector<CardFeed> f = makeFeeds();
    return f;
}

struct Stores {
    BacktestCapitalEventCollector collector;
    BacktestCapitalPass1Archive archive;
};
Stores& filledStores() {
    static Stores* s = [] {
        auto* stores = new Stores;
        captureOnThreads(feeds(), stores->collector, stores->archive);
        return stores;
    }();
    return *s;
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
