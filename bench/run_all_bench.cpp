// A default Run All end to end: every symbol × 3m, 5m, 10m, 15m, factory settings (the cap is
// on, so two passes), warm candle cache files read by the product's provider (no keys, so
// nothing is downloaded), no split check. The history is generated once, outside the timing,
// and written with the cache's encoder into a temporary cache folder. Reports the wall time
// of a run with W jobs in flight, the replay (start to pass 2, loading included) and pass 2
// separately, the loading alone (loadWarmCache), the peak memory of the run, and the longest
// main-thread stall three ways: how late a 5 ms timer fired (main_stall_ms), the same less
// the time the thread waited for a CPU (main_own_stall_ms) and the most main-thread CPU time
// between two ticks (main_busy_ms); the last two are what a loaded machine does not inflate.
// The stores keep real time and the run log is written, as in the app. runAllSoak runs 40 of
// them in one process and reports each run's peak memory and the memory between runs.
// The first run of the process comes first (the cold one: fresh pool threads, buffers and
// allocator), then the same run again, the loading alone, and last the one-thread run. Each
// run splits into pass 1 (loads and replays, overlapped), pass 2 and the log, with the
// process's CPU time over pass 1.
// Target: a run ≤ 3 s with W = 8 on 8 cores for 40 symbols × 120 months, and no main-thread
// stall over 100 ms; QUILLEX_RUNALL_BENCH_SYMBOLS and QUILLEX_RUNALL_BENCH_MONTHS choose a
// smaller run. QUILLEX_RUNALL_BENCH_LOG_COPY names a folder that receives a copy of the run
// logs (to compare the results of two builds byte for byte).
// The steady walk the cases above replay trades little (about 1,000 trades in pass 1). The
// market-like case (runAll/marketLike) replays the default watchlist over windows made as the
// bars-service stand-in makes them, with the confirmation levels widened and the volume filter
// off, so pass 1 records about 30,000 trades: it fails when the main thread is busy 50 ms or
// more at a stretch. QUILLEX_RUNALL_BENCH_FILLED
// names a candle-cache folder filled elsewhere (by the stand-in's --fill-cache, or a profile's
// CandleCache after a download): runAll/filled then replays the default watchlist from it on
// the real clock, so the peak and the stall compare with the application's on the same windows;
// runAll/filledTwice runs it twice in one session and gives the second run's peak. With
// QUILLEX_RUNALL_BENCH_BUSY_TRADER=1 as well, it takes the market-like case's settings, as a
// profile with those settings would.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EngineBenchStores.h"
#include "MainThreadStallProbe.h"
#include "capital/BacktestCompoundingState.h"
#include "engine/CardEngineRegistry.h"
#include "engine/SingleCardBacktestQueue.h"
#include "marketdata/AlpacaCandleProvider.h"
#include "marketdata/CandleBuffers.h"
#include "marketdata/CandleCacheFileNames.h"
#include "marketdata/CandleWindowFile.h"
#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/SyntheticCandleHistory.h"
#include "platform/AtomicFile.h"
#include "platform/DefaultsStore.h"
#include "platform/FreedMemory.h"
#include "platform/MainThread.h"
#include "platform/SystemClock.h"
#include "runall/BacktestPhoneMessages.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "runall/BacktestRunLogWriter.h"
#include "runall/EngineRunAllServices.h"
#include "runall/RunAllRunLogWriterSink.h"
#include "session/CapitalTimelineStore.h"
#include "session/DeployedCapitalStore.h"
#include "session/SymbolListStore.h"
#include "session/TestModeStore.h"
#include "settings/DefaultsWriter.h"
#include "settings/TradingSettingsStore.h"
#include "support/fakes/FakeClock.h"

namespace {

namespace platform = quillex::platform;
namespace marketdata = quillex::marketdata;
namespace session = quillex::session;
namespace runall = quillex::runall;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int envOr(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

int months() {
    return envOr("QUILLEX_RUNALL_BENCH_MONTHS", 120);
}

// The history ends on 2024-12-31; the cache and the provider read the time from the shared
// clock, which stands half a day later, so every window is a fresh cache hit.
platform::FakeClock& historyClock() {
    static platform::FakeClock clock{platform::WallTime(std::chrono::seconds(1'735'732'800))};
    return clock;
}

// What a run replays: the steady walk of generated symbols, windows that trade like the
// stand-in's, or a cache folder filled elsewhere.
enum class History { steadyWalk, marketLike, filled };

std::vector<std::string> firstSymbols(std::vector<std::string> all) {
    const int count = envOr("QUILLEX_RUNALL_BENCH_SYMBOLS", static_cast<int>(all.size()));
    all.resize(std::min(all.size(), static_cast<std::size_t>(std::max(count, 1))));
    return all;
}

const std::vector<std::string>& symbols(History history) {
    static const auto generated = [] {
        std::vector<std::string> out;
        for (int i = 0; i < envOr("QUILLEX_RUNALL_BENCH_SYMBOLS", 40); ++i)
            out.push_back("S" + std::to_string(100 + i));
        return out;
    }();
    static const auto watchlist = firstSymbols(session::SymbolListStore::defaultWatchlist());
    return history == History::steadyWalk ? generated : watchlist;
}

// The minute bars of one symbol. The market-like sample is specified as the bars-service
// stand-in specifies it: a reference price and a seed from the symbol's text.
std::vector<marketdata::Candlestick> minuteBars(History history, std::size_t index,
                                                const std::string& symbol,
                                                platform::CivilDate first) {
    if (history == History::steadyWalk) {
        marketdata::SyntheticHistorySpec spec;
        spec.symbol = symbol;
        spec.seed = index + 1;
        return marketdata::generateSyntheticMinuteBars(spec, first, {2024, 12, 31});
    }
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (const char c : symbol) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    marketdata::SampleHistorySpec spec;
    spec.symbol = symbol;
    spec.referencePrice = 20.0 + static_cast<double>(hash % 38000) / 100.0;
    spec.seed = hash | 1;
    return marketdata::generateSampleMinuteBars(spec, first, {2024, 12, 31});
}

// The warm cache: one window file per symbol and timeframe, written once with the cache's
// encoder into a temporary folder that is removed at exit. QUILLEX_RUNALL_BENCH_CACHE names a
// folder kept between runs instead (the market-like windows in "<folder>-market-like"): written
// when its marker is missing, else read as it is. A filled folder is only read.
class WarmCacheFolder {
public:
    explicit WarmCacheFolder(History history)
        : keep_(history == History::filled || std::getenv("QUILLEX_RUNALL_BENCH_CACHE") != nullptr),
          folder_(folderFor(history)) {
        if (history == History::filled) return;
        const fs::path marker = folder_.parent_path() / (folder_.filename().string() + ".done");
        if (keep_ && fs::exists(marker)) return;
        fs::create_directories(folder_);
        const int firstYear = 2024 - (months() + 11) / 12 + 1;
        const double savedAt =
            std::chrono::duration<double>(historyClock().now().time_since_epoch()).count();
        const std::vector<std::string>& names = symbols(history);
        std::atomic<std::size_t> next{0};
        auto writeSymbols = [&] {
            std::string json;
            for (std::size_t i = next++; i < names.size(); i = next++) {
                const auto minutes = minuteBars(history, i, names[i], {firstYear, 1, 2});
                for (const int m : {3, 5, 10, 15}) {
                    const std::string granularity = std::to_string(m) + "m";
                    json.clear();
                    marketdata::encodeCachedWindow(json, names[i], granularity, months(), savedAt,
                                                   marketdata::aggregateSessionBars(minutes, m));
                    platform::writeFileAtomically(
                        folder_ / marketdata::cacheFileName(names[i], granularity, months()), json);
                }
            }
        };
        std::vector<std::thread> writers;
        for (int i = 0; i < 4; ++i) writers.emplace_back(writeSymbols);
        for (auto& writer : writers) writer.join();
        if (keep_) platform::writeFileAtomically(marker, "");
    }
    ~WarmCacheFolder() {
        std::error_code ec;
        if (!keep_) fs::remove_all(folder_, ec);
    }
    const fs::path& path() const { return folder_; }

private:
    static fs::path folderFor(History history) {
        if (history == History::filled) return fs::path(std::getenv("QUILLEX_RUNALL_BENCH_FILLED"));
        const std::string suffix = history == History::marketLike ? "-market-like" : "";
        if (const char* kept = std::getenv("QUILLEX_RUNALL_BENCH_CACHE"))
            return fs::path(std::string(kept) + suffix);
        return fs::temp_directory_path() /
               ("quillex-runall-bench-" + std::to_string(::getpid()) + suffix);
    }

    bool keep_;
    fs::path folder_;
};

// Each folder is made on its first use only: a filled-folder run writes no generated windows
// first, which would leave its process warmed by work the application never does.
const WarmCacheFolder& warmCache(History history) {
    switch (history) {
        case History::steadyWalk: {
            static const WarmCacheFolder steady(History::steadyWalk);
            return steady;
        }
        case History::marketLike: {
            static const WarmCacheFolder marketLike(History::marketLike);
            return marketLike;
        }
        case History::filled:
            break;
    }
    static const WarmCacheFolder filled(History::filled);
    return filled;
}

// The shared clock of a run: the generated windows' or, for a filled folder, the real one.
platform::Clock* runClock(History history) {
    static platform::SystemClock realTime;
    if (history == History::filled) return &realTime;
    return &historyClock();
}

// The process's peak resident memory (VmHWM) in MB, and its reset to the current size, so
// the set-up's peak does not count as the run's.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void resetPeakRss() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}
double peakRssMB() {
    double kb = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1) break;
        std::fclose(f);
    }
    if (kb == 0) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        kb = static_cast<double>(usage.ru_maxrss);
    }
    return kb / 1024;
}

double residentMB() {
    double kb = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmRSS: %lf kB", &kb) == 1) break;
        std::fclose(f);
    }
    return kb / 1024;
}

class SilentPhone final : public runall::PhoneMessageSink {
public:
    void send(const std::string&, bool) override {}
    quillex::alerts::AppFlavor currentFlavor() const override {
        return quillex::alerts::AppFlavor::quillex;
    }
};

// The benchmark's settings are never saved.
class NoWrites final : public quillex::settings::DefaultsWriter {
public:
    void set(const std::string&, platform::DefaultsValue) override {}
    void setValues(const std::map<std::string, platform::DefaultsValue>&) override {}
};

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "run_all_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    platform::markMainThread();
    // As the program sets it up.
    platform::keepLargeBlocksOutOfTheArenas();
    return app;
}

// Everything a default Run All drives, wired as in the app; one per benchmark run.
struct RunAllRig {
    explicit RunAllRig(int parallelJobs, History from = History::steadyWalk) : history(from) {
        application();
        platform::Clock::setShared(runClock(history));
        auto values = quillex::settings::factoryPreset();
        values.enabledGranularities = {"3m", "5m", "10m", "15m"};
        if (history == History::marketLike ||
            (history == History::filled && std::getenv("QUILLEX_RUNALL_BENCH_BUSY_TRADER"))) {
            // Confirmation levels widened and the volume filter off: a busy trader's settings.
            values.rsiDownOffset = 25;
            values.stoDownOffset = 25;
            values.rsiUpOffset = -25;
            values.stoUpOffset = -25;
            values.volumeFilterEnabled = false;
        }
        settingsStore.applySnapshot(values);

        auto& s = *stores.services;
        s.deployedCapital = &deployed;
        s.runAll = &engineRunAll;
        s.capitalTimeline = &timeline;
        s.testMode = &testMode;
        s.compounding = &compounding;
        s.singleCardQueue = &queue;
        s.splitNearEntry = [](std::string_view, double) -> std::optional<marketdata::StockSplit> {
            return std::nullopt;
        };
        s.currentSettings = [this] { return settingsStore.makeSettingsSnapshot(); };
        s.watchlistSymbolCount = [this] { return std::int64_t(symbols(history).size()); };
        s.syncDeployedCapital = [] {};
        // No keys: the fresh windows are served on the pool and nothing is downloaded.
        marketdata::AlpacaCandleProvider::Options options;
        options.cache = &cache;
        auto provider = std::make_shared<marketdata::AlpacaCandleProvider>(
            [] { return marketdata::AlpacaKeyPair{}; }, nullptr, options);
        marketdata::setCandleProviderFactory(
            [provider](const std::string&, const std::string&) { return provider; });

        runall::RunAllRunServices r;
        r.engines = &registry;
        r.activity = &stores.activity;
        r.timeline = &timeline;
        r.deployedCapital = &deployed;
        r.testMode = &testMode;
        r.collector = &stores.collector;
        r.archive = &stores.archive;
        r.compounding = &compounding;
        r.clock = &systemClock;
        r.phone = &phone;
        // The run log is written as in the app, into a temporary folder.
        symbolList.replaceAll(symbols(history));
        r.runLog = std::make_shared<runall::RunAllRunLogWriterSink>(&logWriter);
        r.refreshSplits = [](const std::vector<std::string>&, std::function<void()> done) {
            done();
        };
        r.maxParallelJobs = parallelJobs;
        coordinator.setRunServices(r);
        // As start-up installs it: while Run All runs, a booked card's events wait for the
        // throttled publication instead of being merged into the whole list at once.
        stores.activity.setRunAllRunningPredicate([this] { return coordinator.isRunning(); });
    }

    ~RunAllRig() {
        marketdata::resetCandleProviderHooksForTesting();
        logWriter.waitUntilIdle();
        std::error_code ec;
        if (const char* copy = std::getenv("QUILLEX_RUNALL_BENCH_LOG_COPY")) {
            fs::create_directories(copy, ec);
            fs::copy(logFolder, copy,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        }
        fs::remove_all(logFolder, ec);
        cache.waitForQueuedWork();
        platform::Clock::setShared(nullptr);
    }

    // Starts a run and returns once it has ended with the log's outcome in the status line;
    // the time it returns is when the results were applied (the run stopped running).
    Clock::time_point runOnce() {
        coordinator.start(symbols(history), months());
        auto logged = [&] {
            const std::string& status = coordinator.statusMessage();
            return status.ends_with(" · log saved") || status.ends_with(" · log not saved");
        };
        // The loop sleeps while idle (a probe's timer wakes it every 5 ms), so the main
        // thread's time is the run's own work.
        std::optional<Clock::time_point> applied;
        while (coordinator.isRunning() || !logged()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (!applied && !coordinator.isRunning()) applied = Clock::now();
        }
        return applied.value_or(Clock::now());
    }

    runall::BacktestRunAllCoordinator::Collaborators collaborators() {
        runall::BacktestRunAllCoordinator::Collaborators c;
        c.settings = &settingsStore;
        c.compounding = [this] { return runall::readCompounding(compounding); };
        c.setActivityReason = [](bool, const std::string&) {};
        c.setMergesDeferred = [](bool) {};
        return c;
    }

    runall::BacktestRunLogWriter::Services logServices() {
        runall::BacktestRunLogWriter::Services l;
        l.sources = {&settingsStore,
                     &stores.activity,
                     &timeline,
                     &symbolList,
                     &registry,
                     [this] { return runall::readCompounding(compounding); },
                     [] { return std::string("Synthetic"); }};
        l.trackRunCompleted = [](const quillex::alerts::BacktestRunEvent&) {};
        l.folder = [folder = logFolder]() -> std::optional<fs::path> {
            fs::create_directories(folder);
            return folder;
        };
        l.appName = "Quillex";
        return l;
    }

    const History history;
    marketdata::HistoricalCandleCache cache{warmCache(history).path()};
    // The stores keep real time, so their timed publications run as in the app.
    platform::SystemClock systemClock;
    quillex::bench::EngineBenchStores stores{systemClock};
    session::CapitalTimelineStore timeline{&systemClock};
    session::DeployedCapitalStore deployed{&timeline};
    session::TestModeStore testMode;
    quillex::settings::BacktestCompoundingState figures;
    quillex::capital::BacktestCompoundingState compounding{figures};
    quillex::engine::SingleCardBacktestQueue queue;
    platform::DefaultsStore defaults{std::filesystem::path{}};
    NoWrites writer;
    quillex::settings::TradingSettingsStore settingsStore{writer, defaults};
    runall::BacktestRunAllCoordinator coordinator{collaborators()};
    SilentPhone phone;
    runall::EngineRunAllServices engineRunAll{coordinator, nullptr, &phone};
    quillex::engine::CardEngineRegistry registry{
        {[this] { return settingsStore.makeSettingsSnapshot(); }, stores.services}};
    session::SymbolListStore symbolList{{&writer, &defaults}};
    const fs::path logFolder = warmCache(history).path().parent_path() /
                               (warmCache(history).path().filename().string() + "-logs");
    runall::BacktestRunLogWriter logWriter{logServices()};
};

// Returns the longest stretch the main thread was busy.
std::chrono::nanoseconds replayRuns(benchmark::State& state, History history) {
    RunAllRig rig(static_cast<int>(state.range(0)), history);
    runall::BacktestRunAllCoordinator& coordinator = rig.coordinator;
    quillex::bench::MainThreadStallProbe probe;
    double replaySeconds = 0, pass2Seconds = 0, logSeconds = 0, pass1CpuSeconds = 0;
    std::chrono::nanoseconds worstLate{0}, worstBusy{0}, worstOwn{0};
    double peakOfLastRun = 0, residentBeforeLastRun = 0;
    for (auto _ : state) {
        // Each run's peak from where it starts: a later run holds what the one before left.
        residentBeforeLastRun = residentMB();
        resetPeakRss();
        const auto start = Clock::now();
        const double cpuAtStart = processCpuSeconds();
        double cpuAtPass2 = 0;
        std::optional<Clock::time_point> pass2Start, applied;
        auto connection = QObject::connect(
            &coordinator, &runall::BacktestRunAllCoordinator::pass2ProgressFractionChanged, [&] {
                if (!pass2Start && coordinator.pass2ProgressFraction() > 0) {
                    pass2Start = Clock::now();
                    cpuAtPass2 = processCpuSeconds();
                }
            });
        probe.start();
        applied = rig.runOnce();
        probe.stop();
        const auto end = Clock::now();
        QObject::disconnect(connection);
        peakOfLastRun = peakRssMB();
        worstLate = std::max(worstLate, probe.worstLateness());
        worstBusy = std::max(worstBusy, probe.worstBusy());
        worstOwn = std::max(worstOwn, probe.worstOwnLateness());
        if (pass2Start && applied) {
            replaySeconds += std::chrono::duration<double>(*pass2Start - start).count();
            pass2Seconds += std::chrono::duration<double>(*applied - *pass2Start).count();
            logSeconds += std::chrono::duration<double>(end - *applied).count();
            pass1CpuSeconds += cpuAtPass2 - cpuAtStart;
        }
    }
    state.counters["jobs"] = static_cast<double>(coordinator.totalCount());
    const auto runs = static_cast<double>(state.iterations());
    state.counters["pass1_s"] = replaySeconds / runs;
    state.counters["pass1_cpu_s"] = pass1CpuSeconds / runs;
    state.counters["pass2_s"] = pass2Seconds / runs;
    state.counters["log_s"] = logSeconds / runs;
    state.counters["main_stall_ms"] = std::chrono::duration<double, std::milli>(worstLate).count();
    state.counters["main_busy_ms"] = std::chrono::duration<double, std::milli>(worstBusy).count();
    state.counters["main_own_stall_ms"] =
        std::chrono::duration<double, std::milli>(worstOwn).count();
    state.counters["peak_rss_MB"] = peakOfLastRun;
    state.counters["rss_before_MB"] = residentBeforeLastRun;
    state.counters["activity_events"] =
        static_cast<double>(rig.stores.activity.backtestEvents()->size());
    // The trades pass 1 recorded (before the cap), each an opening and a closing on the way.
    if (const auto& stats = coordinator.pass1Stats())
        state.counters["pass1_closed_trades"] = static_cast<double>(stats->closedTrades);
    return worstBusy;
}

void runAll(benchmark::State& state) {
    replayRuns(state, History::steadyWalk);
}

// About 30,000 trade events: the main thread's share of the run must stay in short stretches.
void runAllMarketLike(benchmark::State& state) {
    const std::chrono::nanoseconds busy = replayRuns(state, History::marketLike);
    const double ms = std::chrono::duration<double, std::milli>(busy).count();
    // Also printed, as a failed benchmark shows no counters.
    std::fprintf(stderr, "market-like run: main thread busy %.1f ms at most, %.0f pass-1 trades\n",
                 ms, state.counters["pass1_closed_trades"].value);
    if (ms >= 50) state.SkipWithError("the main thread was busy 50 ms or more at a stretch");
}

void runAllFilled(benchmark::State& state) {
    replayRuns(state, History::filled);
}

// A long session: two blocks of 20 default Run Alls one after another in one process, measured
// as a user pays for them: the peak of each run and the resident memory between runs. Each
// run's peak is counted from where it starts; the highest peak of all runs so far grows with
// the number of runs even when no run needs more, as a run's peak depends on how its loads and
// replays happen to overlap. So a block's peak is the median of its last ten runs, set against
// the second run's (the first fills the caches that later runs reuse). What a run leaves
// behind shows in the memory between runs. Fails when a block's peak is more than 10 % above
// the second run's or grew 0.5 MB or more per run from the first block to the second, or when
// the memory between runs grew more than 10 % after the second run or 0.5 MB or more per run
// over the second block.
void runAllSoak(benchmark::State& state) {
    constexpr int kRunsPerBlock = 20, kRuns = 2 * kRunsPerBlock;
    RunAllRig rig(static_cast<int>(state.range(0)));
    // A timer keeps the event loop waking, as the probe does in the timed run.
    quillex::bench::MainThreadStallProbe probe;
    probe.start();
    std::vector<double> peaks, idle;
    for (auto _ : state)
        for (int run = 1; run <= kRuns; ++run) {
            resetPeakRss();
            rig.runOnce();
            peaks.push_back(peakRssMB());
            // Posted work of the run's end (the summary, a release of freed memory) is done.
            const auto settle = Clock::now() + std::chrono::milliseconds(200);
            while (Clock::now() < settle)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            // The run hands its free pages back on a utility thread once its log is written,
            // which takes a while on a busy machine: the same release is done here and waited
            // for, so the figure is what the session holds, not how soon that thread ran.
            platform::releaseFreedMemory();
            idle.push_back(residentMB());
        }
    probe.stop();
    if (peaks.size() < kRuns) return;
    // The median of the `count` runs up to run `last` (1-based).
    auto median = [](const std::vector<double>& values, int last, int count) {
        std::vector<double> runs(values.begin() + (last - count), values.begin() + last);
        std::sort(runs.begin(), runs.end());
        return (runs[(count - 1) / 2] + runs[count / 2]) / 2;
    };
    const double peakBase = peaks[1], idleBase = idle[1];
    const double peakBlock1 = median(peaks, kRunsPerBlock, 10);
    const double peakBlock2 = median(peaks, kRuns, 10);
    const double peakGrowth = (std::max(peakBlock1, peakBlock2) - peakBase) / peakBase * 100;
    const double idleBlock1 = median(idle, kRunsPerBlock, 5), idleBlock2 = median(idle, kRuns, 5);
    const double idleGrowth = (idleBlock1 - idleBase) / idleBase * 100;
    const double idlePerRun = (idleBlock2 - idleBlock1) / kRunsPerBlock;
    const double peakPerRun = (peakBlock2 - peakBlock1) / kRunsPerBlock;
    state.counters["peak_rss_run1_MB"] = peaks.front();
    state.counters["peak_rss_run2_MB"] = peakBase;
    state.counters["peak_rss_block1_MB"] = peakBlock1;
    state.counters["peak_rss_block2_MB"] = peakBlock2;
    state.counters["peak_growth_after_run2_pct"] = peakGrowth;
    state.counters["idle_rss_run2_MB"] = idleBase;
    state.counters["idle_rss_block1_MB"] = idleBlock1;
    state.counters["idle_rss_block2_MB"] = idleBlock2;
    state.counters["idle_growth_after_run2_pct"] = idleGrowth;
    state.counters["block2_idle_growth_MB_per_run"] = idlePerRun;
    state.counters["block2_peak_growth_MB_per_run"] = peakPerRun;
    state.counters["runs"] = static_cast<double>(peaks.size());
    // Also printed, as a failed benchmark shows no counters.
    std::fprintf(stderr, "soak peak MB of run:");
    for (std::size_t i = 0; i < peaks.size(); ++i)
        std::fprintf(stderr, " %zu:%.0f", i + 1, peaks[i]);
    std::fprintf(stderr, "\nsoak idle MB after run:");
    for (std::size_t i = 0; i < idle.size(); ++i) std::fprintf(stderr, " %zu:%.0f", i + 1, idle[i]);
    std::fprintf(
        stderr,
        "\nsoak peak MB run 2 %.1f, runs 11-20 %.1f, runs 31-40 %.1f (%+.1f %%, %+.2f MB a "
        "run); idle MB run 2 %.1f, runs 16-20 %.1f (%+.1f %%), runs 36-40 %.1f (%+.2f MB "
        "a run)\n",
        peakBase, peakBlock1, peakBlock2, peakGrowth, peakPerRun, idleBase, idleBlock1, idleGrowth,
        idleBlock2, idlePerRun);
    if (peakGrowth > 10)
        state.SkipWithError("the peak of a run grew more than 10 % after the second run");
    else if (idleGrowth > 10)
        state.SkipWithError("memory between runs grew more than 10 % after the second run");
    else if (peakPerRun >= 0.5)
        state.SkipWithError("the peak of a run grew 0.5 MB or more per run over the second block");
    else if (idlePerRun >= 0.5)
        state.SkipWithError(
            "memory between runs grew 0.5 MB or more per run over the second block");
}

// The loading alone: every window of the run read from the warm cache by W threads at once,
// as the provider reads them on the pool.
void loadWarmCache(benchmark::State& state) {
    platform::Clock::setShared(&historyClock());
    marketdata::HistoricalCandleCache cache{warmCache(History::steadyWalk).path()};
    marketdata::CandleBufferKeeping keeping;  // as during a Run All
    const int threads = static_cast<int>(state.range(0));
    std::size_t candles = 0;
    for (auto _ : state) {
        std::vector<std::pair<std::string, std::string>> windows;
        for (const auto& symbol : symbols(History::steadyWalk))
            for (const char* granularity : {"3m", "5m", "10m", "15m"})
                windows.emplace_back(symbol, granularity);
        std::atomic<std::size_t> next{0}, loaded{0}, missing{0};
        auto load = [&] {
            for (std::size_t i = next++; i < windows.size(); i = next++) {
                auto bars = cache.loadCachedCandles(windows[i].first, windows[i].second, months());
                if (bars && !bars->empty())
                    loaded += bars->size();
                else
                    ++missing;
                // Dropped as a finished replay drops its list.
                if (bars) marketdata::recycleCandleBuffer(std::move(*bars));
            }
        };
        std::vector<std::thread> readers;
        for (int i = 0; i < threads; ++i) readers.emplace_back(load);
        for (auto& reader : readers) reader.join();
        if (missing > 0) state.SkipWithError("a window was not served from the cache");
        candles = loaded;
    }
    state.counters["candles"] = static_cast<double>(candles);
    cache.waitForQueuedWork();
    platform::Clock::setShared(nullptr);
}

// Registered in the order they run: the first run of the process is the cold one.
BENCHMARK(runAll)
    ->Name("runAll/first")
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(runAll)
    ->Name("runAll/second")
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(loadWarmCache)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(runAll)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(runAllMarketLike)
    ->Name("runAll/marketLike")
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
// Only with a filled folder named.
const bool filledRegistered = [] {
    if (std::getenv("QUILLEX_RUNALL_BENCH_FILLED") == nullptr) return false;
    benchmark::RegisterBenchmark("runAll/filled", runAllFilled)
        ->Arg(8)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    // A second Run All in the same session, as a user runs again: it holds the first run's
    // results (a cancel brings them back) while it makes its own. The peak is the second's.
    benchmark::RegisterBenchmark("runAll/filledTwice", runAllFilled)
        ->Arg(8)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(2);
    return true;
}();
BENCHMARK(runAllSoak)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
