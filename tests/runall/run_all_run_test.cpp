/*
 * Drives whole Run All runs through the coordinator and checks job order, parallel starts,
 * cancelling, the second pass, progress and failures. A test applies settings, serves symbols and
 * sets the provider's hold or delays before it calls start; held requests then wait for answer(),
 * which fixes the moment at which a cancel or a booking happens. waitForEnd closes the run, after
 * which the coordinator, registry, activity log, timeline and recorded log are read. The
 * provider's request list grows across the runs of one test, so later runs count from its earlier
 * size. Results are booked in job order whatever order the answers come in, and the determinism
 * tests rest on that.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>

#include "marketdata/CandleBuffers.h"
#include "platform/NumberText.h"
#include "platform/SerialQueue.h"
#include "runall/RunLogTextReport.h"
#include "support/RunAllRunFixture.h"

namespace quillex::runall::testing {
namespace {

using Job = BacktestRunAllCoordinator::Job;

// Every value a text signal showed, in order.
std::vector<std::string> recordTexts(BacktestRunAllCoordinator& c,
                                     void (BacktestRunAllCoordinator::*signal)(),
                                     const std::string& (BacktestRunAllCoordinator::*getter)()
                                         const,
                                     std::vector<std::string>& out) {
    // The getter is read inside the slot, so the list holds the value as it was at that signal,
    // not the final one. The list is captured by reference and must live as long as signals can
    // arrive; the coordinator as context object ends the connection with it.
    QObject::connect(&c, signal, &c, [&c, &out, getter] { out.push_back((c.*getter)()); });
    return out;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

class RunAllRun : public RunAllRunFixture {};

// Takes start through its guards in turn: nothing to run, a card backtest in the way, repeated
// symbols, and a run already under way.
TEST_F(RunAllRun, JobOrderAndTheGuardsOfStart) {
    auto s = runSettings();
    s.enabledGranularities = {"5m", "1h"};
    settingsStore.applySnapshot(s);
    // Keeps the run at its split check, so pendingJobs can be inspected before a job is taken from
    // it.
    holdSplitCheck = true;

    // Nothing to run: no symbols, or no timeframe.
    coordinator->start({}, 3);
    auto none = s;
    none.enabledGranularities = {};
    settingsStore.applySnapshot(none);
    coordinator->start({"A", "B"}, 3);
    EXPECT_FALSE(coordinator->hasStarted());
    EXPECT_TRUE(coordinator->statusMessage().empty());
    // No split check was asked for, which shows that both calls returned before doing any work.
    EXPECT_TRUE(splitChecks.empty());

    // A card backtest running on its own: the run waits for it, and a start asked for
    // meanwhile replaces the waiting one.
    settingsStore.applySnapshot(s);
    coordinator->cardBacktestDidStart();
    // Uses another symbol and another number of months than the next start, so the checks below
    // can tell which of the two requests ran.
    coordinator->start({"C"}, 6);
    EXPECT_FALSE(coordinator->hasStarted());
    coordinator->cardBacktestDidFinish();

    // Repeated symbols keep their first place; a card's unsaved log stops being reported.
    coordinator->setSingleCardRunLogError("disk full");
    coordinator->start({"A", "B", "A"}, 3);
    EXPECT_EQ(coordinator->singleCardRunLogError(), "");
    // The coarser timeframe comes first although the settings list 5m before 1h, and the symbols
    // keep their order within each timeframe. The second "A" is dropped, so two symbols on two
    // timeframes give four jobs.
    EXPECT_EQ(coordinator->pendingJobs,
              (std::vector<Job>{{"A", "1h"}, {"B", "1h"}, {"A", "5m"}, {"B", "5m"}}));
    EXPECT_EQ(coordinator->totalCount(), 4);
    EXPECT_EQ(timeline.backtestExpectedCardCount(), 4);
    // A single check for A and B shows that the waiting request for C was replaced and did not run
    // first.
    EXPECT_EQ(splitChecks, (std::vector<std::vector<std::string>>{{"A", "B"}}));

    // Already running.
    coordinator->start({"C"}, 6);
    EXPECT_EQ(coordinator->pendingJobs.size(), 4u);
    // Still 3, not 6: a start during a run changes neither its jobs nor its period.
    EXPECT_EQ(coordinator->months, 3);
    EXPECT_EQ(splitChecks.size(), 1u);

    coordinator->requestCancel();
    // The split check answers after the cancel. That late answer must not start the jobs, so no
    // candles are requested.
    heldSplitCheck();
    EXPECT_FALSE(coordinator->isRunning());
    EXPECT_TRUE(provider->requests().empty());
}

TEST_F(RunAllRun, OneJobAtATimeShowsThePartsTexts) {
    auto s = runSettings();
    s.enabledGranularities = {"5m", "1h"};
    settingsStore.applySnapshot(s);
    provider->hold = true;
    std::vector<std::string> texts;
    recordTexts(*coordinator, &BacktestRunAllCoordinator::statusMessageChanged,
                &BacktestRunAllCoordinator::statusMessage, texts);
    coordinator->start({"A", "B"}, 3);
    // These texts are already there when start returns, before the event loop has turned. The
    // starting text comes twice because it replaces the split-check text again once that check is
    // done.
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 4),
              (std::vector<std::string>{"Starting run-all (4 backtests)…",
                                        "Checking splits for 2 symbols…",
                                        "Starting run-all (4 backtests)…", "Running 1/4: A 1h"}));
    EXPECT_EQ(coordinator->currentLabel(), "A · 1h");
    EXPECT_EQ(coordinator->currentCardID(), "A_1h");
    QCoreApplication::processEvents();
    EXPECT_EQ(provider->requests(), (std::vector<std::string>{"A 1h"}));
    // The job in flight is not aborted. It is booked as failed and still counts as complete, so
    // the status reads 1 complete and 3 cancelled.
    coordinator->requestCancel();
    provider->answer("A 1h");  // no candles: the card fails
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(provider->requests().size(), 1u);
    EXPECT_EQ(coordinator->failedCount(), 1);
    EXPECT_EQ(coordinator->statusMessage(), "Cancelled · 1 complete · 3 cancelled · log saved");
}

TEST_F(RunAllRun, ParallelJobsReportTheOldestUnbookedJob) {
    serveSymbols({"A", "B", "C"});
    // Seeded delays let the answers arrive out of job order, and eight slots are more than the six
    // jobs, so they can all be in flight together.
    provider->setDelaySeed(3);
    coordinator->setMaxParallelJobs(8);
    std::vector<std::string> texts;
    recordTexts(*coordinator, &BacktestRunAllCoordinator::statusMessageChanged,
                &BacktestRunAllCoordinator::statusMessage, texts);
    coordinator->start({"A", "B", "C"}, 3);
    ASSERT_TRUE(waitForEnd());
    std::vector<int> ks;
    // Skips the eight characters of "Running " and lets stoi stop at the slash, so "Running 3/6: C
    // 15m" gives 3.
    for (const auto& t : texts)
        if (startsWith(t, "Running ")) ks.push_back(std::stoi(t.substr(8)));
    ASSERT_FALSE(ks.empty());
    // Strictly rising numbers mean the text follows the oldest job not yet booked. It neither
    // jumps back nor repeats when a later job finishes first.
    for (std::size_t i = 1; i < ks.size(); ++i) EXPECT_LT(ks[i - 1], ks[i]);
    EXPECT_EQ(coordinator->completedCount(), 6);
    EXPECT_TRUE(startsWith(coordinator->statusMessage(), "Done · 6/6 backtests"));
    // These flags are process-wide, so one left set would change the behaviour of whatever runs
    // next.
    EXPECT_FALSE(platform::pass1CaptureActive.load());
    EXPECT_EQ(platform::CardReplayScope::activeCount(), 0);
}

TEST_F(RunAllRun, ARunKeepsCandleBuffersOnlyWhileItRuns) {
    serveSymbols({"A", "B"});
    provider->hold = true;
    coordinator->setMaxParallelJobs(2);
    coordinator->start({"A", "B"}, 3);
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return !provider->requests().empty(); }));
    // While it runs, a dropped list is kept for its next reads.
    marketdata::recycleCandleBuffer(marketdata::takeCandleBuffer(50'000));
    EXPECT_GT(marketdata::keptCandleBufferBytes(), 0u);
    // The keys are copied before hold is lifted. Requests made after that are answered by the
    // provider itself, and just the ones caught earlier need an explicit answer.
    const auto held = provider->requests();
    provider->hold = false;
    for (const auto& key : held) provider->answer(key);
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(startsWith(coordinator->statusMessage(), "Done · "));
    EXPECT_EQ(marketdata::keptCandleBufferBytes(), 0u);
    // Lists its replays drop after the end are freed, not kept.
    marketdata::recycleCandleBuffer(marketdata::takeCandleBuffer(50'000));
    EXPECT_EQ(marketdata::keptCandleBufferBytes(), 0u);
}

TEST_F(RunAllRun, ParallelStartsAreSpreadOverTurnsOfTheEventLoop) {
    serveSymbols({"A", "B", "C"});
    provider->hold = true;
    coordinator->setMaxParallelJobs(4);
    coordinator->start({"A", "B", "C"}, 3);
    // One start per turn: a provider answering inside the call costs the main thread one
    // load per turn, not W.
    EXPECT_EQ(provider->requests().size(), 1u);
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return provider->requests().size() >= 4; }));
    // Ten further turns give a fifth job the chance to start, so the exact comparison below also
    // shows that the limit of four holds.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(provider->requests(), (std::vector<std::string>{"A 15m", "B 15m", "C 15m", "A 5m"}));
    coordinator->requestCancel();
    for (const auto& key : provider->requests()) provider->answer(key);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(provider->requests().size(), 4u);
    // The cancel comes with four of six jobs in flight. Those four finish and are booked, and the
    // two not yet started are cancelled.
    EXPECT_EQ(coordinator->statusMessage(), "Cancelled · 4 complete · 2 cancelled · log saved");
}

// The main thread on its last `keep` allowed CPUs until the end of the scope, as a program
// started under taskset would be; false when it has no more than that.
class MainThreadOnFewerCpus {
public:
    explicit MainThreadOnFewerCpus(int keep) {
        CPU_ZERO(&saved_);
        // Leaves restricted_ false when the mask cannot be read or already has no more than `keep`
        // CPUs. The destructor then has nothing to put back.
        if (sched_getaffinity(0, sizeof saved_, &saved_) != 0 || CPU_COUNT(&saved_) <= keep) return;
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        // Walks down from the highest CPU number and skips those not allowed. With CPUs 0 to 7
        // allowed and keep 3, it picks 7, 6 and 5.
        for (int cpu = CPU_SETSIZE - 1, kept = 0; cpu >= 0 && kept < keep; --cpu) {
            if (!CPU_ISSET(cpu, &saved_)) continue;
            CPU_SET(cpu, &fewer);
            ++kept;
        }
        // Process id 0 means the calling thread, so threads that already exist keep their own
        // mask.
        restricted_ = sched_setaffinity(0, sizeof fewer, &fewer) == 0;
    }
    ~MainThreadOnFewerCpus() {
        // Puts back the mask saved by the constructor, so that the narrowing does not reach later
        // tests in the same process.
        if (restricted_) sched_setaffinity(0, sizeof saved_, &saved_);
    }
    explicit operator bool() const { return restricted_; }

private:
    cpu_set_t saved_;
    bool restricted_ = false;
};

TEST_F(RunAllRun, JobsInFlightFollowTheCpusTheProcessMayUse) {
    serveSymbols({"A", "B", "C", "D"});
    // Threads inherit the mask: the pools start before it narrows, as they do at launch.
    platform::GlobalQueue::userInitiated();
    platform::GlobalQueue::utility();
    MainThreadOnFewerCpus threeCpus(3);
    // Skipping is the honest result on a small machine: the mask was not narrowed, so the expected
    // job count would not follow from it.
    if (!threeCpus) GTEST_SKIP() << "needs more than three CPUs";
    provider->hold = true;
    coordinator->setMaxParallelJobs(0);  // the default: the process's CPUs less the window's
    coordinator->start({"A", "B", "C", "D"}, 3);
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return provider->requests().size() >= 2; }));
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    // Three usable CPUs less one for the window leave two jobs. The turns above would have let a
    // third one show up.
    EXPECT_EQ(provider->requests(), (std::vector<std::string>{"A 15m", "B 15m"}));
    coordinator->requestCancel();
    for (const auto& key : provider->requests()) provider->answer(key);
    ASSERT_TRUE(waitForEnd());
}

// ---- Determinism -------------------------------------------------------------------------

struct RunResult {
    // The text of the run's last log with its ids masked, or empty when the run wrote none.
    std::string json;
    std::vector<session::TradeActivityEvent> activity;
    // Pairs of "symbol_granularity" and summary. A card without a summary is left out, so a failed
    // card shows up as a shorter list.
    std::vector<std::pair<std::string, capital::BacktestSummary>> cards;
    std::string status;
    std::optional<capital::BacktestCompoundingSnapshot> compounding;
    double totalNetPnL = 0;
};

// Log ids differ from run to run even when the figures do not. Replacing them with one fixed mark
// lets two logs be compared as plain text.
std::string maskIds(const std::string& json) {
    static const std::regex uuid(
        "[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-"
        "[0-9A-Fa-f]{12}");
    return std::regex_replace(json, uuid, "<id>");
}

// The values cover the capital limit and compounding switched on and off in each combination. A
// failing test prints them as 0 to 3 through SCOPED_TRACE.
enum class Mode { single, capOnly, compoundingOnly, both };

settings::TradingSettingsSnapshot settingsFor(Mode mode) {
    auto s = runSettings();
    s.capitalLimitEnabled = mode == Mode::capOnly || mode == Mode::both;
    // The amount is set in each mode, but it takes part only when capitalLimitEnabled is true.
    s.capitalLimitUSD = 6000;
    if (mode == Mode::compoundingOnly || mode == Mode::both)
        s.backtestCompoundingPeriod = settings::BacktestCompoundingPeriod::monthly;
    return s;
}

class RunAllDeterminism : public RunAllRunFixture {
protected:
    // Makes one complete run with the given number of jobs and gathers what a user could see of
    // it, with ids neutralised, so that two results can be compared with ==.
    RunResult runOnce(int parallelJobs, std::optional<std::uint64_t> seed) {
        provider->setDelaySeed(seed);
        coordinator->setMaxParallelJobs(parallelJobs);
        runLog->encode = true;
        // Cleared first, so that an empty json in the result means this run wrote no log, not that
        // an older one was picked up.
        runLog->json.clear();
        coordinator->start({"AAA", "BBB", "CCC"}, 3);
        EXPECT_TRUE(waitForEnd());
        QCoreApplication::processEvents();
        RunResult r;
        r.json = runLog->json.empty() ? std::string() : maskIds(runLog->json.back());
        if (const auto list = activity.backtestEvents())
            for (auto e : *list) {
                // Event ids are new in each run, as in the log text, so they are blanked before
                // the events are compared.
                e.id = platform::Uuid{};
                r.activity.push_back(std::move(e));
            }
        for (const auto& card : registry->allCardBacktestSnapshots())
            if (card.summary)
                r.cards.emplace_back(card.symbol + "_" + card.granularity, *card.summary);
        r.status = coordinator->statusMessage();
        r.compounding = coordinator->lastCompoundingSnapshot();
        r.totalNetPnL = coordinator->totalNetPnL();
        return r;
    }
};

// In each mode a run with one job at a time sets the reference. Runs with eight jobs and three
// different delay orders must then reproduce it in log, trades, cards, status and totals.
TEST_F(RunAllDeterminism, AnyNumberOfParallelJobsGivesTheOneThreadResult) {
    serveSymbols({"AAA", "BBB", "CCC"});
    for (const Mode mode : {Mode::single, Mode::capOnly, Mode::compoundingOnly, Mode::both}) {
        SCOPED_TRACE(static_cast<int>(mode));
        settingsStore.applySnapshot(settingsFor(mode));
        const RunResult one = runOnce(1, std::nullopt);
        // An empty log would equal another empty log, so the reference has to hold something
        // first.
        ASSERT_FALSE(one.json.empty());
        EXPECT_FALSE(one.activity.empty());
        EXPECT_EQ(one.cards.size(), 6u);
        EXPECT_TRUE(startsWith(one.status, "Done · 6/6")) << one.status;
        for (const std::uint64_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(seed);
            const RunResult eight = runOnce(8, seed);
            EXPECT_EQ(eight.json, one.json);
            EXPECT_EQ(eight.activity, one.activity);
            EXPECT_EQ(eight.cards, one.cards);
            EXPECT_EQ(eight.status, one.status);
            EXPECT_EQ(eight.compounding, one.compounding);
            // Exact equality of doubles is intended. Floating-point sums depend on the order of
            // their terms, so adding results as they arrive instead of in job order could fail
            // here.
            EXPECT_EQ(eight.totalNetPnL, one.totalNetPnL);
        }
    }
}

// ---- Cancel ------------------------------------------------------------------------------

class RunAllCancel : public RunAllRunFixture {
protected:
    void waitForRequests(std::size_t n) {
        // The count covers the earlier runs of the test as well, so callers add the size the list
        // had before their run.
        ASSERT_TRUE(quillex::testing::waitUntil([&] { return provider->requests().size() >= n; }));
    }
    // Ten jobs, four in flight and blocked. The first two are booked, which dispatches two
    // more; then the cancel: the four in flight finish, nothing more starts.
    void cancelAfterSecondBooking() {
        provider->hold = true;
        coordinator->setMaxParallelJobs(4);
        const std::size_t base = provider->requests().size();
        coordinator->start(kSymbols, 3);
        waitForRequests(base + 4);
        const auto first = provider->requests();
        provider->answer(first[base]);
        provider->answer(first[base + 1]);
        // Waiting for the bookings, not just for the answers, makes sure two slots are free again.
        // The running check rules out a count that belongs to a finished run.
        ASSERT_TRUE(quillex::testing::waitUntil(
            [&] { return coordinator->completedCount() >= 2 && coordinator->isRunning(); }));
        // The two replacement jobs must have been requested before the cancel. Otherwise the
        // number of completed jobs would depend on timing instead of being six.
        waitForRequests(base + 6);
        coordinator->requestCancel();
        const auto requests = provider->requests();
        // Out of order: a later job's completion waits until the earlier ones are booked.
        for (std::size_t i = 5; i >= 2; --i) provider->answer(requests[base + i]);
        ASSERT_TRUE(waitForEnd());
        QCoreApplication::processEvents();
        EXPECT_EQ(provider->requests().size(), base + 6);  // nothing more dispatched
    }
    // Five symbols on two timeframes make the ten jobs that the expected counts rest on.
    const std::vector<std::string> kSymbols{"AAA", "BBB", "CCC", "DDD", "EEE"};
};

// Without an earlier run there is nothing to restore, so the six finished cards, their trades and
// a log of the cancelled kind stay.
TEST_F(RunAllCancel, FirstRunKeepsItsPartialResults) {
    serveSymbols(kSymbols);
    cancelAfterSecondBooking();
    EXPECT_EQ(coordinator->completedCount(), 6);
    EXPECT_EQ(coordinator->statusMessage(), "Cancelled · 6 complete · 4 cancelled · log saved");
    EXPECT_EQ(runLog->kinds, (std::vector<std::string>{"run_all_cancelled"}));
    EXPECT_EQ(phone.texts, (std::vector<std::string>{runAllCancelledText(6, 10)}));
    int withResults = 0;
    // Counts the cards that hold a summary. The four cancelled ones must have none.
    for (const auto& card : registry->allCardBacktestSnapshots())
        withResults += card.summary != nullptr;
    EXPECT_EQ(withResults, 6);
    EXPECT_TRUE(activity.backtestEvents() && !activity.backtestEvents()->empty());
    EXPECT_FALSE(platform::cardReplayActive.load());
}

// Records a complete run, cancels a second one after six of its ten jobs, and checks that what is
// shown is the first run again. The managers behind the replayed cards are the exception, and they
// are marked as such.
TEST_F(RunAllCancel, APreviousRunIsRestored) {
    serveSymbols(kSymbols);
    coordinator->setMaxParallelJobs(8);
    coordinator->start(kSymbols, 3);
    ASSERT_TRUE(waitForEnd());
    QCoreApplication::processEvents();
    // The snapshots are taken before the second run starts, since they are the state that the
    // restore is measured against.
    const auto cards = registry->allCardBacktestSnapshots();
    const auto events = activity.backtestEvents();
    const auto saved = timeline.backtestSnapshot();
    const double net = coordinator->totalNetPnL();
    const double peak = coordinator->portfolioPeakDeployed();
    ASSERT_TRUE(events && !events->empty());
    phone.texts.clear();

    cancelAfterSecondBooking();
    // The six cards replayed before the cancel keep that replay in their managers: their
    // detail sheet says so; the four never replayed again describe the restored run.
    const auto restored = registry->allCardBacktestSnapshots();
    ASSERT_EQ(restored.size(), cards.size());
    int fromCancelled = 0;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        // Compares pointers, so the card must show the very summary object of the earlier run and
        // not a new one with equal figures.
        EXPECT_EQ(restored[i].summary, cards[i].summary) << cards[i].symbol;
        EXPECT_EQ(restored[i].openPositionSide, cards[i].openPositionSide);
        EXPECT_EQ(cards[i].figuresRun, engine::DetailFiguresRun::lastBacktest);
        // A changed generation means that the card's managers were filled again by the cancelled
        // run. It is what separates the six replayed cards from the four untouched ones.
        const bool replayed = restored[i].managersGeneration != cards[i].managersGeneration;
        EXPECT_EQ(restored[i].figuresRun, replayed ? engine::DetailFiguresRun::cancelledRun
                                                   : engine::DetailFiguresRun::lastBacktest);
        fromCancelled += replayed;
        const auto report =
            registry->botStarterFor(cards[i].symbol, cards[i].granularity).makeDetailReport(0);
        // The detail report must name the same run as the snapshot, or the sheet would present the
        // cancelled replay as the restored figures.
        EXPECT_EQ(report.figuresRun, restored[i].figuresRun);
    }
    EXPECT_EQ(fromCancelled, 6);
    EXPECT_EQ(activity.backtestEvents(), events);
    const auto now = timeline.backtestSnapshot();
    EXPECT_EQ(now.cardTimelines, saved.cardTimelines);
    EXPECT_EQ(now.portfolioPeak, saved.portfolioPeak);
    EXPECT_EQ(now.cardCount, saved.cardCount);
    EXPECT_EQ(coordinator->totalNetPnL(), net);
    EXPECT_EQ(coordinator->portfolioPeakDeployed(), peak);
    // The coordinator shows the restored run's ten cards, while the phone text below still tells
    // of the cancelled run, six of ten.
    EXPECT_EQ(coordinator->completedCount(), 10);
    EXPECT_EQ(coordinator->statusMessage(), "Cancelled · previous run restored · log saved");
    EXPECT_EQ(phone.texts.back(), runAllCancelledText(6, 10));
    EXPECT_EQ(runLog->kinds.back(), "run_all_cancelled");
}

// Two moments at which a continuation is already lined up: the split check that would start the
// cards, and the last pass 1 card that would start pass 2.
TEST_F(RunAllCancel, DuringTheSplitCheckOrTheLastPass1CardNothingFollows) {
    serveSymbols({"AAA", "BBB", "CCC"});
    auto s = settingsFor(Mode::capOnly);
    settingsStore.applySnapshot(s);
    holdSplitCheck = true;
    coordinator->start({"AAA", "BBB", "CCC"}, 3);
    coordinator->requestCancel();
    // A split check that hangs does not hold the cancelled run; its late answer starts nothing.
    EXPECT_TRUE(quillex::testing::waitUntil([&] { return !coordinator->isRunning(); }, 2000))
        << "the cancelled run waited for the split check";
    heldSplitCheck();
    QCoreApplication::processEvents();
    EXPECT_FALSE(coordinator->isRunning());
    EXPECT_TRUE(provider->requests().empty());
    EXPECT_EQ(coordinator->statusMessage(), "Cancelled · 0 complete · 6 cancelled · log saved");

    holdSplitCheck = false;
    provider->hold = true;
    coordinator->start({"AAA", "BBB", "CCC"}, 3);
    for (std::size_t i = 0; i < 6; ++i) {
        // The first half made no requests, so the counts start from zero and need no base.
        waitForRequests(i + 1);
        // The cancel comes while the sixth and last card is in flight. That card is still booked,
        // so the status reads 6 complete with no cancelled part, but pass 2 must not begin.
        if (i == 5) coordinator->requestCancel();
        provider->answer(provider->requests()[i]);
    }
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(coordinator->pass2DetailLine().empty());
    EXPECT_FALSE(coordinator->capitalEnforcementPass);
    EXPECT_EQ(coordinator->statusMessage(), "Cancelled · 6 complete · log saved");
    EXPECT_FALSE(platform::pass1CaptureActive.load());
}

// ---- Pass 2 and finish -------------------------------------------------------------------

// Monotonic time moves a second at every read, so no progress report is dropped.
class SteppingClock final : public platform::Clock {
public:
    platform::WallTime now() const override { return inner.now(); }
    std::chrono::steady_clock::time_point monotonicNow() const override {
        // Each read returns a time one second later, so two progress reports are never closer than
        // that. The counter is mutable because the interface method is const, and atomic so that
        // reads from several threads stay distinct.
        return std::chrono::steady_clock::time_point(std::chrono::seconds(++seconds));
    }
    // Returns at once, so code that sleeps on this clock does not slow the test.
    void sleepFor(platform::Duration) override {}
    platform::TimerHandle scheduleOnMain(platform::Duration d, std::function<void()> w) override {
        // Timers go to the inner fake clock, so they do not follow the stepping monotonic time.
        return inner.scheduleOnMain(d, std::move(w));
    }
    platform::FakeClock inner;
    mutable std::atomic<long long> seconds{0};
};

class RunAllPass2 : public RunAllRunFixture {
protected:
    void runWith(const settings::TradingSettingsSnapshot& s, int parallelJobs = 4) {
        // Settings go in before start, so the run is made with them and not with those of the
        // block before.
        settingsStore.applySnapshot(s);
        coordinator->setMaxParallelJobs(parallelJobs);
        coordinator->start({"AAA", "BBB", "CCC"}, 3);
        ASSERT_TRUE(waitForEnd());
    }
};

TEST_F(RunAllPass2, StatusLinesOfEachKindOfRun) {
    serveSymbols({"AAA", "BBB", "CCC"});
    // The return text is optional. When there is none this adds nothing, not even the separator,
    // so the expected status lines hold in both cases.
    const auto returnText = [this] {
        const auto t = coordinator->returnSummaryText();
        return t ? " · " + *t : std::string();
    };
    {
        SCOPED_TRACE("cap on");
        runWith(settingsFor(Mode::capOnly));
        const auto n = coordinator->lastApprovedOpenCount;
        const auto m = coordinator->lastForgoneOpenCount;
        // The status names opens and forgone only when something was admitted; the next block
        // covers the wording for none. The counts come from the coordinator, so the test fixes the
        // wording and not the numbers.
        ASSERT_GT(n, 0);
        EXPECT_EQ(coordinator->pass2DetailLine(), "Pass 2/2 · done · " + std::to_string(n) +
                                                      " opens · " + std::to_string(m) + " forgone");
        EXPECT_EQ(coordinator->statusMessage(), "Done · 6/6 · cap ~$6000 · " + std::to_string(n) +
                                                    " opens · " + std::to_string(m) + " forgone" +
                                                    returnText() + " · log saved");
        EXPECT_EQ(coordinator->pass2ProgressFraction(), 1.0);
        // The run keeps pass 2's counts for its log, not its trades and refusals: the next
        // run holds this one (to restore on a cancel) while it builds its own.
        const auto kept = coordinator->lastCappedBatchResult;
        // Guards the dereferences below. The counts must survive in the kept result, while its
        // lists of trades, refusals and cards must be empty.
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->approvedOpenCount, n);
        EXPECT_EQ(kept->forgoneCapitalLimit, m);
        EXPECT_TRUE(kept->approvedTrades.empty() && kept->forgoneEvents.empty() &&
                    kept->cardResults.empty());
        // The cards show pass 2's capped summaries; their managers keep the uncapped pass 1.
        for (const auto& card : registry->allCardBacktestSnapshots()) {
            ASSERT_TRUE(card.summary) << card.symbol;
            EXPECT_EQ(card.figuresRun, engine::DetailFiguresRun::uncappedFirstPass)
                << card.symbol << " " << card.granularity;
        }
    }
    {
        SCOPED_TRACE("none admitted");
        auto s = settingsFor(Mode::capOnly);
        // A limit of one dollar is too small for any opening in the served data, which brings out
        // the "enforced" wording.
        s.capitalLimitUSD = 1;
        runWith(s);
        EXPECT_EQ(coordinator->lastApprovedOpenCount, 0);
        EXPECT_EQ(coordinator->statusMessage(),
                  "Done · 6/6 · cap ~$1 enforced" + returnText() + " · log saved");
    }
    {
        SCOPED_TRACE("compounding only");
        std::vector<std::string> labels;
        recordTexts(*coordinator, &BacktestRunAllCoordinator::currentLabelChanged,
                    &BacktestRunAllCoordinator::currentLabel, labels);
        runWith(settingsFor(Mode::compoundingOnly));
        // Looks for the label anywhere in the recorded list, because it shows only while the
        // compounding step runs and is gone by the end.
        EXPECT_NE(std::find(labels.begin(), labels.end(), "Compounding"), labels.end());
        EXPECT_EQ(coordinator->pass2DetailLine(),
                  "Compounding done · " + std::to_string(coordinator->lastApprovedOpenCount) +
                      " opens · monthly compound");
        // With no compounding step the suffix built below would have nothing to report.
        ASSERT_GT(compounding.compoundStepCount(), 0);
        // The cap is given in thousands without decimals, so a limit of 12000 reads "12k". The
        // cast makes the division a floating-point one, which leaves the rounding to fixedText.
        const std::string suffix =
            " · compounded " + std::to_string(compounding.compoundStepCount()) + "× · $" +
            std::to_string(compounding.tradeNotionalUSD()) + "/trade · cap ~$" +
            platform::fixedText(double(compounding.capitalLimitUSD()) / 1000, 0) + "k";
        EXPECT_EQ(coordinator->statusMessage(),
                  "Done · 6/6 backtests" + returnText() + suffix + " · log saved");
        // The compounding state must be released at the end, or a later run or card would still
        // trade with compounded amounts.
        EXPECT_FALSE(compounding.runActive());
    }
}

TEST_F(RunAllPass2, FailedCardsCountAsCompletedJobs) {
    serveSymbols({"AAA", "BBB", "CCC", "DDD", "EEE", "FFF"});
    // On twelve jobs, BBB 15m is the second and DDD 5m the tenth. With eight jobs at once the
    // error reported as last must still be that of the later job.
    provider->errors["BBB 15m"] = "boom";
    provider->errors["DDD 5m"] = "no data";
    settingsStore.applySnapshot(settingsFor(Mode::single));
    coordinator->setMaxParallelJobs(8);
    coordinator->start({"AAA", "BBB", "CCC", "DDD", "EEE", "FFF"}, 3);
    ASSERT_TRUE(waitForEnd());
    // Failed cards are part of the 12 and are counted again separately, so the run reads as
    // finished and not as 10 of 12.
    EXPECT_TRUE(startsWith(coordinator->statusMessage(),
                           "Done · 12/12 cards · 2 failed · last: DDD 5m: no data"))
        << coordinator->statusMessage();
    EXPECT_EQ(coordinator->lastCardError(), "DDD 5m: no data");
}

// Runs the same capped run twice, first with a clock on which no progress report is dropped and
// then with one that stands still. Both must begin and end with the same fractions, and nothing
// may arrive after the final status.
TEST_F(RunAllPass2, ProgressIsThrottledAndTheApplyComesLast) {
    serveSymbols({"AAA", "BBB", "CCC"});
    SteppingClock stepping;
    // The throttled pass comes second, so the services last given to the coordinator name the
    // fixture's clock and not the local stepping one, which is destroyed sooner.
    for (const bool throttled : {false, true}) {
        SCOPED_TRACE(throttled);
        RunAllRunServices r;
        r.engines = registry.get();
        r.activity = &activity;
        r.timeline = &timeline;
        r.deployedCapital = &deployed;
        r.testMode = &testMode;
        r.collector = &collector;
        r.archive = &archive;
        r.compounding = &compounding;
        // The fixture's fake clock never moves: every report after the first is dropped.
        r.clock = throttled ? static_cast<platform::Clock*>(&clock) : &stepping;
        r.runLog = runLog;
        r.phone = &phone;
        // Calls done at once, so the run goes straight past its split check.
        r.refreshSplits = [](const std::vector<std::string>&, std::function<void()> done) {
            done();
        };
        coordinator->setRunServices(r);
        std::vector<double> fractions;
        std::vector<std::string> statuses;
        // Collects each fraction as it is signalled. The handle is kept because the list lives for
        // one pass of the loop while the coordinator goes on.
        auto c1 = QObject::connect(
            coordinator.get(), &BacktestRunAllCoordinator::pass2ProgressFractionChanged,
            coordinator.get(), [&] { fractions.push_back(coordinator->pass2ProgressFraction()); });
        runWith(settingsFor(Mode::capOnly));
        const std::string final = coordinator->statusMessage();
        EXPECT_TRUE(startsWith(final, "Done · 6/6 · cap")) << final;
        // Gives queued progress reports a chance to be delivered. One arriving now would overwrite
        // the final status and fail the next line.
        QCoreApplication::processEvents();
        EXPECT_EQ(coordinator->statusMessage(), final);  // no progress after the apply
        QObject::disconnect(c1);
        // The start puts back 0 after an earlier run.
        fractions.erase(fractions.begin(), std::find_if(fractions.begin(), fractions.end(),
                                                        [](double f) { return f > 0; }));
        ASSERT_GE(fractions.size(), 3u);
        EXPECT_EQ(fractions[0], 0.02);
        EXPECT_EQ(fractions[1], 0.05);
        EXPECT_EQ(fractions.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        const bool has92 = std::find(fractions.begin(), fractions.end(), 0.92) != fractions.end();
        const bool has96 = std::find(fractions.begin(), fractions.end(), 0.96) != fractions.end();
        // The 0.92 and 0.96 reports are subject to throttling, so they show only when the clock
        // moves. The first two values and the final 1.0 are seen in both passes.
        EXPECT_EQ(has92, !throttled);
        EXPECT_EQ(has96, !throttled);
        if (!throttled) {
            // The 0.96 report comes directly before 1.0, so no other report falls between it and
            // the end.
            EXPECT_EQ(fractions[fractions.size() - 2], 0.96);
        }

        EXPECT_FALSE(coordinator->isRunning());
        EXPECT_FALSE(platform::pass1CaptureActive.load());
        EXPECT_FALSE(platform::cardReplayActive.load());
        EXPECT_FALSE(compounding.runActive());
    }
}

// A log that cannot be written does not fail the run: both cards still count as done, and only the
// end of the status line changes.
TEST_F(RunAllPass2, ALogNotWrittenSaysSo) {
    serveSymbols({"AAA"});
    runLog->written = false;
    settingsStore.applySnapshot(settingsFor(Mode::single));
    coordinator->start({"AAA"}, 3);
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(startsWith(coordinator->statusMessage(), "Done · 2/2 backtests"));
    EXPECT_TRUE(coordinator->statusMessage().ends_with(" · log not saved"))
        << coordinator->statusMessage();
}

// ---- Faults ------------------------------------------------------------------------------

// A card whose replay throws midway fails with the error named; the run goes on and ends
// (also after a cancel), its log names the card, every thread count gives the same run, and
// the next run is not refused.
TEST_F(RunAllDeterminism, AReplayThatThrowsFailsItsCardAndTheRunEnds) {
    serveSymbols({"AAA", "BBB", "CCC"});
    // The fault comes after the card recorded trades, which must not reach the run.
    std::atomic<std::size_t> recordedBeforeFault{0};
    services->replayStepProbe = [&](std::string_view card, std::int64_t candle) {
        // Other cards pass through untouched. The failing card is let through its first candles,
        // up to 1000, so that it has trades on record when it throws.
        if (card != "BBB_15m" || candle < 1000) return;
        const std::size_t n = activity.bufferedBacktestEvents("BBB", "15m").size();
        if (n > recordedBeforeFault) recordedBeforeFault = n;
        throw std::runtime_error("injected replay fault");
    };
    const std::string failure = "BBB 15m: Replay failed: injected replay fault";
    // Covers a run without and a run with the second pass, since a failed card has to be left out
    // of both.
    for (const Mode mode : {Mode::single, Mode::both}) {
        SCOPED_TRACE(static_cast<int>(mode));
        settingsStore.applySnapshot(settingsFor(mode));
        // Filled by the run with one job, which comes first in the list. The run with eight jobs
        // is then compared with it.
        std::optional<RunResult> one;
        for (const int jobs : {1, 8}) {
            SCOPED_TRACE(jobs);
            provider->setDelaySeed(std::nullopt);
            coordinator->setMaxParallelJobs(jobs);
            runLog->encode = true;
            coordinator->start({"AAA", "BBB", "CCC"}, 3);
            ASSERT_TRUE(waitForEnd(30000)) << "Run All never ended after a card's replay threw";
            QCoreApplication::processEvents();
            EXPECT_EQ(coordinator->completedCount(), 6);
            EXPECT_EQ(coordinator->failedCount(), 1);
            EXPECT_EQ(coordinator->lastCardError(), failure);
            EXPECT_TRUE(startsWith(coordinator->statusMessage(), "Done · 6/6 cards · 1 failed"))
                << coordinator->statusMessage();
            EXPECT_EQ(coordinator->runningCardCount(), 0);
            const engine::BotStarter* bbb = registry->find("BBB", "15m");
            ASSERT_NE(bbb, nullptr);
            // The card's own texts leave out "BBB 15m: ", the prefix that the coordinator adds
            // where several cards are listed together.
            EXPECT_EQ(bbb->backtestLastError(), "Replay failed: injected replay fault");
            EXPECT_EQ(bbb->backtestProgress(), "Replay failed: injected replay fault");
            EXPECT_FALSE(bbb->isBacktestRunning());
            EXPECT_FALSE(bbb->backtestSummary());
            const auto events = activity.backtestEvents();
            ASSERT_TRUE(events);
            // The trades recorded before the fault sat in the card's buffer. They must be
            // discarded with the card and not be merged into the run's events.
            EXPECT_TRUE(std::none_of(events->begin(), events->end(), [](const auto& e) {
                return e.symbol == "BBB" && e.granularity == "15m";
            })) << "the failed card's trades reached the run";
            ASSERT_FALSE(runLog->payloads.empty());
            EXPECT_EQ(runLog->payloads.back().meta.failedCards, std::vector<std::string>{failure});
            const std::string report =
                runLogTextReport(runLog->payloads.back(), "Quillex", "/logs");
            // The newlines at both ends make this match a whole line of the report, not a part of
            // a longer one.
            EXPECT_NE(report.find("\nFailed: " + failure + "\n"), std::string::npos) << report;
            RunResult r;
            r.json = maskIds(runLog->json.back());
            r.status = coordinator->statusMessage();
            r.totalNetPnL = coordinator->totalNetPnL();
            if (one) {
                EXPECT_EQ(r.json, one->json);
                EXPECT_EQ(r.status, one->status);
                EXPECT_EQ(r.totalNetPnL, one->totalNetPnL);
            } else {
                one = r;
            }
        }
    }

    // Confirms that the card really had trades when it threw. If it had none, the check that they
    // stay out of the run would pass without testing anything.
    EXPECT_GT(recordedBeforeFault.load(), 0u);

    // A cancel while the failing card is in flight still ends the run.
    provider->hold = true;
    coordinator->setMaxParallelJobs(8);
    const std::size_t base = provider->requests().size();
    coordinator->start({"AAA", "BBB", "CCC"}, 3);
    // Eight slots hold all six jobs at once, so the failing card is certain to be in flight when
    // the cancel comes.
    ASSERT_TRUE(
        quillex::testing::waitUntil([&] { return provider->requests().size() == base + 6; }));
    coordinator->requestCancel();
    const auto requests = provider->requests();
    for (std::size_t i = base; i < requests.size(); ++i) provider->answer(requests[i]);
    ASSERT_TRUE(waitForEnd(30000)) << "a cancelled Run All never ended after a replay threw";
    // A throwing replay must still give up its place in the count of running cards, even in a
    // cancelled run.
    EXPECT_EQ(coordinator->runningCardCount(), 0);
}

// A card that fails is named where the run's results are read (the coordinator's list, the
// log's JSON and text) and counts for nothing, whichever step failed: its replay, the read of
// its cached window (on the provider's own path, through the real cache) or its booking after
// the results were recorded. The log's figures are those of the same run in which the card
// had no history at all, and a cache that throws, in the read or on the way to serving it, is
// a failure of its own, not a card without history or a bad answer of the service.
TEST_F(RunAllDeterminism, AFailedCardIsNamedAndLeftOutOfEveryFigure) {
    serveSymbols({"AAA", "BBB", "CCC"});
    // Strips the two blocks that are not figures. The meta block has to differ, since it names the
    // failed card, and would otherwise spoil the comparison with the reference.
    const auto blocks = [](const std::string& json) {
        const auto doc = nlohmann::json::parse(json);
        nlohmann::json out = doc;
        out.erase("meta");
        out.erase("settings");
        return out;
    };
    // Searches both the cards and the trade events, since a card could be left out of one and
    // still slip into the other.
    const auto mentionsCard = [](const nlohmann::json& doc) {
        for (const auto& card : doc.at("cards"))
            if (card.at("symbol") == "BBB" && card.at("granularity") == "15m") return true;
        for (const auto& e : doc.at("tradeEvents"))
            if (e.at("symbol") == "BBB" && e.at("granularity") == "15m") return true;
        return false;
    };
    struct Case {
        CardFault fault;
        const char* failure;  // as the coordinator and the log name the card
    };
    // BBB 15m is the second job (the coarsest timeframe first).
    const Case cases[] = {
        {CardFault::replay, "BBB 15m: Replay failed: injected replay fault"},
        {CardFault::cacheRead, "BBB 15m: Reading the cached window failed: injected read fault"},
        {CardFault::afterCacheRead,
         "BBB 15m: Using the cached window failed: injected fault after the read"},
        {CardFault::booking, "BBB 15m: Recording the results failed: injected booking fault"},
    };
    for (const Mode mode : {Mode::single, Mode::both}) {
        SCOPED_TRACE(static_cast<int>(mode));
        settingsStore.applySnapshot(settingsFor(mode));
        // The run in which BBB 15m had no history: what every figure must come to.
        failCard(CardFault::none, "BBB", "15m");
        // An ordinary load error gives the reference run: the card has no history and adds
        // nothing, and the other five cards run as usual.
        provider->errors["BBB 15m"] = "offline";
        const RunResult reference = runOnce(1, std::nullopt);
        provider->errors.clear();
        ASSERT_EQ(coordinator->noHistoryCount(), 1);
        const nlohmann::json expected = blocks(reference.json);
        // Makes sure that the reference itself is free of the card. If it were not, the
        // comparisons would accept a log that still counts it.
        ASSERT_FALSE(mentionsCard(expected));

        for (const Case& c : cases) {
            SCOPED_TRACE(c.failure);
            // The fault is set for one run and removed straight after it, so that neither the
            // checks nor the next case are affected.
            failCard(c.fault, "BBB", "15m");
            const RunResult r = runOnce(1, std::nullopt);
            failCard(CardFault::none, "BBB", "15m");
            EXPECT_EQ(coordinator->completedCount(), 6);
            EXPECT_EQ(coordinator->failedCount(), 1);
            // A card that failed is not a card without history. The two are counted apart,
            // although both add nothing to the figures.
            EXPECT_EQ(coordinator->noHistoryCount(), 0);
            EXPECT_EQ(coordinator->failedCards(), std::vector<std::string>{c.failure});
            EXPECT_EQ(coordinator->lastCardError(), c.failure);
            // Matters most for the booking fault, where results had already been recorded and have
            // to be taken back.
            EXPECT_FALSE(registry->find("BBB", "15m")->backtestSummary());
            // The card's face says why, whatever step failed.
            EXPECT_EQ(registry->find("BBB", "15m")->backtestLastError(),
                      std::string(c.failure).substr(std::string("BBB 15m: ").size()));
            ASSERT_FALSE(r.json.empty());
            const auto doc = nlohmann::json::parse(r.json);
            // The default turns an absent key into a null value, so the expectation fails with a
            // readable difference instead of an exception.
            EXPECT_EQ(doc.at("meta").value("failedCards", nlohmann::json()),
                      nlohmann::json::array({c.failure}));
            EXPECT_FALSE(mentionsCard(doc)) << "the failed card reached the log's figures";
            const nlohmann::json got = blocks(r.json);
            // Compares block by block so that a failure names the block that differs. The size
            // check after it catches a block that the reference does not have.
            for (const auto& [key, value] : expected.items())
                EXPECT_TRUE(got.contains(key) && got.at(key) == value) << key << " differs";
            EXPECT_EQ(got.size(), expected.size());
            // The cards add up to the total the portfolio reports.
            if (mode == Mode::single) {
                // The sum is taken from the written JSON, so it tests the log as a reader would
                // add it up. The tolerance covers floating-point error only.
                double sum = 0;
                for (const auto& card : doc.at("cards")) sum += card.at("netPnL").get<double>();
                EXPECT_NEAR(sum, doc.at("portfolio").at("totalNetPnL").get<double>(), 1e-6);
            }
            EXPECT_NE(runLogTextReport(runLog->payloads.back(), "Quillex", "/logs")
                          .find(std::string("\nFailed: ") + c.failure + "\n"),
                      std::string::npos);
        }
    }
    // A run without a failed card keeps the log's keys as they were.
    const RunResult clean = runOnce(1, std::nullopt);
    EXPECT_FALSE(nlohmann::json::parse(clean.json).at("meta").contains("failedCards"));
}

}  // namespace
}  // namespace quillex::runall::testing
