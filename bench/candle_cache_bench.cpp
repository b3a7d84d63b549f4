// Candle cache throughput on a ten-year window of 3-minute bars (about 330,000 candles,
// 40 MB of JSON): decode, load from disk (the process's first load apart), encode, save, and
// the list operations of a gap fill.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "marketdata/CandleBuffers.h"
#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/SyntheticCandleHistory.h"
#include "platform/AtomicFile.h"
#include "platform/NewYorkTime.h"

namespace {

using namespace quillex;
using marketdata::Candlestick;
namespace fs = std::filesystem;

struct Fixture {
    fs::path folder;
    std::vector<Candlestick> candles;
    std::string json;

    Fixture() {
        folder = fs::temp_directory_path() / ("quillex-candle-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
        const auto today = platform::NewYorkTime::date(nowSeconds);
        const auto todayNumber = platform::daysFromCivil(today.year, today.month, today.day);
        const auto first = platform::civilFromDays(todayNumber - 120 * 30 + 1);
        const marketdata::SyntheticHistorySpec spec{"AAPL", 105.0, 0.27, 0.16, 6e7, 0x51a1};
        candles = marketdata::aggregateSessionBars(
            marketdata::generateSyntheticMinuteBars(spec, first, today), 3);
        marketdata::encodeCachedWindow(json, "AAPL", "3m", 120, static_cast<double>(nowSeconds),
                                       candles);
        platform::writeFileAtomically(folder / "AAPL_3m_120M.json", json);
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The process's first load comes first: fresh buffers, no pages faulted in yet.
void BM_LoadCachedCandles(benchmark::State& state);
BENCHMARK(BM_LoadCachedCandles)
    ->Name("BM_LoadCachedCandles/first")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DecodeWindow(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto window = marketdata::decodeCachedWindow(f.json);
        benchmark::DoNotOptimize(window);
    }
    state.counters["candles"] = static_cast<double>(f.candles.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.json.size()));
}
BENCHMARK(BM_DecodeWindow)->Unit(benchmark::kMillisecond);

// A card's history load: read the file, decode, trim to the window.
void BM_LoadCachedCandles(benchmark::State& state) {
    auto& f = fixture();
    marketdata::HistoricalCandleCache cache(f.folder);
    marketdata::CandleBufferKeeping keeping;  // as during a Run All
    for (auto _ : state) {
        auto loaded = cache.loadCachedCandles("AAPL", "3m", 120);
        if (!loaded || loaded->size() < f.candles.size() - 200)
            state.SkipWithError("window not served");
        benchmark::DoNotOptimize(loaded);
        // Dropped as a finished replay drops its list.
        if (loaded) marketdata::recycleCandleBuffer(std::move(*loaded));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.json.size()));
}
BENCHMARK(BM_LoadCachedCandles)->Unit(benchmark::kMillisecond);

void BM_EncodeWindow(benchmark::State& state) {
    auto& f = fixture();
    std::string out;
    for (auto _ : state) {
        marketdata::encodeCachedWindow(out, "AAPL", "3m", 120, 1.7e9, f.candles);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.json.size()));
}
BENCHMARK(BM_EncodeWindow)->Unit(benchmark::kMillisecond);

// A save as the provider makes it: trim, checks, encode and the atomic write (with its flush
// to disk) on the cache queue.
void BM_SaveCachedCandles(benchmark::State& state) {
    auto& f = fixture();
    const fs::path folder = f.folder / "save";
    marketdata::HistoricalCandleCache cache(folder);
    for (auto _ : state) {
        cache.saveCachedCandles("MSFT", "3m", 120, f.candles);
        cache.waitForQueuedWork();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.json.size()));
}
BENCHMARK(BM_SaveCachedCandles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor under every save: the atomic write of the same bytes (temporary file, flush to
// disk, rename), without any candle work.
void BM_AtomicWriteOfAWindow(benchmark::State& state) {
    auto& f = fixture();
    const fs::path file = f.folder / "raw.json";
    for (auto _ : state) platform::writeFileAtomically(file, f.json);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.json.size()));
}
BENCHMARK(BM_AtomicWriteOfAWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// A gap fill: a day of new bars merged onto the cached window, then trimmed.
void BM_MergeAndTrimGapFill(benchmark::State& state) {
    auto& f = fixture();
    std::vector<Candlestick> fresh(f.candles.end() - 130, f.candles.end());
    for (auto& c : fresh) c.close += 0.01;
    for (auto _ : state) {
        auto merged =
            marketdata::trimCandlesToMonths(marketdata::mergeCandlesByTime(f.candles, fresh), 120);
        benchmark::DoNotOptimize(merged.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.candles.size()));
}
BENCHMARK(BM_MergeAndTrimGapFill)->Unit(benchmark::kMillisecond);

void BM_CacheCoverageScan(benchmark::State& state) {
    auto& f = fixture();
    const fs::path file = f.folder / "AAPL_3m_120M.json";
    for (auto _ : state) {
        auto first = marketdata::firstCachedTimestampMs(file);
        auto last = marketdata::lastCachedTimestampMs(file);
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(last);
    }
}
BENCHMARK(BM_CacheCoverageScan)->Unit(benchmark::kMicrosecond);

}  // namespace
