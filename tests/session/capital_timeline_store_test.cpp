// The capital timeline store: card order, replacing in place, deferred batches and their
// throttled portfolio merge on a fake clock, end of batch, snapshot and restore (sharing, not
// copying), reset and the idle live half.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>

#include "session/CapitalTimelineStore.h"
#include "support/fakes/FakeClock.h"

using namespace quillex::session;
using namespace std::chrono_literals;
using quillex::platform::FakeClock;

namespace {

constexpr double kT0 = 1'700'000'000;

// The card holds one block of capital: it rises to amount at from and returns to 0 at until, so
// from must come before until. The peak fields are filled in by hand to agree with those two
// events.
CardCapitalTimeline card(std::string symbol, std::string granularity, double amount,
                         double from = kT0, double until = kT0 + 3600) {
    CardCapitalTimeline timeline;
    timeline.symbol = std::move(symbol);
    timeline.granularity = std::move(granularity);
    timeline.maxDeployedPeak = amount;
    timeline.peakAt = from;
    timeline.events = {{from, amount}, {until, 0}};
    return timeline;
}

// Lists the card keys, symbol and granularity joined by an underscore, in the order in which the
// store publishes them.
std::vector<std::string> keys(const CapitalTimelineStore& store) {
    std::vector<std::string> out;
    for (const auto& c : *store.backtestCardTimelines()) out.push_back(c->cardKey());
    return out;
}

// Every published and plain backtest field, for comparing two stores.
struct BacktestState {
    // Cards are held by value, so two stores compare equal when their contents match, even if they
    // share no card objects.
    std::vector<CardCapitalTimeline> cards;
    std::vector<DeploymentEvent> merged;
    double peak;
    std::optional<double> peakAt;
    double sumOfPeaks;
    int months, cardCount, expected;
    bool inProgress, defer;
    std::size_t pending;
    // The defaulted comparison is exact for the doubles too, so the sums and peaks of two stores
    // must agree to the last bit, not just closely.
    bool operator==(const BacktestState&) const = default;
};

// Pending cards enter the state only by their number; a difference in their contents alone would
// not show.
BacktestState state(const CapitalTimelineStore& s) {
    BacktestState out{{},
                      *s.backtestMergedEvents(),
                      s.backtestPortfolioPeak(),
                      s.backtestPortfolioPeakAt(),
                      s.backtestSumOfCardPeaks(),
                      s.backtestMonths(),
                      s.backtestCardCount(),
                      s.backtestExpectedCardCount(),
                      s.backtestBatchInProgress(),
                      s.deferBacktestMerge(),
                      s.pendingCardTimelines().size()};
    for (const auto& c : *s.backtestCardTimelines()) out.cards.push_back(*c);
    return out;
}

// The derived fields equal what the merge gives for the published cards.
void expectSettled(const CapitalTimelineStore& s) {
    // Recomputes the curve from the published cards, so this check holds only when no throttled
    // merge is waiting. During a batch the cards can be ahead of the curve.
    const auto merged = CapitalTimelineStore::mergeCardTimelines(*s.backtestCardTimelines());
    EXPECT_EQ(*s.backtestMergedEvents(), merged.events);
    EXPECT_EQ(s.backtestPortfolioPeak(), merged.peak);
    EXPECT_EQ(s.backtestPortfolioPeakAt(), merged.peakAt);
    EXPECT_EQ(s.backtestCardCount(), static_cast<int>(s.backtestCardTimelines()->size()));
    // Added in published order, because the comparison below is exact and another order could
    // round differently.
    double sum = 0;
    for (const auto& c : *s.backtestCardTimelines()) sum += c->maxDeployedPeak;
    EXPECT_EQ(s.backtestSumOfCardPeaks(), sum);
}

// Puts the store into the state of a running batch. endBacktestBatch switches the two flags off
// again but leaves the job count as it is.
void startBatch(CapitalTimelineStore& s, int jobs) {
    s.setDeferBacktestMerge(true);
    s.setBacktestBatchInProgress(true);
    s.setBacktestExpectedCardCount(jobs);
}

class CapitalTimelineStoreTest : public ::testing::Test {
protected:
    // Declared before the store, which is given its address: members are built in this order and
    // destroyed in reverse, so the clock outlives the store.
    FakeClock clock;
    CapitalTimelineStore store{&clock};
};

}  // namespace

TEST_F(CapitalTimelineStoreTest, StartsEmptyWithTheLiveHalfIdle) {
    EXPECT_TRUE(store.backtestCardTimelines()->empty());
    EXPECT_TRUE(store.backtestMergedEvents()->empty());
    EXPECT_TRUE(store.liveSamples()->empty());
    EXPECT_EQ(store.lastLiveDeployed(), -1);
    EXPECT_EQ(store.lastLiveOpenCount(), -1);
    EXPECT_FALSE(store.liveRecordingEnabled());
    // With live recording off the sample is dropped completely: no list entry, no peak, and the
    // last values stay at -1.
    store.recordLiveSample(3, 5000);
    EXPECT_TRUE(store.liveSamples()->empty());
    EXPECT_EQ(store.livePeakDeployed(), 0);
    EXPECT_EQ(store.lastLiveDeployed(), -1);
}

TEST_F(CapitalTimelineStoreTest, CardsSortBySymbolThenGranularityAsPlainText) {
    store.ingestCardTimeline(card("MSFT", "5m", 10), 12);
    store.ingestCardTimeline(card("AAPL", "5m", 20), 12);
    // As text "15m" sorts before "5m", because '1' comes before '5'. This last ingest also sets
    // the months to 24.
    store.ingestCardTimeline(card("AAPL", "15m", 30), 24);
    EXPECT_EQ(keys(store), (std::vector<std::string>{"AAPL_15m", "AAPL_5m", "MSFT_5m"}));
    EXPECT_EQ(store.backtestMonths(), 24);
    expectSettled(store);
    EXPECT_EQ(store.backtestSumOfCardPeaks(), 60);
}

TEST_F(CapitalTimelineStoreTest, IngestOutsideABatchReplacesInPlaceAndLeavesOthersShared) {
    store.ingestCardTimeline(card("AAPL", "5m", 10), 12);
    store.ingestCardTimeline(card("MSFT", "5m", 20), 12);
    // Keeps the card object itself, so that the later comparison can tell sharing from an equal
    // copy.
    const CardTimelinePtr msft = store.backtestCardTimelines()->at(1);

    // The new AAPL card starts 60 later than MSFT's. The total is 20 at first and 99 + 20 = 119
    // from kT0 + 60, which is therefore the peak time.
    store.ingestCardTimeline(card("AAPL", "5m", 99, kT0 + 60), 12);
    ASSERT_EQ(keys(store), (std::vector<std::string>{"AAPL_5m", "MSFT_5m"}));
    EXPECT_EQ(store.backtestCardTimelines()->at(0)->maxDeployedPeak, 99);
    EXPECT_EQ(store.backtestCardTimelines()->at(1), msft);  // the same object, not a copy
    expectSettled(store);
    EXPECT_EQ(store.backtestPortfolioPeak(), 119);
    EXPECT_EQ(store.backtestPortfolioPeakAt(), kT0 + 60);

    store.ingestCardTimeline(card("GOOG", "5m", 5), 12);
    EXPECT_EQ(keys(store), (std::vector<std::string>{"AAPL_5m", "GOOG_5m", "MSFT_5m"}));
    expectSettled(store);
}

TEST_F(CapitalTimelineStoreTest, DeferredIngestPublishesOnlyTheBatchSorted) {
    store.ingestCardTimeline(card("XOM", "5m", 10), 12);
    store.ingestCardTimeline(card("ZM", "5m", 10), 12);
    startBatch(store, 2);

    // The first deferred ingest already replaces the published list, so XOM and ZM from before the
    // batch vanish at once rather than at its end.
    store.ingestCardTimeline(card("BBB", "5m", 40), 6);
    EXPECT_EQ(keys(store), (std::vector<std::string>{"BBB_5m"}));
    store.ingestCardTimeline(card("AAA", "5m", 25), 6);
    EXPECT_EQ(keys(store), (std::vector<std::string>{"AAA_5m", "BBB_5m"}));
    // Count and sum of peaks follow each ingest at once; the curve waits for its delay.
    EXPECT_EQ(store.backtestCardCount(), 2);
    EXPECT_EQ(store.backtestSumOfCardPeaks(), 65);
    EXPECT_TRUE(store.batchMergePending());
    EXPECT_EQ(store.pendingCardTimelines().size(), 2u);

    // Ending the batch merges right away without the clock moving. Both cards hold their capital
    // over the same span, so the peak is 40 + 25 = 65, equal to the sum of peaks.
    store.endBacktestBatch();
    EXPECT_FALSE(store.deferBacktestMerge());
    EXPECT_FALSE(store.backtestBatchInProgress());
    EXPECT_EQ(store.backtestExpectedCardCount(), 2);  // kept until reset or restore
    EXPECT_TRUE(store.pendingCardTimelines().empty());
    EXPECT_FALSE(store.batchMergePending());
    EXPECT_EQ(keys(store), (std::vector<std::string>{"AAA_5m", "BBB_5m"}));
    expectSettled(store);
    EXPECT_EQ(store.backtestPortfolioPeak(), 65);
}

TEST_F(CapitalTimelineStoreTest, EndingABatchWithNothingPendingPublishesAnEmptyPortfolio) {
    store.ingestCardTimeline(card("AAPL", "5m", 10), 12);
    startBatch(store, 4);
    // Only the batch's own cards are published at its end. None arrived, so the earlier AAPL card
    // goes as well.
    store.endBacktestBatch();
    EXPECT_TRUE(store.backtestCardTimelines()->empty());
    EXPECT_TRUE(store.backtestMergedEvents()->empty());
    EXPECT_EQ(store.backtestCardCount(), 0);
    EXPECT_EQ(store.backtestSumOfCardPeaks(), 0);
    EXPECT_EQ(store.backtestPortfolioPeak(), 0);
    EXPECT_EQ(store.backtestPortfolioPeakAt(), std::nullopt);
}

TEST_F(CapitalTimelineStoreTest, DeferredManyAtOnceKeepsTheLastOfACardKey) {
    startBatch(store, 2);
    // Three cards with two keys: the second AAPL card, with 30, takes the place of the one with
    // 10, even within a single call.
    store.ingestCardTimelines(
        {card("AAPL", "5m", 10), card("MSFT", "5m", 20), card("AAPL", "5m", 30)}, 18);
    EXPECT_EQ(keys(store), (std::vector<std::string>{"AAPL_5m", "MSFT_5m"}));
    EXPECT_EQ(store.backtestCardTimelines()->at(0)->maxDeployedPeak, 30);
    store.endBacktestBatch();
    expectSettled(store);
    EXPECT_EQ(store.backtestMonths(), 18);
}

TEST_F(CapitalTimelineStoreTest, SnapshotAndRestoreShareTheListsAndClearTheBatch) {
    store.ingestCardTimeline(card("AAPL", "5m", 10), 12);
    store.ingestCardTimeline(card("MSFT", "15m", 20, kT0 + 300), 12);
    // The snapshot shares its lists with the store, so later changes must publish new lists;
    // altering these in place would change the saved state too.
    const BacktestTimelineSnapshot saved = store.backtestSnapshot();
    EXPECT_EQ(saved.cardTimelines, store.backtestCardTimelines());  // shared, not copied
    EXPECT_EQ(saved.mergedEvents, store.backtestMergedEvents());
    const BacktestState before = state(store);

    store.resetBacktest();
    // Leaves a pending card and a waiting merge behind, so that the restore has something to
    // discard.
    startBatch(store, 8);
    store.ingestCardTimeline(card("TSLA", "5m", 70), 3);

    store.restoreBacktestSnapshot(saved);
    EXPECT_EQ(store.backtestCardTimelines(), saved.cardTimelines);
    EXPECT_EQ(store.backtestMergedEvents(), saved.mergedEvents);
    // The whole state matches, including an expected card count of 0, since no batch had been
    // started before the snapshot.
    EXPECT_EQ(state(store), before);
    EXPECT_EQ(store.backtestExpectedCardCount(), 0);
    EXPECT_FALSE(store.backtestBatchInProgress());
    EXPECT_FALSE(store.deferBacktestMerge());
    EXPECT_TRUE(store.pendingCardTimelines().empty());
    EXPECT_FALSE(store.batchMergePending());

    // Restored as saved, even when the saved figures are not what a merge would give.
    BacktestTimelineSnapshot odd = saved;
    odd.portfolioPeak = 12345;
    odd.cardCount = 7;
    store.restoreBacktestSnapshot(odd);
    EXPECT_EQ(store.backtestPortfolioPeak(), 12345);
    EXPECT_EQ(store.backtestCardCount(), 7);
    // Far beyond the 0.5 s merge delay, so a merge left over from the batch would have replaced
    // the odd figures by now.
    clock.advance(5s);  // nothing was left waiting to overwrite them
    EXPECT_EQ(store.backtestPortfolioPeak(), 12345);
}

TEST_F(CapitalTimelineStoreTest, ResetEmptiesTheBacktestHalfAndLeavesTheLiveHalfInitial) {
    store.ingestCardTimeline(card("AAPL", "5m", 10), 12);
    startBatch(store, 3);
    store.ingestCardTimeline(card("MSFT", "5m", 10), 12);
    // Created after the ingests so that it counts only the signals of the reset.
    QSignalSpy liveSamples(&store, &CapitalTimelineStore::liveSamplesChanged);

    store.resetBacktest();
    // The values follow the field order of BacktestState: lists, peak, peak time, sum of peaks,
    // months, card count, expected count, two flags, pending count.
    EXPECT_EQ(state(store), (BacktestState{{}, {}, 0, std::nullopt, 0, 0, 0, 0, false, false, 0}));
    EXPECT_FALSE(store.batchMergePending());
    EXPECT_TRUE(store.liveSamples()->empty());
    EXPECT_EQ(store.livePeakDeployed(), 0);
    EXPECT_EQ(store.livePeakAt(), std::nullopt);
    EXPECT_EQ(store.livePeakOpenPositions(), 0);
    EXPECT_EQ(store.lastLiveDeployed(), -1);
    EXPECT_EQ(store.lastLiveOpenCount(), -1);
    EXPECT_EQ(liveSamples.count(), 1);  // clearLive rewrote the initial values
}

TEST_F(CapitalTimelineStoreTest, IngestOrderDoesNotChangeTheState) {
    std::vector<CardCapitalTimeline> cards;
    // AAPL appears twice but with different granularities, so all five keys differ. With a
    // repeated key the last ingest would win and the order would matter.
    const char* symbols[] = {"QQQ", "AAPL", "SPY", "AAPL", "MSFT"};
    const char* grans[] = {"5m", "15m", "3m", "5m", "10m"};
    for (int i = 0; i < 5; ++i)
        cards.push_back(card(symbols[i], grans[i], 10.01 * (i + 1), kT0 + 300.0 * (i % 3),
                             kT0 + 900.0 + 300.0 * i));
    for (bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "deferred" : "merging");
        // Both stores run on the same clock, which isn't advanced here, so in the deferred case
        // the curve is first merged at the end of the batch.
        CapitalTimelineStore forward(&clock), backward(&clock);
        if (deferred) {
            startBatch(forward, 5);
            startBatch(backward, 5);
        }
        for (const auto& c : cards) forward.ingestCardTimeline(c, 12);
        for (auto it = cards.rbegin(); it != cards.rend(); ++it)
            backward.ingestCardTimeline(*it, 12);
        if (deferred) {
            forward.endBacktestBatch();
            backward.endBacktestBatch();
        }
        // Amounts such as 10.01 and 30.03 make the sum sensitive to order; exact equality requires
        // it to be taken in an order that doesn't depend on the ingests.
        EXPECT_EQ(state(forward), state(backward));
        expectSettled(forward);
    }
}

TEST_F(CapitalTimelineStoreTest, ABatchOf160CardsOverThreeSecondsMergesAtMostSevenTimes) {
    QSignalSpy merges(&store, &CapitalTimelineStore::backtestMergedEventsChanged);
    QSignalSpy cardLists(&store, &CapitalTimelineStore::backtestCardTimelinesChanged);
    store.resetBacktest();
    // The reset publishes too, so the counts start again from 0 after it.
    merges.clear();
    cardLists.clear();
    startBatch(store, 160);

    std::vector<CardCapitalTimeline> all;
    for (int i = 0; i < 160; ++i) {
        // Forty symbols with four granularities each give 160 distinct keys, which is why the card
        // count is i + 1 after each ingest.
        std::string symbol = "S" + std::to_string(i / 4);
        const char* grans[] = {"3m", "5m", "10m", "15m"};
        all.push_back(
            card(symbol, grans[i % 4], 100.25 + i, kT0 + 60.0 * (i % 37), kT0 + 5000 + 60.0 * i));
        store.ingestCardTimeline(all.back(), 24);
        EXPECT_EQ(store.backtestCardCount(), i + 1);
        // 3,000,000 / 160 = 18,750 microseconds per card. With a merge waiting 0.5 s after the
        // ingest that starts it, 3 s leave room for at most six, and the end of the batch adds
        // one: seven.
        clock.advance(std::chrono::microseconds(3'000'000 / 160));
    }
    // Checked before the batch ends, so that whatever the end publishes isn't counted.
    EXPECT_EQ(cardLists.count(), 160);  // every ingest shows its card at once
    store.endBacktestBatch();
    EXPECT_LE(merges.count(), 7);
    EXPECT_GE(merges.count(), 2);  // the throttled merges did run during the batch

    CapitalTimelineStore reference(&clock);
    // The reference takes all the cards in one call outside a batch: deferring may change when the
    // curve is merged, but not the final state.
    reference.ingestCardTimelines(all, 24);
    reference.setBacktestExpectedCardCount(160);  // end of batch keeps the run's job count
    EXPECT_EQ(state(store), state(reference));
    expectSettled(store);
}

TEST_F(CapitalTimelineStoreTest, AThrottledMergeRunsAfterItsDelayAndShowsTheWholeBatch) {
    startBatch(store, 3);
    store.ingestCardTimeline(card("AAA", "5m", 10), 12);
    clock.advance(200ms);
    // A second ingest doesn't restart the delay. The merge is due 500 ms after the first one, and
    // 200 + 300 reaches exactly that; it then covers both cards, 10 + 20 = 30.
    store.ingestCardTimeline(card("BBB", "5m", 20), 12);
    EXPECT_TRUE(store.backtestMergedEvents()->empty());
    clock.advance(300ms);  // 0.5 s after the first ingest
    EXPECT_FALSE(store.batchMergePending());
    expectSettled(store);
    EXPECT_EQ(store.backtestPortfolioPeak(), 30);
}
