// The snapshot report: its text, its number forms under any locale, and its one write of the
// defaults at the end of a replay.
#include <gtest/gtest.h>

#include <QLocale>
#include <filesystem>

#include "EngineHarness.h"
#include "engine/SnapshotReport.h"

namespace {

using quillex::engine::excessCapitalUnitsText;
using quillex::engine::groupedMoneyText;
using quillex::engine::SnapshotReportFigures;
using quillex::engine::snapshotReportText;
using quillex::engine::TradeDateLedger;
using quillex::engine::TradeManager;
using quillex::engine::testing::EngineHarness;
using quillex::engine::testing::ScopedFlag;
using quillex::settings::BacktestCompoundingPeriod;
using quillex::settings::TradingSettingsSnapshot;
namespace platform = quillex::platform;

constexpr double kOpen = 1'704'205'800;  // 2024-01-02 14:30 UTC

SnapshotReportFigures goldenFigures() {
    SnapshotReportFigures f;
    f.pattern = quillex::signals::Pattern::seven;
    f.totalTrades = 3;
    f.wins = 2;
    f.losses = 1;
    f.totalProfit = -1234.5;
    f.capital = 1'250'000;
    f.capitalPerTrade = 1000.5;
    f.openCount = 1;
    f.totalFees = 12.3456;
    f.averageDelta = 0.0123456789;
    f.lastTradedTime = kOpen;
    f.maxLoss = -1500.256;
    f.maxProfit = 250.5;
    f.bullishTrades = 2;
    f.bearishTrades = 1;
    return f;
}

// Drops the date line, the one part that follows the locale, so that reports made under two
// locales can be compared as a whole.
std::string numberLines(const std::string& text) {
    std::string out;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        // The last line has no newline after it. The search then finds nothing and the minimum
        // falls back to the end of the text, so that line is kept too; begin then passes the size
        // and ends the loop.
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        const std::string line = text.substr(begin, end - begin);
        if (line.rfind("~Date: ", 0) != 0) out += line + "\n";
        begin = end + 1;
    }
    return out;
}

class SnapshotReport : public ::testing::Test {
protected:
    // The default locale belongs to the whole process. It is set before each test and put back
    // afterwards, since the golden test switches to German and would otherwise leak that into
    // later tests.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
};

TEST_F(SnapshotReport, GoldenText) {
    // The zone is passed in, so the expected date does not depend on the machine. Total profit and
    // remaining capital are grouped by thousands, while the holding value and the two extremes are
    // not.
    const std::string text = snapshotReportText(goldenFigures(), {}, QTimeZone::utc());
    EXPECT_EQ(text,
              "seven\n"
              "Total Trades: 3\n"
              "Wins: 2, Losses: 1\n"
              "Win Percentage: 66.67%\n"
              "Total Profit: $-1,234.50\n"
              "Remaining Capital: $1,250,000.00\n"
              "~ Value of Holding: $1000.50\n"
              "Total Fees: $12.35\n"
              "Withdrawals: 0\n"
              "Total All Withdrawals: $0.00\n"
              "Average Delta 0.012346\n"
              "~Date: Tuesday, January 2, 2024 2:30 PM\n"
              "Max Loss: -1500.26\n"
              "Max Profit: 250.50\n"
              "Excess Capital Units: 62.0\n"
              "Bull: 2\n"
              "Bear: 1\n"
              "[]");

    // Under a German locale only the date changes.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::string german = snapshotReportText(goldenFigures(), {}, QTimeZone::utc());
    // Equality here shows that separators and decimals ignore the default locale; a German number
    // form would turn 1,250,000.00 around.
    EXPECT_EQ(numberLines(german), numberLines(text));
    EXPECT_NE(german.find("~Date: Dienstag, 2. Januar 2024 14:30\n"), std::string::npos) << german;

    auto noDate = goldenFigures();
    noDate.lastTradedTime.reset();
    // A missing time leaves the date line in place with nothing after the label, so the number of
    // lines stays the same. The closing list quotes its entries and has no newline after it.
    EXPECT_NE(snapshotReportText(noDate, {"TP", "SL"}).find("\n~Date: \nMax Loss"),
              std::string::npos);
    EXPECT_TRUE(snapshotReportText(noDate, {"TP", "SL"}).ends_with("\n[\"TP\", \"SL\"]"));
}

// Rounding comes before grouping, so 999.999 carries over into a new group. A tiny negative keeps
// its sign as -0.00, and 1e20 is beyond the range of a 64-bit integer.
TEST_F(SnapshotReport, NumberForms) {
    const struct {
        double value;
        const char* grouped;
    } money[] = {{-1234.5, "-1,234.50"},
                 {1'250'000, "1,250,000.00"},
                 {0, "0.00"},
                 {-0.004, "-0.00"},
                 {999.999, "1,000.00"},
                 {123.456, "123.46"},
                 {1e20, "100,000,000,000,000,000,000.00"}};
    for (const auto& c : money) EXPECT_EQ(groupedMoneyText(c.value), c.grouped) << c.value;
    // Units are whole steps of 20,000 with a floor of one: 45,000 / 20,000 = 2.25 gives 2.0, while
    // 888 and even a negative capital give 1.0.
    const struct {
        double capital;
        const char* units;
    } units[] = {{19'999.4, "1.0"}, {19'999.6, "1.0"}, {45'000, "2.0"},
                 {-5'000, "1.0"},   {60'000, "3.0"},   {888, "1.0"}};
    for (const auto& c : units) EXPECT_EQ(excessCapitalUnitsText(c.capital), c.units) << c.capital;
}

TEST_F(SnapshotReport, AReplayWritesTheDefaultsOnceWithTheLastClosingsText) {
    quillex::testing::TempDir dir;
    EngineHarness h;
    const auto file = dir.path() / "defaults.json";
    platform::DefaultsStore defaults(file);
    h.services->defaults = &defaults;
    TradingSettingsSnapshot s;
    s.holdUntilProfit = false;
    s.holdExpiryMonths = 0;
    s.tradeNotionalUSD = 1000;
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::off;
    s.enabledPatterns = {7, 8};
    const auto card = h.makeCard(s, "AAPL", "5m");
    TradeManager& m = *card->tradeManagers()[0];
    {
        ScopedFlag replay(platform::cardReplayActive, true);
        for (auto* each : {card->tradeManagers()[0].get(), card->tradeManagers()[1].get()}) {
            each->resetForBacktest();
            each->tradeDateLedger = std::make_shared<TradeDateLedger>();
        }
        card->bindReplayStores();
        // Two hundred round trips an hour apart, each closed after ten minutes. When i is a
        // multiple of 3 the exit is 99 and the trade loses; otherwise it is 101.
        for (int i = 0; i < 200; ++i) {
            // Must be set before the entry: the position id is built from this time, and the
            // closing below rebuilds the same id to find the position.
            m.lastTradedTime = kOpen + i * 3600;
            ASSERT_TRUE(m.openSimulatedLong(100, 0.1, 0.1));
            m.completeCloseTrade(m.simulatedPositionId(kOpen + i * 3600), true,
                                 kOpen + i * 3600 + 600, true, false, i % 3 ? 101 : 99, true);
            // Checked after each closing, so a write from inside the loop fails at the trade that
            // caused it and not just at the end.
            ASSERT_FALSE(std::filesystem::exists(file)) << "a write inside the candle loop";
        }
    }
    // The closings leave the text unbuilt as well as unwritten. storeSnapshotReports does both
    // afterwards, from the figures the last closing left, which is why the text counts all 200
    // trades.
    EXPECT_TRUE(m.lastSnapshot.empty());
    card->storeSnapshotReports(QTimeZone::utc());
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(m.lastSnapshot, snapshotReportText(*m.snapshotFigures(), {}, QTimeZone::utc()));
    EXPECT_NE(m.lastSnapshot.find("Total Trades: 200\n"), std::string::npos);
    // The key is made of symbol, timeframe and pattern number, so the two managers of one card do
    // not overwrite each other.
    EXPECT_EQ(defaults.string("patternBot_snapshot_AAPL_5m_7"), m.lastSnapshot);
    // The manager that closed nothing stores nothing.
    EXPECT_FALSE(defaults.contains("patternBot_snapshot_AAPL_5m_8"));
    EXPECT_TRUE(card->tradeManagers()[1]->lastSnapshot.empty());
}

}  // namespace
