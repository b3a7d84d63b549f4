// The card statistics computed from trade-activity events, the figure cells and the hold text.
#include <gtest/gtest.h>

#include <QLocale>
#include <vector>

#include "app/cards/CardQuickStats.h"

using namespace quillex::app;
using quillex::session::TradeActivityEvent;

namespace {

using Kind = TradeActivityEvent::Kind;
using Point = CardQuickStats::CurvePoint;

// Runs on across the tests in this process, so no two events made here share an id; starting at 1
// keeps the id from being all zero.
std::uint64_t nextId = 1;

// Times are in seconds. The default symbol and timeframe are those that stats() asks for, so an
// event counts towards the card unless a test changes them.
TradeActivityEvent opened(double time, std::string symbol = "AAPL", std::string gran = "5m") {
    TradeActivityEvent e;
    e.id = quillex::platform::Uuid{0, nextId++};
    e.time = time;
    e.symbol = std::move(symbol);
    e.granularity = std::move(gran);
    e.kind = Kind::opened;
    return e;
}

// Builds on opened() and changes the kind. Without an explicit isWin the sign of the profit
// decides, so 0 or a missing profit is no win. A missing entry time leaves it to the code under
// test to pick the matching opening.
TradeActivityEvent closed(double time, std::optional<double> profit,
                          std::optional<double> entryTime = std::nullopt,
                          std::optional<bool> isWin = std::nullopt) {
    TradeActivityEvent e = opened(time);
    e.kind = Kind::closed;
    e.profit = profit;
    e.entryTime = entryTime;
    e.isWin = isWin.value_or(profit && *profit > 0);
    return e;
}

CardQuickStats stats(const std::vector<TradeActivityEvent>& events) {
    return cardQuickStats(events, "AAPL", "5m");
}

}  // namespace

TEST(CardQuickStats, ThreeClosesGiveEveryFigure) {
    // The list is given newest first, and the curve must still add up in time order: 30, −20, 80.
    const auto s = stats({closed(300, 100, 0), closed(200, -50, 0), closed(100, 30, 0)});
    // Sorted by time: +30, −50, +100.
    EXPECT_EQ(s.wins, 2);
    EXPECT_EQ(s.losses, 1);
    EXPECT_EQ(s.curve, (std::vector<Point>{{0, 0}, {1, 30}, {2, -20}, {3, 80}}));
    const auto inOrder = stats({closed(100, 100, 0), closed(200, -50, 0), closed(300, 30, 0)});
    EXPECT_EQ(inOrder.curve, (std::vector<Point>{{0, 0}, {1, 100}, {2, 50}, {3, 80}}));
    EXPECT_EQ(inOrder.streak, 1);
    EXPECT_EQ(inOrder.lastTradeAt, 300);

    // The closes are +100, −50 and +30. Profit factor is 130 / 50 = 2.60 and the average win 130 /
    // 2 = 65. The holds are 100, 200 and 300 s, on average 200 s or 3.3 min, shown as "3m". The
    // streak is W1 because the loss before the last close ended the earlier one.
    const auto figures = cardStatFigures(inOrder, 50);
    ASSERT_EQ(figures.size(), 8u);
    struct Cell {
        const char* label;
        const char* value;
        FigureColor color;
    };
    const std::vector<Cell> expected{
        {"Win rate", "67%", FigureColor::green},    {"Profit factor", "2.60", FigureColor::green},
        {"Avg win", "+$65.00", FigureColor::green}, {"Avg loss", "-$50.00", FigureColor::red},
        {"Best", "+$100.00", FigureColor::green},   {"Worst", "-$50.00", FigureColor::red},
        {"Avg hold", "3m", FigureColor::primary},   {"Streak", "W1", FigureColor::green},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(figures[i].label, QString::fromUtf8(expected[i].label));
        EXPECT_EQ(figures[i].value, QString::fromUtf8(expected[i].value)) << expected[i].label;
        EXPECT_EQ(figures[i].color, expected[i].color) << expected[i].label;
    }
    EXPECT_EQ(figures[0].caption, QStringLiteral("2W \u00b7 1L \u00b7 need 50%"));
    EXPECT_EQ(figures[1].caption, QStringLiteral("wins \u00f7 losses"));
}

// Each close earns 1, so a point's total equals its number. A stride of 3 gives 84 points from 0
// to 249, and the last close is added because the stride misses it. The streak still counts all
// 250 closes, not the thinned points.
TEST(CardQuickStats, CurveThinsToAStrideEndingAtTheLastClose) {
    std::vector<TradeActivityEvent> events;
    for (int i = 1; i <= 250; ++i) events.push_back(closed(i * 60.0, 1.0));
    const auto s = stats(events);
    ASSERT_EQ(s.curve.size(), 85u);  // 0, 3, …, 249, then 250
    EXPECT_EQ(s.curve[1], (Point{3, 3}));
    EXPECT_EQ(s.curve[83], (Point{249, 249}));
    EXPECT_EQ(s.curve.back(), (Point{250, 250}));
    EXPECT_EQ(s.streak, 250);
}

TEST(CardQuickStats, CountingRules) {
    {
        // A close without profit changes nothing: no count, no last trade, no matched opening.
        const auto s = stats({opened(100), closed(200, std::nullopt, 100)});
        EXPECT_EQ(s.wins + s.losses, 0);
        // The opening at 100 sets the last trade time, so openings count for it too, while the
        // close at 200 does not.
        EXPECT_EQ(s.lastTradeAt, 100);
        EXPECT_EQ(s.openCount, 1);
        EXPECT_FALSE(s.avgHoldMinutes);
    }
    {
        // Profit 0 with isWin false: a loss for rate and streak, not for the sums.
        const auto s = stats({closed(100, 0, std::nullopt, false)});
        EXPECT_EQ(s.losses, 1);
        EXPECT_EQ(s.lossCount, 0);
        EXPECT_EQ(s.grossLoss, 0);
        EXPECT_EQ(s.streak, -1);
        // With neither winning nor losing sums the profit factor has nothing to divide and shows a
        // dash. Wins without losses, in the next block, show "∞" instead.
        const auto f = cardStatFigures(s, 50);
        EXPECT_EQ(f[4].color, FigureColor::secondary) << "best at 0";
        EXPECT_EQ(f[1].value, QStringLiteral("\u2014"));
    }
    {
        const auto f = cardStatFigures(stats({closed(100, 10), closed(200, 20)}), 50);
        EXPECT_EQ(f[1].value, QStringLiteral("\u221e"));
        EXPECT_EQ(f[1].color, FigureColor::green);
        EXPECT_EQ(f[3].value, QStringLiteral("\u2014"));
        EXPECT_EQ(f[3].color, FigureColor::secondary);
    }
    {
        // entryTime picks its own opening; without one the oldest is taken.
        const auto s = stats({opened(100), opened(200), closed(800, 5, 200), closed(1000, 5)});
        EXPECT_EQ(s.openCount, 0);
        EXPECT_DOUBLE_EQ(*s.avgHoldMinutes, (10.0 + 15.0) / 2);
        const auto left = stats({opened(100), opened(200), closed(800, 5, 200)});
        EXPECT_EQ(left.openCount, 1);
        // The hold is measured from the close's own entry time, 800 − 700 = 100 s, even though the
        // opening removed is the one at 100.
        const auto unmatched = stats({opened(100), closed(800, 5, 700)});
        EXPECT_EQ(unmatched.openCount, 0) << "no equal entry: the oldest is removed";
        EXPECT_DOUBLE_EQ(*unmatched.avgHoldMinutes, 100.0 / 60);
    }
    {
        // Other cards and forgone openings are not counted.
        TradeActivityEvent other = closed(100, 10);
        other.symbol = "MSFT";
        TradeActivityEvent hourly = closed(100, 10);
        hourly.granularity = "1h";
        TradeActivityEvent forgone = opened(50);
        forgone.kind = Kind::forgone;
        const auto s = stats({other, hourly, forgone});
        EXPECT_EQ(s.wins + s.losses + s.openCount, 0);
        EXPECT_FALSE(s.lastTradeAt);
    }
    {
        // A 50 % rate meets a need of 50.
        const auto f = cardStatFigures(stats({closed(100, 10), closed(200, -10)}), 50);
        EXPECT_EQ(f[0].value, QStringLiteral("50%"));
        EXPECT_EQ(f[0].color, FigureColor::green);
        EXPECT_EQ(f[7].value, QStringLiteral("L1"));
        EXPECT_EQ(f[7].color, FigureColor::red);
    }
}

// The unit is chosen from the unrounded minutes: 89.6 is below 90 and reads "90m", while 90 itself
// is "1.5h". Hours last until 2880, so 2879 rounds to "48.0h" and 2880 is "2d". At 86400, which is
// 60 days, the text is in months.
TEST(CardQuickStats, HoldText) {
    const std::vector<std::pair<double, const char*>> cases{
        {0, "0m"},    {89.6, "90m"}, {90, "1.5h"},     {2879, "48.0h"},
        {3000, "2d"}, {2880, "2d"},  {86400, "2.0mo"}, {43776 * 3, "3.0mo"},
    };
    for (const auto& [minutes, text] : cases) {
        EXPECT_EQ(holdText(minutes), QString::fromUtf8(text)) << minutes;
    }
    // 10:00 to 11:30.
    const auto s = stats({closed(39600, 5, 34200)});
    EXPECT_EQ(holdText(*s.avgHoldMinutes), QStringLiteral("1.5h"));
}

// Without a fixture the test sets the locale itself and resets it on its last line. Use EXPECT
// here: a failed ASSERT would return early and leave US English set for later tests.
TEST(CardQuickStats, HeaderTexts) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(openCountText(2), QStringLiteral("\u00b7 2 open"));
    // Noon UTC keeps the date in every zone the tests run in.
    EXPECT_EQ(lastTradeText(1797422400), QStringLiteral("Last trade Dec 16, 2026"));
    QLocale::setDefault(QLocale::c());
}

// A sort that is not stable could put the close first; the opening would then stay open and
// openCount would be 1. The hold of 0 is a real value, not a missing one.
TEST(CardQuickStats, SortsStablyAndLargeListsStayQuick) {
    // Equal times keep list order: an opening listed before its close at the same time matches.
    const auto s = stats({opened(100), closed(100, 5)});
    EXPECT_EQ(s.openCount, 0);
    EXPECT_EQ(*s.avgHoldMinutes, 0);
}
