// Pass-1 capture: the archive's closings and stamps, its statistics, the collector's events
// and the portfolio capital tracker of single-card backtests.
#include <gtest/gtest.h>

#include <optional>

#include "CapitalTestFixtures.h"
#include "capital/BacktestCapitalEventCollector.h"
#include "capital/BacktestCapitalPass1Archive.h"
#include "capital/BacktestPortfolioCapitalTracker.h"

using namespace quillex::capital;
using quillex::capital::fixtures::openRecord;

namespace {

// Times are seconds held as doubles. Base and offsets are whole numbers well below 2^53, so sums
// such as kT0 + 60 are exact and the tests can compare times with EXPECT_EQ.
constexpr double kT0 = 1'700'000'000;

// Every record gets the id "b". That does no harm in the statistics table, which appends finished
// records whole and never looks one up by id. Leaving out net or win keeps that field empty, which
// is not the same as 0 or false.
BacktestCapitalTradeRecord closedRecord(double openTime, std::optional<double> closeTime,
                                        std::optional<double> net,
                                        std::optional<bool> win = std::nullopt) {
    auto r = openRecord("b", openTime);
    r.closeTime = closeTime;
    r.netProfit = net;
    r.isWin = win;
    return r;
}

}  // namespace

// The closings name card XYZ_5m, so the test relies on openRecord filing its records under that
// card. The record "other" sits between the two "a" records to show that a closing matches by id
// and not just by position.
TEST(Pass1Archive, RecordCloseCompletesTheNewestOpenRecordOfTheId) {
    BacktestCapitalPass1Archive archive;
    archive.append(openRecord("a", kT0));
    archive.append(openRecord("other", kT0));
    // This closing has to come before the second "a" is appended. With both open, it would land on
    // the newer one and records[0] would stay open.
    archive.recordClose("XYZ_5m", "a", kT0 + 60, 5, true);
    archive.append(openRecord("a", kT0 + 120));  // the same id again, newer and open

    archive.recordClose("XYZ_5m", "a", kT0 + 300, -2, std::nullopt);
    auto records = archive.trades().toVector();
    ASSERT_EQ(records.size(), 3U);
    EXPECT_EQ(records[0].closeTime, kT0 + 60);  // the older one keeps its closing
    EXPECT_EQ(records[0].netProfit, 5);
    EXPECT_EQ(records[2].closeTime, kT0 + 300);
    EXPECT_EQ(records[2].netProfit, -2);
    EXPECT_FALSE(records[2].isWin.has_value());  // no win flag given, none kept
    EXPECT_TRUE(records[1].isOpen());

    // Both closed: nothing changes, whatever the card or id.
    archive.recordClose("XYZ_5m", "a", kT0 + 900, 100, true);
    // The id "other" is still open, but under another card, so the card key alone must stop this
    // closing.
    archive.recordClose("ABC_1h", "other", kT0 + 900, 100, true);
    archive.recordClose("XYZ_5m", "never", kT0 + 900, 100, true);
    // Comparing the whole vector also catches a change to a field that the checks above do not
    // name.
    EXPECT_EQ(archive.trades().toVector(), records);
}

// Newest means the newest among the open records. The record at kT0 + 60 is closed first, so the
// stamp has to pass over it and land on the older one at kT0.
TEST(Pass1Archive, StampSetsTheNewestOpenRecordOnly) {
    BacktestCapitalPass1Archive archive;
    archive.append(openRecord("a", kT0));
    archive.append(openRecord("a", kT0 + 60));
    archive.recordClose("XYZ_5m", "a", kT0 + 120, 1, true);  // closes the newer one
    archive.stampUnrealized("XYZ_5m", "a", -7.5);
    // A stamp for an id the card does not hold is dropped without an error and without adding a
    // record.
    archive.stampUnrealized("XYZ_5m", "missing", 3);
    const auto records = archive.trades().toVector();
    EXPECT_EQ(records[0].unrealizedPnL, -7.5);
    EXPECT_FALSE(records[1].unrealizedPnL.has_value());
    EXPECT_EQ(records[1].closeTime, kT0 + 120);
}

// A snapshot must not see later writes, whether they change a record it already holds or add a new
// one. The closing covers the first case and the second append covers the other.
TEST(Pass1Archive, SnapshotsStayAsTakenWhileTheArchiveChanges) {
    BacktestCapitalPass1Archive archive;
    archive.append(openRecord("a", kT0));
    const auto before = archive.trades();
    archive.recordClose("XYZ_5m", "a", kT0 + 60, 1, true);
    archive.append(openRecord("b", kT0 + 60));
    ASSERT_EQ(before.size(), 1U);
    EXPECT_TRUE(before.toVector()[0].isOpen());
    EXPECT_EQ(archive.trades().size(), 2U);
    EXPECT_FALSE(archive.trades().toVector()[0].isOpen());
}

// The expected values are closed trades, wins, and average hold in minutes. The average is empty,
// not 0, when no closed trade has a usable hold.
TEST(Pass1Archive, StatsTable) {
    struct Case {
        const char* name;
        std::vector<BacktestCapitalTradeRecord> records;
        BacktestPass1Stats expected;
    };
    // The first average is (1800 + 5400) / 2 = 3600 seconds, so 60.0 minutes. A trade needs both a
    // close time and a net to count as closed. One that closes before it opens still counts, but
    // adds neither time nor weight to the average: beside a hold of 600 seconds the result is
    // 10.0, not a mean over two trades.
    const Case cases[] = {
        {"empty archive", {}, {0, 0, std::nullopt}},
        {"holds of 30 and 90 minutes",
         {closedRecord(kT0, kT0 + 1800, 10, true), closedRecord(kT0, kT0 + 5400, -5, false)},
         {2, 1, 60.0}},
        {"no win flag: net 0 is a win, below 0 a loss",
         {closedRecord(kT0, kT0 + 60, 0), closedRecord(kT0, kT0 + 60, -0.01)},
         {2, 1, 1.0}},
        {"close before open counts as closed, not in the average",
         {closedRecord(kT0, kT0 - 60, 1, true), closedRecord(kT0, kT0 + 600, 1, true)},
         {2, 2, 10.0}},
        {"only a close before open: no average", {closedRecord(kT0, kT0 - 60, 1)}, {1, 1, {}}},
        {"close time without net profit counts in neither",
         {closedRecord(kT0, kT0 + 60, std::nullopt, true), openRecord("o", kT0)},
         {0, 0, std::nullopt}},
        {"a win flag beats the sign of the net",
         {closedRecord(kT0, kT0 + 60, 5, false), closedRecord(kT0, kT0 + 60, -5, true)},
         {2, 1, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh archive for each row keeps the records of one case out of the next.
        BacktestCapitalPass1Archive archive;
        for (const auto& r : c.records) archive.append(r);
        EXPECT_EQ(archive.pass1Stats(), c.expected);
    }
}

TEST(Pass1Archive, ClearEmptiesRecordsAndSummaries) {
    BacktestCapitalPass1Archive archive;
    archive.append(openRecord("a", kT0));
    BacktestSummary summary;
    summary.symbol = "XYZ";
    archive.setPass1Summary("XYZ_5m", summary);
    ASSERT_EQ(archive.pass1Summaries().size(), 1U);
    // The argument is the list of cards for the coming run. Naming XYZ_5m here must not spare what
    // that card already holds.
    archive.clear({"XYZ_5m"});
    EXPECT_TRUE(archive.trades().empty());
    EXPECT_TRUE(archive.pass1Summaries().empty());
}

TEST(Pass1Collector, ReadsJoinCardsInJobOrderThenUnknownCardsInTextOrder) {
    BacktestCapitalEventCollector collector;
    // The job order is deliberately not alphabetical, so B_5m before A_5m can only come from this
    // list.
    collector.clear({"B_5m", "A_5m"});
    const auto event = [](const char* id, const char* card) {
        return TimedEvent{TimedEvent::Kind::open, id, card, "S", "5m", 5, "long", kT0, 100};
    };
    // Arrival order is z1, a1, c1, b1, a2, which differs from the expected result. A join by
    // arrival or by plain text order would therefore fail. Within one card the arrival order does
    // hold: a1 stays ahead of a2.
    collector.append(event("z1", "Z_1h"));
    collector.append(event("a1", "A_5m"));
    collector.append(event("c1", "C_1h"));
    collector.append(event("b1", "B_5m"));
    collector.append(event("a2", "A_5m"));
    std::vector<std::string> ids;
    for (const auto& e : collector.events().toVector()) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"b1", "a1", "a2", "c1", "z1"}));

    collector.clear();
    EXPECT_TRUE(collector.events().empty());
}

TEST(Pass1Collector, AClosingCarriesOnlyIdCardTimeAndNotional) {
    const auto e = TimedEvent::closing("sim_XYZ_5m_101_1700000000", "XYZ_5m", kT0 + 300, 950);
    // Symbol, timeframe and side stay empty and the pattern stays 0, so code that needs them for a
    // closing must take them from elsewhere, such as the matching opening.
    EXPECT_EQ(e, (TimedEvent{TimedEvent::Kind::close, "sim_XYZ_5m_101_1700000000", "XYZ_5m", "", "",
                             0, "", kT0 + 300, 950}));
    EXPECT_EQ(rawValue(e.kind), "close");
    EXPECT_EQ(rawValue(TimedEvent::Kind::open), "open");
}

// A position counts from its opening up to, but not including, its closing. Card C_5m asks, so its
// own 5000 stays out of every row.
TEST(PortfolioCapitalTracker, OtherCardsOpenNotionalAtATime) {
    BacktestPortfolioCapitalTracker tracker;
    using P = BacktestPortfolioCapitalTracker::Position;
    tracker.append(P{"a", "A_5m", 1000, kT0, std::nullopt});
    tracker.append(P{"b", "B_5m", 200, kT0 + 60, std::nullopt});
    tracker.append(P{"own", "C_5m", 5000, kT0, std::nullopt});
    tracker.append(P{"later", "B_5m", 30, kT0 + 600, std::nullopt});
    // The closing time is stored and the position is kept, so earlier moments can still be asked
    // about after this call.
    tracker.closePosition("b", kT0 + 300);

    struct Case {
        const char* name;
        double t;
        double expected;
    };
    // At kT0 + 120 both a and b are open: 1000 + 200 = 1200. At kT0 + 300 b has just closed,
    // leaving 1000, and at kT0 + 600 the later 30 joins to give 1030.
    const Case cases[] = {
        {"before anything opened", kT0 - 1, 0},
        {"opened at t counts", kT0, 1000},
        {"open in between", kT0 + 120, 1200},
        {"closed at t does not count", kT0 + 300, 1000},
        {"after the later opening", kT0 + 600, 1030},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(tracker.otherCardsOpenNotional(c.t, "C_5m"), c.expected);
    }
    // The asking card's own positions never count.
    EXPECT_DOUBLE_EQ(tracker.otherCardsOpenNotional(kT0 + 120, "A_5m"), 5200);
}

TEST(PortfolioCapitalTracker, CloseFindsTheNewestOpenPositionAndIgnoresUnknownIds) {
    BacktestPortfolioCapitalTracker tracker;
    using P = BacktestPortfolioCapitalTracker::Position;
    tracker.append(P{"x", "A_5m", 100, kT0, std::nullopt});
    tracker.append(P{"y", "A_5m", 10, kT0, std::nullopt});
    tracker.append(P{"x", "A_5m", 1000, kT0 + 60, std::nullopt});
    tracker.closePosition("never-opened", kT0 + 10);
    // 100 + 10 + 1000: the unknown id closed nothing.
    EXPECT_DOUBLE_EQ(tracker.otherCardsOpenNotional(kT0 + 120, "B_5m"), 1110);

    tracker.closePosition("x", kT0 + 120);  // the newer x (1000)
    // The question is about a moment before the closing, so the newer x still counts in full.
    EXPECT_DOUBLE_EQ(tracker.otherCardsOpenNotional(kT0 + 90, "B_5m"), 1110);
    EXPECT_DOUBLE_EQ(tracker.otherCardsOpenNotional(kT0 + 120, "B_5m"), 110);
    tracker.closePosition("x", kT0 + 180);
    // This call must not overwrite the closing time of kT0 + 180 already stored for the older x.
    // If it did, the sum at kT0 + 200 would be 110 instead of the 10 left by y.
    tracker.closePosition("x", kT0 + 240);  // none open any more: nothing changes
    EXPECT_DOUBLE_EQ(tracker.otherCardsOpenNotional(kT0 + 150, "B_5m"), 110);
    EXPECT_DOUBLE_EQ(tracker.otherCardsOpenNotional(kT0 + 200, "B_5m"), 10);

    tracker.clear();
    EXPECT_DOUBLE_EQ(tracker.otherCardsOpenNotional(kT0 + 150, "B_5m"), 0);
}
