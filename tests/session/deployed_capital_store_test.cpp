// The deployed-capital book: sync from summaries (flat cards, repeats, order), the card
// engine's line write, reset, publishing from a worker with the values of the call, and a
// reader of totalDeployed on another thread while the main thread publishes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <atomic>
#include <thread>

#include "session/CapitalTimelineStore.h"
#include "session/DeployedCapitalStore.h"

using namespace quillex::session;

namespace {

// The fields the sync reads of a card's backtest summary.
struct Summary {
    std::string symbol;
    std::string granularity;
    double deployedAtEnd = 0;
    int openPositionsAtEnd = 0;
    double unrealizedPnL = 0;
};

void drainMain() {
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents();
}

std::vector<std::string> ids(const DeployedCapitalStore& store) {
    std::vector<std::string> out;
    for (const auto& line : *store.lines()) out.push_back(line.id);
    return out;
}

class DeployedCapitalStoreTest : public ::testing::Test {
protected:
    CapitalTimelineStore timeline;
    DeployedCapitalStore store{&timeline};
};

}  // namespace

TEST_F(DeployedCapitalStoreTest, SyncKeepsCardsWithOpenPositionsOrderedBySymbolThenTimeframeText) {
    store.syncFromBacktestSummaries(std::vector<Summary>{
        {"MSFT", "5m", 1000, 1, -5},
        {"AAPL", "5m", 500, 2, 10.5},
        {"TSLA", "5m", 0, 0, 0},  // ended flat
        {"AAPL", "15m", 250, 1, -0.25},
        {"MSFT", "5m", 2000, 3, 7},  // a later summary of a card wins
    });
    EXPECT_EQ(ids(store), (std::vector<std::string>{"AAPL_15m", "AAPL_5m", "MSFT_5m"}));
    EXPECT_EQ(store.lines()->back(), (ExposureLine{"MSFT_5m", "MSFT", "5m", 2000, 3, 7}));
    EXPECT_EQ(store.totalDeployed(), 2750);
    EXPECT_EQ(store.totalOpenPositions(), 6);
    EXPECT_EQ(store.totalUnrealizedPnL(), 17.25);
}

TEST_F(DeployedCapitalStoreTest, AnEmptyOrAllFlatSyncEmptiesTheBook) {
    const std::vector<std::vector<Summary>> syncs = {{}, {{"AAPL", "5m", 300, 0, 0}}};
    for (const auto& summaries : syncs) {
        store.syncFromBacktestSummaries(std::vector<Summary>{{"QQQ", "3m", 100, 1, 1}});
        ASSERT_EQ(store.lines()->size(), 1u);
        QSignalSpy lines(&store, &DeployedCapitalStore::linesChanged);
        store.syncFromBacktestSummaries(summaries);
        EXPECT_EQ(lines.count(), 1);
        EXPECT_TRUE(store.lines()->empty());
        EXPECT_EQ(store.totalDeployed(), 0);
        EXPECT_EQ(store.totalOpenPositions(), 0);
        EXPECT_EQ(store.totalUnrealizedPnL(), 0);
    }
}

TEST_F(DeployedCapitalStoreTest, TheCardLineIsKeptOnlyWhileCapitalIsInOpenPositions) {
    struct Step {
        double deployed;
        int openCount;
        std::vector<std::string> expected;
    };
    const Step steps[] = {
        {1500, 2, {"AAPL_5m", "MSFT_5m"}},
        {0, 2, {"MSFT_5m"}},  // nothing deployed
        {1500, 2, {"AAPL_5m", "MSFT_5m"}},
        {1500, 0, {"MSFT_5m"}},  // no position open
    };
    store.updateCardLine("MSFT", "5m", 100, 1, 0);
    for (const auto& step : steps) {
        store.updateCardLine("AAPL", "5m", step.deployed, step.openCount, 3);
        EXPECT_EQ(ids(store), step.expected);
    }
    EXPECT_EQ(store.totalDeployed(), 100);
}

TEST_F(DeployedCapitalStoreTest, ResetPublishesEmptyLinesAndZeroTotals) {
    store.updateCardLine("AAPL", "5m", 1500, 2, 3);
    QSignalSpy deployed(&store, &DeployedCapitalStore::totalDeployedChanged);
    store.reset();
    EXPECT_EQ(deployed.count(), 1);
    EXPECT_TRUE(store.lines()->empty());
    EXPECT_EQ(store.totalDeployed(), 0);
    EXPECT_EQ(store.totalOpenPositions(), 0);
    // The live sample it sends is ignored: live recording is never on.
    EXPECT_TRUE(timeline.liveSamples()->empty());
    EXPECT_EQ(timeline.lastLiveDeployed(), -1);
}

TEST_F(DeployedCapitalStoreTest, PublishingFromAWorkerUsesTheTotalsOfTheCall) {
    store.updateCardLine("AAPL", "5m", 100, 1, 0);
    std::vector<double> seen;
    QObject::connect(&store, &DeployedCapitalStore::totalDeployedChanged,
                     [&] { seen.push_back(store.totalDeployed()); });
    std::thread worker([&] {
        store.publishTotals(false);                    // the book holds 100 now
        store.updateCardLine("MSFT", "5m", 50, 1, 0);  // then changes before the main thread runs
        store.updateCardLine("AAPL", "5m", 0, 0, 0);
    });
    worker.join();
    EXPECT_TRUE(seen.empty());  // nothing is assigned off the main thread
    drainMain();
    EXPECT_EQ(seen, (std::vector<double>{100, 150, 50}));
    EXPECT_EQ(ids(store), (std::vector<std::string>{"MSFT_5m"}));
}

TEST_F(DeployedCapitalStoreTest, AReaderOnAnotherThreadSeesOnlyPublishedTotals) {
    constexpr int kPublishes = 2000;
    std::atomic<bool> done{false};
    std::atomic<bool> wentBackwards{false};
    std::thread reader([&] {
        double last = 0;
        while (!done.load()) {
            const double now = store.totalDeployed();
            if (now < last) wentBackwards = true;
            last = now;
        }
    });
    for (int i = 1; i <= kPublishes; ++i) store.updateCardLine("AAPL", "5m", i, 1, 0);
    done = true;
    reader.join();
    EXPECT_FALSE(wentBackwards.load());
    EXPECT_EQ(store.totalDeployed(), kPublishes);
}
