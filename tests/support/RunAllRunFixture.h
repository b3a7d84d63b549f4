/*
 * Runs a complete Run All inside one test process. The constructor points the stores, the engine
 * services, the card registry and the coordinator at each other, and installs a candle provider
 * factory that hands out in-memory history. A test fills that history with serveSymbols, starts
 * the coordinator and turns the event loop in waitForEnd. What the run reports collects in the
 * phone and run-log sinks, where the test reads it. To make a card throw, failCard goes before the
 * engines are made, since it replaces the factory. That factory is shared by the whole process, so
 * the destructor resets it.
 */
#pragma once
// A whole Run All over stores of the test's own: the real card engines, activity log,
// capital timeline, pass-1 stores, compounding state and pass 2; a candle provider serving
// generated history (at once, after a seeded random delay, or when the test says so), a split
// check the test may hold, a recording run-log sink and phone sink.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "capital/BacktestCapitalEventCollector.h"
#include "capital/BacktestCapitalPass1Archive.h"
#include "capital/BacktestCompoundingState.h"
#include "capital/BacktestPortfolioCapitalTracker.h"
#include "capital/BacktestPositionRegistry.h"
#include "engine/CardEngineRegistry.h"
#include "engine/EngineServices.h"
#include "engine/SingleCardBacktestQueue.h"
#include "marketdata/AlpacaCandleProvider.h"
#include "marketdata/CandleProvider.h"
#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/SyntheticCandleHistory.h"
#include "platform/ConsoleLog.h"
#include "platform/DefaultsStore.h"
#include "runall/BacktestPhoneMessages.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "runall/EngineRunAllServices.h"
#include "runall/RunLogJsonEncoder.h"
#include "runall/RunLogPayloadBuilder.h"
#include "session/CapitalTimelineStore.h"
#include "session/DeployedCapitalStore.h"
#include "session/SessionActivityStore.h"
#include "session/SymbolListStore.h"
#include "session/TestModeStore.h"
#include "settings/TradingSettingsStore.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/RecordingDefaultsWriter.h"

namespace quillex::runall::testing {

// Serves each symbol's generated history at the timeframe asked for.
class GeneratedHistoryProvider final : public marketdata::CandleProvider {
public:
    // Delayed answers use this object from their threads, so they must finish before its members
    // go.
    ~GeneratedHistoryProvider() override { joinAll(); }

    // Refused at once on the calling thread: this provider serves history only.
    void fetchRecentCandles(const std::string&, const std::string&, int,
                            marketdata::RecentCandlesCompletion completion) override {
        completion(
            marketdata::CandleRequestError::from(marketdata::CandleProviderError::notConfigured));
    }
    // A request is held until answer(), delayed on a thread of its own, or answered at once on the
    // caller's thread; hold wins when a delay seed is set too. The key joins symbol and timeframe
    // with a space. The months asked for and the status handler are ignored.
    void fetchHistory(const std::string& symbol, const std::string& granularity, int,
                      marketdata::HistoryCompletion completion,
                      marketdata::CandleFetchStatusHandler) override {
        std::unique_lock lock(mutex_);
        const std::string key = symbol + " " + granularity;
        requests_.push_back(key);
        if (hold) {
            // One completion waits per key, so answer a held request before the same card asks
            // again.
            waiting_[key] = std::move(completion);
            return;
        }
        if (delaySeed) {
            // Drawn under the lock in request order, so one seed and one order of requests give
            // the same delays, from 0 to 12 ms inclusive.
            const int ms = std::uniform_int_distribution<int>(0, 12)(random_);
            threads_.emplace_back([this, key, ms, completion = std::move(completion)] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                deliver(key, completion);
            });
            return;
        }
        // Unlocked before the completion runs: one that asks for more history would come back here
        // and block on the same mutex.
        lock.unlock();
        deliver(key, completion);
    }

    // Answers a held request ("AAPL 5m") on the calling thread.
    void answer(const std::string& key) {
        // at() throws std::out_of_range when nothing waits under the key, so answering too early
        // fails the test. The entry is removed before delivery, which lets the same key wait
        // again.
        std::unique_lock lock(mutex_);
        auto completion = std::move(waiting_.at(key));
        waiting_.erase(key);
        lock.unlock();
        deliver(key, completion);
    }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Seeding restarts the delay sequence, so the same value repeats it. An empty optional turns
    // the delays off for later requests; threads already sleeping still deliver.
    void setDelaySeed(std::optional<std::uint64_t> seed) {
        std::lock_guard lock(mutex_);
        delaySeed = seed;
        if (seed) random_.seed(*seed);
    }
    // The threads are swapped out and joined without the lock: a delayed completion that makes a
    // new request needs the mutex, and holding it here would deadlock.
    void joinAll() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& t : threads) t.join();
    }

    // Turning it off releases nothing that already waits; those requests still need answer().
    bool hold = false;
    std::optional<std::uint64_t> delaySeed;
    // The text is delivered in a URLError with code -1. When a key is in requestErrors as well,
    // that entry wins.
    std::map<std::string, std::string> errors;  // by "symbol timeframe"
    // Errors as the Alpaca provider gives them (domain and code), by "symbol timeframe".
    std::map<std::string, marketdata::CandleRequestError> requestErrors;
    std::set<std::string> samples;  // symbols served as the shipped generated samples
    // One-minute bars. They are folded to the timeframe at delivery, so one entry serves both the
    // 5m and the 15m card of a symbol.
    std::map<std::string, std::vector<signals::Candlestick>> minutes;  // by symbol

private:
    // Tries requestErrors, then errors, then the bars. The maps are read without the mutex, and
    // with delays from other threads, so fill them before the requests start.
    void deliver(const std::string& key, const marketdata::HistoryCompletion& completion) {
        const auto space = key.find(' ');
        const std::string symbol = key.substr(0, space);
        const std::string granularity = key.substr(space + 1);
        if (const auto e = requestErrors.find(key); e != requestErrors.end()) {
            completion(e->second);
            return;
        }
        if (const auto e = errors.find(key); e != errors.end()) {
            completion(marketdata::CandleRequestError{"URLError", -1, e->second});
            return;
        }
        // A symbol without minutes is not an error: it gets a successful answer with no bars.
        const auto m = minutes.find(symbol);
        // stoi stops at the first character that is no digit, so "15m" gives a step of 15.
        const int step = std::stoi(granularity);
        std::vector<signals::Candlestick> bars =
            m == minutes.end() ? std::vector<signals::Candlestick>{}
                               : marketdata::aggregateSessionBars(m->second, step);
        completion(
            marketdata::CandleHistory{std::move(bars), true, false, samples.count(symbol) > 0});
    }

    mutable std::mutex mutex_;
    std::mt19937_64 random_;
    std::vector<std::string> requests_;
    std::map<std::string, marketdata::HistoryCompletion> waiting_;
    std::vector<std::thread> threads_;
};

// Keeps the texts in sending order and ignores the flag sent with them.
class RecordingPhoneSink final : public PhoneMessageSink {
public:
    void send(const std::string& text, bool) override { texts.push_back(text); }
    alerts::AppFlavor currentFlavor() const override { return alerts::AppFlavor::quillex; }
    std::vector<std::string> texts;
};

// Records each request; reports the JSON written unless told otherwise or held, and can build
// the run log's JSON the writer would write (its time masked).
class RecordingRunLogSink final : public RunAllRunLogSink {
public:
    // The request is recorded before done is called, so a test sees it even while the outcome is
    // held. A request without a done is recorded and gets no outcome.
    void writeRunAllRunLog(const BacktestRunAllCoordinator& coordinator,
                           const RunAllRunLogRequest& request, Done done) override {
        kinds.emplace_back(request.kind());
        savedAts.push_back(request.savedAt);
        if (encode) {
            // Built inside the call, so the payload shows the coordinator and the stores as they
            // are at this request, not after a later run.
            const RunAllPayloadInputs in = gatherRunAllPayloadInputs(
                coordinator, request.cancelled, request.cappedResult.get(), request.compounding, 0,
                sources);
            payloads.push_back(makeRunAllPayload(in));
            json.push_back(encodeRunLogToString(payloads.back()));
        }
        if (!done) return;
        if (hold)
            held.push_back(std::move(done));
        else
            done(RunLogWriteOutcome{written, written, {}, {}, {}});
    }
    // Fills the first two fields of the outcome; false reports a write that did not happen.
    bool written = true;
    // A slow writer: each outcome waits in held until the test hands it one.
    bool hold = false;
    std::vector<Done> held;
    bool encode = false;
    RunLogSources sources;
    // kinds and savedAts grow together, so one index means one request in both. payloads and json
    // grow only while encode is on, so their indexes can differ from these.
    std::vector<std::string> kinds;
    std::vector<double> savedAts;  // the time each request would name its files by
    std::vector<std::string> json;
    std::vector<BacktestRunLogPayload> payloads;  // with encode, as json
};

// Generated history from January to the month given of 2024, per symbol.
inline std::vector<signals::Candlestick> generatedMinutes(const std::string& symbol,
                                                          std::uint64_t seed, unsigned lastMonth) {
    // The span ends on the 28th, a day every month has: lastMonth 3 gives 2 January to 28 March.
    marketdata::SyntheticHistorySpec spec;
    spec.symbol = symbol;
    spec.seed = seed;
    spec.annualVolatility = 0.35;
    return marketdata::generateSyntheticMinuteBars(spec, {2024, 1, 2}, {2024, lastMonth, 28});
}

// Factory values with the confirmation levels widened and the volume filter off, so the
// generated histories trade; five- and fifteen-minute cards.
inline settings::TradingSettingsSnapshot runSettings() {
    settings::TradingSettingsSnapshot s = settings::factoryPreset();
    // Compounding and the capital limit start off; a test about either applies its own snapshot to
    // settingsStore.
    s.backtestCompoundingPeriod = settings::BacktestCompoundingPeriod::off;
    s.capitalLimitEnabled = false;
    s.rsiDownOffset = 25;
    s.stoDownOffset = 25;
    s.rsiUpOffset = -25;
    s.stoUpOffset = -25;
    s.volumeFilterEnabled = false;
    s.holdUntilProfit = false;
    s.allowShorts = true;
    s.timeBasedExitEnabled = true;
    s.timeExitCandles = 30;
    s.enabledGranularities = {"5m", "15m"};
    return s;
}

class RunAllRunFixture : public ::testing::Test {
protected:
    RunAllRunFixture() {
        // Applied before the coordinator and the registry are made, so settings they read from the
        // start are these.
        settingsStore.applySnapshot(runSettings());
        // As start-up binds the shared ones: a backtest's reset empties the registry.
        activity.setPositionRegistryClearHook([this] { positionRegistry.removeAll(); });
        BacktestRunAllCoordinator::Collaborators c;
        c.settings = &settingsStore;
        // Reads the member at each call, so the coordinator sees the compounding state of that
        // moment.
        c.compounding = [this] { return readCompounding(compounding); };
        c.setActivityReason = [](bool, const std::string&) {};
        c.setMergesDeferred = [](bool) {};
        coordinator = std::make_unique<BacktestRunAllCoordinator>(std::move(c));
        // Needs the coordinator first, as it takes a reference to it; the service table below then
        // points here.
        engineRunAll = std::make_unique<EngineRunAllServices>(*coordinator, nullptr, &phone);

        auto s = std::make_shared<engine::EngineServices>();
        s->activity = &activity;
        s->capitalTracker = &tracker;
        s->deployedCapital = &deployed;
        s->defaults = &defaults;
        s->clock = &clock;
        s->eventCollector = &collector;
        s->pass1Archive = &archive;
        s->positionRegistry = &positionRegistry;
        // A factor of 1 leaves replayed prices as they are, and no entry counts as near a split.
        s->replaySplitFactor = [](std::string_view, double) { return 1.0; };
        s->splitNearEntry = [](std::string_view, double) -> std::optional<marketdata::StockSplit> {
            return std::nullopt;
        };
        // Takes a new snapshot at each call, so a limit changed in settingsStore during a test
        // takes effect.
        s->compoundingCapitalLimitAt = [this](double time) {
            return compounding.capitalLimitAt(settingsStore.makeSettingsSnapshot(), time);
        };
        s->runAll = engineRunAll.get();
        s->capitalTimeline = &timeline;
        s->testMode = &testMode;
        s->compounding = &compounding;
        s->singleCardQueue = &queue;
        s->currentSettings = [this] { return settingsStore.makeSettingsSnapshot(); };
        s->watchlistSymbolCount = [this] { return std::int64_t(symbolList.symbols().size()); };
        s->syncDeployedCapital = [] {};
        // A handle on the same object the registry is given, which lets installCardFaults add its
        // replay probe later.
        services = s;
        registry =
            std::make_unique<engine::CardEngineRegistry>(engine::CardEngineRegistry::Environment{
                [this] { return settingsStore.makeSettingsSnapshot(); }, services});
        // The arguments are ignored, so engines for different symbols share one provider and its
        // request list.
        marketdata::setCandleProviderFactory(
            [this](const std::string&, const std::string&) { return provider; });

        // Filled even while encode is off, so a test only has to flip that flag. It takes the
        // registry's pointer and so comes after it.
        runLog->sources = {&settingsStore,
                           &activity,
                           &timeline,
                           &symbolList,
                           registry.get(),
                           [this] { return readCompounding(compounding); },
                           [] { return std::string("Synthetic"); }};
        coordinator->setRunServices(makeRunServices());
    }
    ~RunAllRunFixture() override {
        // The order matters. Delayed answers call into engines that are about to be destroyed, so
        // they are joined first; the event loop then takes what they queued while its receivers
        // still exist. Last, the process-wide hooks and flag are cleared, so that a run cut short
        // does not leak into the next test.
        provider->joinAll();
        QCoreApplication::processEvents();
        marketdata::resetCandleProviderHooksForTesting();
        platform::pass1CaptureActive.store(false);
    }

    // What the fixture's runs drive: its own stores, the recording sinks, one job at a time.
    RunAllRunServices makeRunServices() {
        // The result points into the fixture and must not outlive it. A test can change a field,
        // such as maxParallelJobs, and pass the result to setRunServices again.
        RunAllRunServices r;
        r.engines = registry.get();
        r.activity = &activity;
        r.timeline = &timeline;
        r.deployedCapital = &deployed;
        r.testMode = &testMode;
        r.collector = &collector;
        r.archive = &archive;
        r.compounding = &compounding;
        r.positions = &positionRegistry;
        r.clock = &clock;
        r.runLog = runLog;
        r.phone = &phone;
        r.refreshSplits = [this](const std::vector<std::string>& symbols,
                                 std::function<void()> done) {
            // Recorded before it is answered or held, so the symbols can be checked while the run
            // waits. A held check goes on only when the test calls heldSplitCheck.
            splitChecks.push_back(symbols);
            if (holdSplitCheck)
                heldSplitCheck = std::move(done);
            else
                done();
        };
        r.maxParallelJobs = 1;
        return r;
    }

    // Where a card's run is made to throw: its replay (after 1,000 candles), the read of its
    // cached window or the provider's next step after that read (the Alpaca provider's own
    // path over a real cache, no key, no network), or its booking once the run has recorded
    // it. The messages name the step: "injected replay fault", "injected read fault",
    // "injected fault after the read", "injected booking fault". Call it before the card
    // engines are made: they keep the provider they are first given.
    enum class CardFault { none, replay, cacheRead, afterCacheRead, booking };
    // The hooks go in once, on the first call, because a second install would connect the booking
    // handler twice. Later calls only move the fault to another step or card, and CardFault::none
    // leaves the hooks idle.
    void failCard(CardFault fault, const std::string& symbol, const std::string& granularity) {
        if (!faultCache) installCardFaults();
        cardFault = fault;
        faultCard = {symbol, granularity};
    }

    // Seeds count up from 11 in list order: the first symbol gets 11, the third 13. A symbol's
    // bars therefore depend on its place in the list. The symbol list is replaced, while minutes
    // from earlier calls stay in the provider.
    void serveSymbols(const std::vector<std::string>& symbols, unsigned lastMonth = 3) {
        std::uint64_t seed = 11;
        for (const auto& s : symbols) provider->minutes[s] = generatedMinutes(s, seed++, lastMonth);
        symbolList.replaceAll(symbols);
    }
    // Spins the event loop until the run has ended.
    bool waitForEnd(int timeoutMs = 120000) {
        // Start the run first: an idle coordinator already counts as ended. The default limit is
        // two minutes.
        return quillex::testing::waitUntil([this] { return !coordinator->isRunning(); }, timeoutMs);
    }

private:
    // Sets up all the fault points together; each one compares cardFault and faultCard when it is
    // reached. The two read faults need a real provider over a cache in a temporary folder, while
    // replay and booking faults run on generated history.
    void installCardFaults() {
        faultCacheDir = std::make_unique<quillex::testing::TempDir>();
        faultCache = std::make_unique<marketdata::HistoricalCandleCache>(faultCacheDir->path());
        faultCache->setWindowReadProbeForTesting([this](const std::string& name) {
            // rfind from position 0 matches only at the start of the name. For AAPL at 5m the
            // prefix is "AAPL_5m_"; its last underscore keeps out a longer timeframe that begins
            // the same way.
            if (cardFault == CardFault::cacheRead &&
                name.rfind(faultCard.symbol + "_" + faultCard.granularity + "_", 0) == 0)
                throw std::runtime_error("injected read fault");
        });
        marketdata::AlpacaCandleProvider::Options options;
        options.cache = faultCache.get();
        options.cacheReadProbeForTesting = [this](const std::string& symbol,
                                                  const std::string& timeframe) {
            // Symbol and timeframe are compared together, so the same symbol's other card is not
            // hit.
            if (cardFault == CardFault::afterCacheRead &&
                faultCard == BacktestRunAllCoordinator::Job{symbol, timeframe})
                throw std::runtime_error("injected fault after the read");
        };
        faultProvider = std::make_shared<marketdata::AlpacaCandleProvider>(
            [] { return marketdata::AlpacaKeyPair{}; }, nullptr, options);
        // Card engines keep the provider they were first given: the choice is made per request.
        class Switch final : public marketdata::CandleProvider {
        public:
            explicit Switch(RunAllRunFixture& f) : f_(f) {}
            void fetchRecentCandles(const std::string& symbol, const std::string& timeframe,
                                    int count,
                                    marketdata::RecentCandlesCompletion completion) override {
                // The faults concern history alone, so recent candles go to the generated
                // provider, which refuses them.
                f_.provider->fetchRecentCandles(symbol, timeframe, count, std::move(completion));
            }
            void fetchHistory(const std::string& symbol, const std::string& timeframe, int months,
                              marketdata::HistoryCompletion completion,
                              marketdata::CandleFetchStatusHandler status) override {
                // Decided at each request, so failCard can move the fault while the engines keep
                // this one object. Replay and booking faults are not diverted: their card needs
                // real bars to get that far.
                const bool faulty =
                    (f_.cardFault == CardFault::cacheRead ||
                     f_.cardFault == CardFault::afterCacheRead) &&
                    f_.faultCard == BacktestRunAllCoordinator::Job{symbol, timeframe};
                // The cast gives both branches the base type; two sibling classes have no common
                // type for the conditional.
                marketdata::CandleProvider& to =
                    faulty ? static_cast<marketdata::CandleProvider&>(*f_.faultProvider)
                           : *f_.provider;
                to.fetchHistory(symbol, timeframe, months, std::move(completion),
                                std::move(status));
            }

        private:
            RunAllRunFixture& f_;
        };
        // Refers back to the fixture, so the factory holding it has to be reset before the fixture
        // goes, as the destructor does.
        auto chooser = std::make_shared<Switch>(*this);
        marketdata::setCandleProviderFactory([chooser](const std::string&, const std::string&) {
            return std::static_pointer_cast<marketdata::CandleProvider>(chooser);
        });
        // Fires at the first probed candle numbered 1000 or higher, which cuts a replay off
        // part-way. A card whose candles stay below that number runs through.
        services->replayStepProbe = [this](std::string_view card, std::int64_t candle) {
            if (cardFault == CardFault::replay && candle >= 1000 &&
                card == faultCard.symbol + "_" + faultCard.granularity)
                throw std::runtime_error("injected replay fault");
        };
        // The coordinator is sender and context, so the connection ends with it. When the signal
        // is emitted on its own thread, the handler runs inside the emit and the exception comes
        // out in the code that is booking.
        QObject::connect(
            coordinator.get(), &BacktestRunAllCoordinator::completedCountChanged, coordinator.get(),
            [this] {
                // Changes of the count outside a run are ignored.
                if (cardFault != CardFault::booking || !coordinator->isRunning()) return;
                const auto& jobs = coordinator->pendingJobs;
                const auto at = std::find(jobs.begin(), jobs.end(), faultCard);
                // The card at index 2 is hit when the count reaches 3, as it is then the latest
                // one booked. This holds while cards finish in list order, as with one job at a
                // time.
                if (at != jobs.end() && coordinator->completedCount() == at - jobs.begin() + 1)
                    throw std::runtime_error("injected booking fault");
            });
    }

protected:
    // Declared first, so it is in place before the stores are built and is undone after they are
    // gone.
    quillex::testing::ScopedXdgHome home;
    platform::DefaultsStore defaults{std::filesystem::path{}};
    // Members are built in this order and many take earlier ones by reference or pointer, so a
    // line moved up could receive an object that does not exist yet.
    quillex::testing::RecordingDefaultsWriter writer{defaults};
    settings::TradingSettingsStore settingsStore{writer, defaults};
    session::SymbolListStore symbolList{{&writer, &defaults}};
    platform::FakeClock clock;
    session::SessionActivityStore activity{{&clock, &defaults}};
    capital::BacktestPortfolioCapitalTracker tracker;
    capital::BacktestCapitalEventCollector collector;
    capital::BacktestCapitalPass1Archive archive;
    capital::BacktestPositionRegistry positionRegistry;
    session::CapitalTimelineStore timeline{&clock};
    session::DeployedCapitalStore deployed{&timeline};
    session::TestModeStore testMode;
    settings::BacktestCompoundingState figures;
    capital::BacktestCompoundingState compounding{figures};
    engine::SingleCardBacktestQueue queue;
    RecordingPhoneSink phone;
    // Shared with the run services; the test reads the records through this handle.
    std::shared_ptr<RecordingRunLogSink> runLog = std::make_shared<RecordingRunLogSink>();
    // Destroyed in reverse order: the registry goes before the services, the run-all adapter and
    // the coordinator that its engines reach, and the stores above outlive them all.
    std::unique_ptr<BacktestRunAllCoordinator> coordinator;
    std::unique_ptr<EngineRunAllServices> engineRunAll;
    std::shared_ptr<engine::EngineServices> services;
    std::unique_ptr<engine::CardEngineRegistry> registry;
    std::shared_ptr<GeneratedHistoryProvider> provider =
        std::make_shared<GeneratedHistoryProvider>();
    CardFault cardFault = CardFault::none;
    BacktestRunAllCoordinator::Job faultCard;
    // The folder, the cache and the provider are declared in order of need: the provider borrows
    // the cache by plain pointer, and the cache works in the folder.
    std::unique_ptr<quillex::testing::TempDir> faultCacheDir;
    std::unique_ptr<marketdata::HistoricalCandleCache> faultCache;
    std::shared_ptr<marketdata::AlpacaCandleProvider> faultProvider;
    // Set it before the run asks for splits, or the check is answered at once.
    bool holdSplitCheck = false;
    // Empty until a check is held; calling it before then throws std::bad_function_call.
    std::function<void()> heldSplitCheck;
    std::vector<std::vector<std::string>> splitChecks;
};

}  // namespace quillex::runall::testing
