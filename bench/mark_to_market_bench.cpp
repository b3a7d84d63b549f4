// The run log's daily mark-to-market: 40 symbols with ten years of 5-minute windows in the
// candle cache (the file cache warm), 200,000 activity events of positions held for weeks.
// Loads on the user-initiated pool plus the calling thread, and on the calling thread alone.
// Target: ≤ 1 s on the 8-core machine.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "capital/BacktestMarkToMarket.h"
#include "marketdata/CandleCacheFileNames.h"
#include "marketdata/CandleWindowFile.h"
#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/SyntheticCandleHistory.h"
#include "platform/AtomicFile.h"
#include "platform/NewYorkTime.h"

namespace {

using namespace quillex;
using capital::BacktestPositionRegistry;
using session::TradeActivityEvent;
namespace fs = std::filesystem;

constexpr int kSymbols = 40;
// Serves both as the history's length, at 30 days a month, and as the window length in the cached
// files and the query, so the three stay in step.
constexpr std::int64_t kMonths = 120;
constexpr int kPositions = 100'000;  // one opening and one closing each

// Construction order matters: the candle files and sessionTimes are complete before the cache is
// opened and makeEvents draws from them.
struct Fixture {
    fs::path folder;
    std::unique_ptr<marketdata::HistoricalCandleCache> cache;
    BacktestPositionRegistry registry;
    std::vector<TradeActivityEvent> events;
    std::vector<std::vector<double>> sessionTimes;  // per symbol: its 5-minute candle times

    Fixture() {
        // The process id keeps benchmarks running at the same time out of each other's folder.
        folder = fs::temp_directory_path() / ("quillex-mtm-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
        const auto today = platform::NewYorkTime::date(nowSeconds);
        const auto todayNumber = platform::daysFromCivil(today.year, today.month, today.day);
        // The + 1 counts today as one of the days: 120 * 30 gives 3,600 calendar days, from 3,599
        // days ago through today.
        const auto first = platform::civilFromDays(todayNumber - kMonths * 30 + 1);
        sessionTimes.resize(kSymbols);
        std::vector<std::thread> writers;
        // Writer w takes every eighth symbol, e.g. w = 3 takes 3, 11, 19, 27 and 35. Each
        // sessionTimes[s] therefore has one writer and needs no lock, and the outer vector is
        // sized beforehand so that it never moves under the threads.
        for (unsigned w = 0; w < 8; ++w)
            writers.emplace_back([&, w] {
                for (int s = static_cast<int>(w); s < kSymbols; s += 8) {
                    const std::string symbol = "SYM" + std::to_string(s);
                    const marketdata::SyntheticHistorySpec spec{
                        symbol, 40.0 + 5 * s, 0.2 + 0.005 * s, 0.08, 5e6, 0x9000u + s};
                    const auto bars = marketdata::aggregateSessionBars(
                        marketdata::generateSyntheticMinuteBars(spec, first, today), 5);
                    std::string json;
                    marketdata::encodeCachedWindow(json, symbol, "5m", kMonths,
                                                   static_cast<double>(nowSeconds), bars);
                    platform::writeFileAtomically(
                        folder / marketdata::cacheFileName(symbol, "5m", kMonths), json);
                    // Taken from the very bars written to the file, so each event time matches a
                    // cached candle.
                    for (const auto& bar : bars) sessionTimes[s].push_back(bar.timestamp);
                }
            });
        for (auto& t : writers) t.join();
        cache = std::make_unique<marketdata::HistoricalCandleCache>(folder);
        makeEvents();
    }

    // Openings at candle times spread over the whole window, closed 1 to 6 weeks later; the
    // list is in time order, as the activity store keeps it.
    void makeEvents() {
        // The fixed seed repeats the same sequence of draws, though the event times still move
        // with today's date.
        std::mt19937_64 random(42);
        events.reserve(2 * kPositions);
        for (int i = 0; i < kPositions; ++i) {
            const int s = static_cast<int>(random() % kSymbols);
            const auto& times = sessionTimes[s];
            // Needs more than 2,000 candles per symbol, as the subtraction is unsigned.
            const std::size_t at = random() % (times.size() - 2000);
            // Gives 390 to 2,339 bars, that is 5 to just under 30 sessions.
            const std::size_t hold = 390 + random() % (6 * 390 - 390);  // 78 bars a day
            const bool isLong = random() % 3 != 0;
            const std::string symbol = "SYM" + std::to_string(s);
            TradeActivityEvent opening;
            opening.time = times[at];
            opening.symbol = symbol;
            opening.granularity = "5m";
            opening.pattern = signals::Pattern::nine;
            opening.kind = TradeActivityEvent::Kind::opened;
            opening.side = isLong ? "long" : "short";
            TradeActivityEvent closing = opening;
            closing.kind = TradeActivityEvent::Kind::closed;
            // The clamp is needed because the longest hold exceeds the 2,000 candles kept free:
            // the latest opening, at size - 2001, plus 2,339 would pass the end.
            closing.time = times[std::min(times.size() - 1, at + hold)];
            closing.entryTime = opening.time;
            // Runs from -100.0 to 100.0 in steps of 0.1.
            closing.profit = static_cast<double>(random() % 2001) / 10 - 100;
            events.push_back(std::move(opening));
            events.push_back(std::move(closing));
            // Built from the local symbol and times[at], since opening has already been moved
            // from.
            registry.put(capital::positionRegistryKey(symbol, "5m", signals::Pattern::nine, isLong,
                                                      times[at]),
                         {50, 1000, 1000});
        }
        // A stable sort keeps events with equal times in the order they were pushed.
        std::stable_sort(events.begin(), events.end(),
                         [](const auto& a, const auto& b) { return a.time < b.time; });
    }

    // The cache is released before its folder goes, and the error code keeps a failed removal from
    // throwing out of the destructor.
    ~Fixture() {
        cache.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

// Built on the first call and shared by both variants, so the costly set-up happens once and
// outside the timed loop.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_DailyEquityCurve(benchmark::State& state) {
    auto& f = fixture();
    const capital::BacktestMarkToMarket::Sources sources{capital::cachedCandleSource(*f.cache),
                                                         &f.registry, state.range(0) == 1};
    // Warm the file cache once.
    benchmark::DoNotOptimize(
        capital::BacktestMarkToMarket::dailyEquityCurve(f.events, kMonths, sources));
    for (auto _ : state) {
        auto result = capital::BacktestMarkToMarket::dailyEquityCurve(f.events, kMonths, sources);
        // Requiring all 100,000 positions to be priced keeps a run that skipped work from passing
        // as a fast one.
        if (!result || result->pricedPositions != kPositions) state.SkipWithError("not priced");
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(state.range(0) == 1 ? "parallel loads" : "single thread");
}
// Real time is measured because the parallel variant does part of its work on pool threads, which
// the calling thread's CPU time would leave out.
BENCHMARK(BM_DailyEquityCurve)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
