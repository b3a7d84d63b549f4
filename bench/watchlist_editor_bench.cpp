// The watchlist editor: opening with 226 rows to the first rendered frame, the badge job over
// 226 × 8 pairs against a 2,000-file cache folder (cold and warm), the main thread's longest
// stall while badges compute and arrive, and applying a preset of 226 over 40 rows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MainThreadStallProbe.h"
#include "editors/WatchlistEditorServices.h"
#include "editors/WatchlistEditorView.h"
#include "editors/WatchlistPresets.h"
#include "editors/WatchlistRows.h"
#include "marketdata/HistoricalCandleCache.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "session/SymbolListStore.h"
#include "settings/DefaultsWriter.h"
#include "settings/TradingSettingsConstants.h"

using namespace quillex;
namespace fs = std::filesystem;

namespace {

// 226 × 8 windows of the "All cached" list plus 192 of other symbols: 2,000 files.
const fs::path& cacheFolder() {
    // Built by the first call and then shared by every benchmark. The files are only read
    // afterwards, so each pass meets the same folder.
    static const fs::path folder = [] {
        fs::path dir = fs::temp_directory_path() / "quillex-watchlist-bench";
        // A run that ended early may have left its folder behind, and old files would upset the
        // count of 2,000.
        fs::remove_all(dir);
        fs::create_directories(dir);
        int files = 0;
        // Two candles, one at each end of the period, give a file a time span while keeping it
        // tiny. The counter here is what ends the filler loop below.
        auto write = [&](const std::string& symbol, const std::string& tf) {
            std::ofstream out(dir / (symbol + "_" + tf + "_120M.json"));
            out << R"({"symbol":")" << symbol << R"(","candles":[{"timestampMs":1547553600000)"
                << R"(,"open":1,"high":1,"low":1,"close":1,"volume":1},{"timestampMs":)"
                << "1773576000000"
                << R"(,"open":1,"high":1,"low":1,"close":1,"volume":1}]})";
            ++files;
        };
        for (const auto& symbol : editors::allCachedWatchlist())
            for (const auto& tf : settings::supportedGranularities()) write(symbol, tf);
        // Goes on from the 1,808 files already written. The names run ZAA to ZAZ for i = 0 to 25,
        // then ZBA, and end at ZHJ for i = 191. Two letters would last for 676 names.
        for (int i = 0; files < 2000; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "Z%c%c", 'A' + i / 26, 'A' + i % 26);
            write(name, "5m");
        }
        return dir;
    }();
    return folder;
}

// Hands each write straight to the store it refers to, so a value can be read back at once. The
// store must outlive it.
class MemoryWriter final : public settings::DefaultsWriter {
public:
    explicit MemoryWriter(platform::DefaultsStore& store) : store_(store) {}
    void set(const std::string& key, platform::DefaultsValue value) override {
        store_.set(key, std::move(value));
    }
    void setValues(const std::map<std::string, platform::DefaultsValue>& values) override {
        store_.setValues(values);
    }

private:
    platform::DefaultsStore& store_;
};

// Answers the editor with fixed values, except for the entry count and the coverage lookup, which
// go to the real cache. That leaves the cache as the only costly service being measured.
class BenchServices final : public editors::WatchlistEditorServices {
public:
    explicit BenchServices(marketdata::HistoricalCandleCache& cache) : cache_(cache) {}
    void refreshSplits(const std::vector<std::string>&) override {}
    std::vector<marketdata::StockSplit> reverseSplitsInWindow(const std::string&,
                                                              int) const override {
        return {};
    }
    std::optional<std::string> lastSplitError() const override { return std::nullopt; }
    qint64 cacheEntryCount() const override { return cache_.entryCount(); }
    editors::WatchlistCoverageLookup coverageLookup() const override {
        // The lookup captures the cache pointer and not this object, so a copy of it depends only
        // on the cache staying alive.
        auto* cache = &cache_;
        return [cache](const std::vector<std::string>& s, const std::vector<std::string>& g) {
            return cache->cacheCoverages(s, g);
        };
    }
    std::optional<std::string> tickerName(const std::string& symbol) const override {
        // Gives a name to three-letter symbols and none to those of one, two, four or five, so AMD
        // becomes "AMD Holdings Corporation" and AAPL has no name. The list thus has rows of both
        // kinds.
        if (symbol.size() % 3 == 0) return symbol + " Holdings Corporation";
        return std::nullopt;
    }
    // The empty braces make an empty optional, meaning no stored list, and not a list without
    // symbols.
    std::optional<std::vector<std::string>> storedWatchlist() const override { return {}; }
    void writeWatchlist(const std::vector<std::string>&) override {}

private:
    marketdata::HistoricalCandleCache& cache_;
};

// Members are built in the order they are declared, and that order matters: the writer refers to
// defaults and the services to the cache. A view must be declared after its fixture so that it is
// destroyed first.
struct Fixture {
    explicit Fixture(const std::vector<std::string>& list) {
        // The list has to be in defaults before the store is created on the next line, since the
        // store is given no list of its own.
        defaults.set(session::SymbolListStore::kDefaultsKey, platform::DefaultsValue(list));
        store = std::make_unique<session::SymbolListStore>(
            session::SymbolListStore::Environment{&writer, &defaults});
    }
    platform::DefaultsStore defaults{{}};
    MemoryWriter writer{defaults};
    std::unique_ptr<session::SymbolListStore> store;
    marketdata::HistoricalCandleCache cache{cacheFolder()};
    BenchServices services{cache};
};

// Until the newest badge job's result is shown (a stats refresh landing meanwhile starts a
// newer job, which is then the one waited for).
void settle(editors::WatchlistEditorView& view, marketdata::HistoricalCandleCache& cache) {
    // Waits for the cache first, then runs the event loop until the applied generation equals the
    // view's current one. If job 2 starts while job 1 is pending, the arrival of 1 does not end
    // the loop.
    cache.waitForQueuedWork();
    std::uint64_t applied = 0;
    // Must be connected before the result is delivered, or the loop would miss the signal and keep
    // waiting. Callers therefore do not run the event loop between starting a job and calling
    // settle.
    auto c = QObject::connect(&view, &editors::WatchlistEditorView::badgesApplied,
                              [&](std::uint64_t g) { applied = g; });
    while (applied != view.badgeGeneration())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The lambda writes to a local variable, so it must not stay connected after this function
    // returns.
    QObject::disconnect(c);
}

void BM_OpenAllCachedToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        Fixture f(editors::allCachedWatchlist());
        QElapsedTimer timer;
        timer.start();
        editors::WatchlistEditorView view(*f.store, false, {&f.services, true});
        view.show();
        // Renders the widget into a pixmap right away, layout included, so the timing needs no
        // turn of the event loop.
        const QPixmap frame = view.grab();
        // Manual time is given in seconds: 25,000,000 ns become 0.025, reported as 25 ms. Building
        // the fixture before and settling after are left out.
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(frame.cacheKey());
        // Lets the badge job finish before the view and the cache are destroyed, and keeps its
        // work from running into the next pass.
        settle(view, f.cache);
        f.cache.waitForQueuedWork();
    }
}
BENCHMARK(BM_OpenAllCachedToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BadgeJob(benchmark::State& state) {
    const bool warm = state.range(0) == 1;
    const auto& symbols = editors::allCachedWatchlist();
    auto cache = std::make_unique<marketdata::HistoricalCandleCache>(cacheFolder());
    // Work queued by the constructor would otherwise overlap with the timed lookups.
    cache->waitForQueuedWork();
    QCoreApplication::processEvents();
    // Captures the owning pointer by reference, so the same lookup follows when a cold pass
    // replaces the cache.
    auto lookup = [&](const std::vector<std::string>& s, const std::vector<std::string>& g) {
        return cache->cacheCoverages(s, g);
    };
    // One untimed run lets the cache remember the coverages that the timed passes then ask for.
    if (warm) editors::computeWatchlistBadges(symbols, lookup);
    std::size_t badges = 0;
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            // A new cache object on the same files has nothing remembered. Cold refers to this
            // object only, as the operating system may still hold the files in memory.
            cache = std::make_unique<marketdata::HistoricalCandleCache>(cacheFolder());
            cache->waitForQueuedWork();
            state.ResumeTiming();
        }
        const auto table = editors::computeWatchlistBadges(symbols, lookup);
        // Starts again on each pass, so the counter shows the badges of one job and not the sum of
        // all passes.
        badges = 0;
        for (const auto& [symbol, list] : table) badges += list.size();
    }
    state.counters["badges"] = static_cast<double>(badges);
}
BENCHMARK(BM_BadgeJob)->Arg(0)->Arg(1)->ArgName("warm")->Unit(benchmark::kMillisecond);

void BM_BadgeMainThreadStall(benchmark::State& state) {
    for (auto _ : state) {
        Fixture f(editors::allCachedWatchlist());
        editors::WatchlistEditorView view(*f.store, false, {&f.services, true});
        bench::MainThreadStallProbe probe;
        probe.start();
        view.show();  // a cold job: a fresh cache remembers no coverage
        settle(view, f.cache);
        QElapsedTimer paint;
        // Keeps events running for another 100 ms, so that painting the badges that have just
        // arrived still falls under the probe.
        paint.start();
        while (paint.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        probe.stop();
        state.counters["worst_stall_ms"] =
            std::chrono::duration<double, std::milli>(probe.worstLateness()).count();
    }
}
// The reported time includes the 100 ms of waiting, so the figure to read is the counter.
BENCHMARK(BM_BadgeMainThreadStall)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ApplyPresetFortyToAllCached(benchmark::State& state) {
    const auto presets = editors::watchlistPresets(true);
    // Finds the preset by the address of its list, not by its contents. The preset must be
    // present, as nothing else ends the search.
    std::size_t allCached = 0;
    while (presets[allCached].symbols != &editors::allCachedWatchlist()) ++allCached;
    for (auto _ : state) {
        Fixture f(session::SymbolListStore::defaultWatchlist());
        editors::WatchlistEditorView view(*f.store, false, {&f.services, true});
        view.show();
        // The job for the 40 starting rows has to be over before the timer starts, or its work
        // would be counted with the preset.
        settle(view, f.cache);
        QElapsedTimer timer;
        timer.start();
        view.applyPreset(allCached);
        const QPixmap frame = view.grab();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(frame.cacheKey());
        settle(view, f.cache);
        f.cache.waitForQueuedWork();
    }
}
BENCHMARK(BM_ApplyPresetFortyToAllCached)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt picks its platform plugin when the application object is built, so the variable has to be
    // set before this.
    QApplication app(argc, argv);
    platform::markMainThread();
    // Writes the 2,000 files now, so that the first benchmark does not pay for them.
    cacheFolder();
    // Takes the benchmark flags out of argv, as QApplication did with Qt's own, so whatever
    // remains is unknown and ends the run.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(cacheFolder());
    return 0;
}
