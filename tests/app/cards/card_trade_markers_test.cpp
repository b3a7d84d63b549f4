// Trade markers of a card's chart: the filter rules on hand-made lists, the index against a
// linear scan on random lists (ordered and not), and the shared indexer: one build per turn,
// none during Run All, one at its end, a superseded build dropped.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <numeric>
#include <random>

#include "app/cards/CardTradeMarkers.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeCardStatsSource.h"

using namespace quillex::app;
using quillex::session::TradeActivityEvent;
using Kind = TradeActivityEvent::Kind;

namespace {

// Tests three layers against each other. Hand-written expectations fix the filter rules of
// makeCardChartMarkers; scan() then applies that function to whole lists and serves as the
// reference for CardActivityIndex. The indexer builds such an index in the background, so its test
// runs the event loop and counts indexChanged signals to see when a build has been published. List
// sizes and event times show which list an index was built from.
TradeActivityEvent event(std::uint64_t id, Kind kind, double time, std::string symbol = "AAPL",
                         std::string granularity = "5m", bool win = false) {
    TradeActivityEvent e;
    e.id = quillex::platform::Uuid{0, id};
    e.kind = kind;
    e.time = time;
    e.symbol = std::move(symbol);
    e.granularity = std::move(granularity);
    e.isWin = win;
    return e;
}

// Passes the position of every event, so the filter alone decides what is kept. The output starts
// with one leftover marker, which would show up in the result if the call appended instead of
// replacing.
std::vector<CardChartMarker> scan(const std::vector<TradeActivityEvent>& events,
                                  std::optional<double> start, std::string symbol = "AAPL",
                                  std::string granularity = "5m") {
    std::vector<std::uint32_t> all(events.size());
    std::iota(all.begin(), all.end(), 0u);
    std::vector<CardChartMarker> out{{}};  // cleared by the call
    makeCardChartMarkers(events, all, symbol, granularity, start, out);
    return out;
}

}  // namespace

TEST(CardTradeMarkers, FilterRules) {
    const double t = 1'700'000'000;
    // Four of the eight give a marker: ids 1, 6, 7 and 8. The start is inclusive, symbols are
    // compared with case, and there is no upper limit on time.
    const std::vector<TradeActivityEvent> events{
        event(1, Kind::opened, t),                      // at the window start: kept
        event(2, Kind::opened, t - 1),                  // a second earlier: none
        event(3, Kind::opened, t + 60, "AAPL", "15m"),  // other timeframe
        event(4, Kind::opened, t + 60, "aapl"),         // symbol differing in case
        event(5, Kind::forgone, t + 120),               // refused opening
        event(6, Kind::closed, t + 300, "AAPL", "5m", true),
        event(7, Kind::closed, t + 600, "AAPL", "5m", false),
        event(8, Kind::opened, t + 1e7),  // after the last candle: passed on
    };
    EXPECT_TRUE(scan(events, std::nullopt).empty()) << "no candles, no markers";
    const std::vector<CardChartMarker> expected{
        {quillex::platform::Uuid{0, 1}, t, CardChartMarker::Kind::opened},
        {quillex::platform::Uuid{0, 6}, t + 300, CardChartMarker::Kind::closedWin},
        {quillex::platform::Uuid{0, 7}, t + 600, CardChartMarker::Kind::closedLoss},
        {quillex::platform::Uuid{0, 8}, t + 1e7, CardChartMarker::Kind::opened},
    };
    EXPECT_EQ(scan(events, t), expected);

    auto list = std::make_shared<const std::vector<TradeActivityEvent>>(events);
    auto index = CardActivityIndex::build(list);
    std::vector<CardChartMarker> viaIndex;
    index->markersFor("AAPL", "5m", t, viaIndex);
    EXPECT_EQ(viaIndex, expected);
    // The vector still holds four markers from the call before, so this also checks that a missing
    // start empties it.
    index->markersFor("AAPL", "5m", std::nullopt, viaIndex);
    EXPECT_TRUE(viaIndex.empty());
    index->markersFor("MSFT", "5m", t, viaIndex);
    EXPECT_TRUE(viaIndex.empty());
    // A null list still gives a usable index, whose slices are empty.
    EXPECT_TRUE(CardActivityIndex::build(nullptr)->slice("AAPL", "5m").positions.empty());
}

TEST(CardTradeMarkers, IndexEqualsLinearScanOnRandomLists) {
    // A fixed seed, so a failing round comes back when the same build is run again.
    std::mt19937_64 random(7);
    // Two symbols differ only in case and must not share a slice.
    const char* symbols[] = {"AAPL", "MSFT", "aapl", "LONGER_SYMBOL"};
    const char* granularities[] = {"5m", "15m", "1h"};
    for (int round = 0; round < 40; ++round) {
        const bool ordered = round % 2 == 0;
        std::vector<TradeActivityEvent> events;
        const int n = int(random() % 400);
        double time = 1000;
        for (int i = 0; i < n; ++i) {
            // Ordered rounds advance by 0 to 2 seconds, so equal times are common. The others jump
            // anywhere from 0 to 499, so the index can't count on sorted input.
            time = ordered ? time + double(random() % 3) : double(random() % 500);
            events.push_back(event(std::uint64_t(i), Kind(random() % 3), time,
                                   symbols[random() % 4], granularities[random() % 3],
                                   random() % 2 == 0));
        }
        // NaN compares false with every number, so it breaks the order even of a list that was
        // built sorted. It falls in rounds 1, 6, 11 and so on, which covers both kinds of list.
        if (round % 5 == 1 && !events.empty()) events[random() % events.size()].time = NAN;
        auto list = std::make_shared<const std::vector<TradeActivityEvent>>(events);
        auto index = CardActivityIndex::build(list);
        for (const char* symbol : symbols) {
            for (const char* granularity : granularities) {
                // In the unordered rounds this can fall before, among or after the events, whose
                // times end at 499.
                const double start = double(random() % 600);
                std::vector<CardChartMarker> viaIndex;
                index->markersFor(symbol, granularity, start, viaIndex);
                // Comparing vectors also compares order: the index must return markers in the
                // order of the list.
                EXPECT_EQ(viaIndex, scan(events, start, symbol, granularity))
                    << "round " << round << ' ' << symbol << ' ' << granularity;
            }
        }
    }
}

TEST(CardTradeMarkers, IndexerBuildsOncePerTurnAndNotDuringRunAll) {
    FakeCardStatsSource source;
    source.setList({event(1, Kind::opened, 100)});
    CardActivityIndexer indexer(source);
    int changes = 0;
    QObject::connect(&indexer, &CardActivityIndexer::indexChanged, [&] { ++changes; });
    // No change was signalled after the indexer was made, so this first build comes from its
    // construction.
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return changes == 1; }));
    EXPECT_EQ(indexer.current()->events()->size(), 1u);

    // Three changes in one turn: one build, of the newest list.
    for (int i = 0; i < 3; ++i) {
        // The lists have 2, 3 and 4 entries, so a size of 4 identifies the newest.
        std::vector<TradeActivityEvent> list(std::size_t(i + 2), event(9, Kind::opened, 100));
        source.setList(list);
    }
    // Read before the event loop runs again. One more build afterwards shows that the three
    // changes were gathered and not built one by one.
    const auto started = indexer.buildsStarted();
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return changes == 2; }));
    EXPECT_EQ(indexer.buildsStarted(), started + 1);
    EXPECT_EQ(indexer.current()->events()->size(), 4u);

    // During Run All nothing is built; its end builds once.
    indexer.setRunAllRunning(true);
    for (int i = 0; i < 5; ++i) source.setList({event(2, Kind::opened, 200)});
    // Gives a build that was wrongly queued the chance to start and report.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 2);
    indexer.setRunAllRunning(false);
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return changes == 3; }));
    // The time 200 belongs to the lists set during Run All, so the build at its end used the
    // latest of them.
    EXPECT_EQ(indexer.current()->events()->front().time, 200);

    // A build that Run All's start supersedes is dropped.
    source.setList({event(3, Kind::opened, 300)});
    QCoreApplication::processEvents();  // the build starts
    // Comes after the build has started but before its result is taken over, which is the moment
    // this case is about.
    indexer.setRunAllRunning(true);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    // The condition is always false, so the full wait passes; its result is of no interest.
    quillex::testing::waitUntil([] { return false; }, 100);  // let a late result arrive
    // Still the index from before: the dropped build would have put 300 here.
    EXPECT_EQ(indexer.current()->events()->front().time, 200);
    EXPECT_EQ(changes, 3);
}
