#include <gtest/gtest.h>

#include <regex>

#include "RunAllRunFixture.h"

namespace quillex::runall::testing {
namespace {

using Job = BacktestRunAllCoordinator::Job;

// Every value a text signal showed, in order.
std::vector<std::string> recordTexts(BacktestRunAllCoordinator& c,
                                     void (BacktestRunAllCoordinator::*signal)(),
                                     const std::string& (BacktestRunAllCoordinator::*getter)()
                                         const,
                                     std::vector<std::string>& out) {
    QObject::connect(&c, signal, &c, [&c, &out, getter] { out.push_back((c.*getter)()); });
    return out;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

class RunAllRun : public RunAllRunFixture {};

TEST_F(RunAllRun, JobOrderAndTheGuardsOfStart) {
    auto s = runSettings();
    s.enabledGranularities = {"5m", "1h"};
    settingsStore.applySnapshot(s);
    holdSplitCheck = true;

    // Nothing to run: no symbols, or no timeframe.
    coordinator->start({}, 3);
    auto none = s;
    none.enabledGranularities = {};
    settingsStore.applySnapshot(none);
    coordinator->start({"A", "B"}, 3);
    EXPECT_FALSE(coordinator->hasStarted());
    EXPECT_TRUE(coordinator->statusMessage().empty());
    EXPECT_TRUE(splitChecks.empty());

    // A card backtest running on its own.
    settingsStore.applySnapshot(s);
    coordinator->cardBacktestDidStart();
    coordinator->start({"A", "B"}, 3);
    EXPECT_FALSE(coordinator->hasStarted());
    coordinator->cardBacktestDidFinish();

    // Repeated symbols keep their first place.
    coordinator->start({"A", "B", "A"}, 3);
    EXPECT_EQ(coordinator->pendingJobs,
              (std::vector<Job>{{"A", "1h"}, {"B", "1h"}, {"A", "5m"}, {"B", "5m"}}));
    EXPECT_EQ(coordinator->totalCount(), 4);
    EXPECT_EQ(timeline.backtestExpectedCardCount(), 4);
    EXPECT_EQ(splitChecks, (std::vector<std::vector<std::string>>{{"A", "B"}}));

    // Already running.
    coordinator->start({"C"}, 6);
    EXPECT_EQ(coordinator->pendingJobs.size(), 4u);
    EXPECT_EQ(coordinator->months, 3);
    EXPECT_EQ(splitChecks.size(), 1u);

    coordinator->requestCancel();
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
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 4),
              (std::vector<std::string>{"Starting run-all (4 backtests)…",
                                        "Checking splits for 2 symbols…",
                                        "Starting run-all (4 backtests)…", "Running 1/4: A 1h"}));
    EXPECT_EQ(coordinator->currentLabel(), "A · 1h");
    EXPECT_EQ(coordinator->currentCardID(), "A_1h");
    QCoreApplication::processEvents();
    EXPECT_EQ(provider->requests(), (std::vector<std::string>{"A 1h"}));
    coordinator->requestCancel();
    provider->answer("A 1h");  // no candles: the card fails
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(provider->requests().size(), 1u);
    EXPECT_EQ(coordinator->failedCount(), 1);
    EXPECT_EQ(coordinator->statusMessage(), "Cancelled · 1/4 complete · log saved");
}

TEST_F(RunAllRun, ParallelJobsReportTheOldestUnbookedJob) {
    serveSymbols({"A", "B", "C"});
    provider->setDelaySeed(3);
    coordinator->setMaxParallelJobs(8);
    std::vector<std::string> texts;
    recordTexts(*coordinator, &BacktestRunAllCoordinator::statusMessageChanged,
                &BacktestRunAllCoordinator::statusMessage, texts);
    coordinator->start({"A", "B", "C"}, 3);
    ASSERT_TRUE(waitForEnd());
    std::vector<int> ks;
    for (const auto& t : texts)
        if (startsWith(t, "Running ")) ks.push_back(std::stoi(t.substr(8)));
    ASSERT_FALSE(ks.empty());
    for (std::size_t i = 1; i < ks.size(); ++i) EXPECT_LT(ks[i - 1], ks[i]);
    EXPECT_EQ(coordinator->completedCount(), 6);
    EXPECT_TRUE(startsWith(coordinator->statusMessage(), "Done · 6/6 backtests"));
    EXPECT_FALSE(platform::pass1CaptureActive.load());
    EXPECT_EQ(platform::CardReplayScope::activeCount(), 0);
}

}  // namespace
}  // namespace quillex::runall::testing
