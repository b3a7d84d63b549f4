// The Symbols tab's rows, hues, figures, sizes and texts.
#include <gtest/gtest.h>

#include <QLocale>
#include <QPalette>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "activity/SymbolPnL.h"
#include "widgets/Theme.h"

using namespace quillex::activity;
using quillex::session::TradeActivityEvent;
using Kind = TradeActivityEvent::Kind;

namespace {

// Checks the functions that turn trade events into the symbol view's rows, figures, colours, sizes
// and texts. The two builders make minimal events, and symbolPnLRows folds them into one row per
// symbol, which symbolPnLFigures then reduces to best, worst and net. Hue, height and label
// functions are called directly with plain numbers or symbols. The size test changes the
// process-wide default locale and sets it to C at its end, because one of the texts depends on it.
TradeActivityEvent event(Kind kind, std::string symbol, std::optional<double> profit = {}) {
    TradeActivityEvent e;
    e.kind = kind;
    e.symbol = std::move(symbol);
    e.profit = profit;
    return e;
}

// Takes an optional without a default, so a close that carries no profit has to be written out as
// nullopt.
TradeActivityEvent close(std::string symbol, std::optional<double> profit) {
    return event(Kind::closed, std::move(symbol), profit);
}

}  // namespace

TEST(SymbolPnLRows, SumsClosesOnlyAndSortsByPnLThenSymbol) {
    const std::vector<TradeActivityEvent> events{
        event(Kind::opened, "MSFT"),
        close("AAPL", 10),
        event(Kind::forgone, "TSLA"),
        close("NVDA", std::nullopt),  // counted, adds 0
        close("AAPL", -4),
        close("aapl", 6),
        close("AMD", 6),  // ties "aapl": plain text order puts upper case first
        close("IBM", std::numeric_limits<double>::quiet_NaN()),
        close("NVDA", 0),
        close("META", -20),
    };
    const auto rows = symbolPnLRows(events);
    // Stops the test on a wrong count, since the loop below indexes the expected order with the
    // row count as its bound.
    ASSERT_EQ(rows.size(), 6U);
    // 6, 6, 6 tie: AAPL < AMD < aapl in byte order.
    const std::vector<std::string> order{"AAPL", "AMD", "aapl", "IBM", "NVDA", "META"};
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].symbol, order[i]) << i;
    EXPECT_DOUBLE_EQ(rows[0].pnl, 6);
    // AAPL holds 10 and -4, so two trades and 6. The lower-case "aapl" close stays out of it and
    // has its own row.
    EXPECT_EQ(rows[0].trades, 2);
    EXPECT_EQ(rows[4].trades, 2);
    EXPECT_DOUBLE_EQ(rows[4].pnl, 0);
    // The NaN close is still counted. A NaN sum would compare false with everything and break the
    // strict order a sort relies on.
    EXPECT_EQ(rows[3].trades, 1);
    EXPECT_DOUBLE_EQ(rows[3].pnl, 0);  // a NaN profit counts as missing

    // Openings and forgone trades create no row at all, not even one at zero.
    EXPECT_TRUE(symbolPnLRows({event(Kind::opened, "A"), event(Kind::forgone, "B")}).empty());
}

TEST(SymbolPnLRows, FiguresOfOneManyAndNoRows) {
    // With a single row, 12.5 - 2.5 = 10 is best, worst and net at once.
    const auto one = symbolPnLFigures(symbolPnLRows({close("AAPL", 12.5), close("AAPL", -2.5)}));
    EXPECT_DOUBLE_EQ(one.best, 10);
    EXPECT_DOUBLE_EQ(one.worst, 10);
    EXPECT_DOUBLE_EQ(one.net, 10);
    // Net is the sum over all rows, 5 - 7 + 1 = -1, while best and worst are the largest and
    // smallest row.
    const auto many =
        symbolPnLFigures(symbolPnLRows({close("A", 5), close("B", -7), close("C", 1)}));
    EXPECT_DOUBLE_EQ(many.best, 5);
    EXPECT_DOUBLE_EQ(many.worst, -7);
    EXPECT_DOUBLE_EQ(many.net, -1);
    // An empty row list gives zeros; there is no first or last row to read.
    const auto none = symbolPnLFigures({});
    EXPECT_EQ(none.best, 0);
    EXPECT_EQ(none.net, 0);
}

TEST(SymbolHue, FractionsSignsAndCase) {
    const QColor neutral(100, 100, 100);
    // A loss at 0.3: 0.96 + 0.042 wraps to 0.002.
    EXPECT_NEAR(symbolHueColor(0.3, -5, neutral).hsvHueF(), 0.002, 1e-4);
    EXPECT_NEAR(symbolHueColor(0.0, 5, neutral).hsvHueF(), 0.38, 1e-4);
    // A winner's hue is 0.38 + 0.22 * fraction, so a fraction just under 1 ends just under 0.60.
    // QColor stores its components as integers, hence the tolerances.
    EXPECT_NEAR(symbolHueColor(0.999, 5, neutral).hsvHueF(), 0.38 + 0.22 * 0.999, 1e-4);
    EXPECT_NEAR(symbolHueColor(0.0, -5, neutral).hsvHueF(), 0.96, 1e-4);
    // Saturation and value depend on the sign too: 0.72 and 0.78 for a gain, 0.78 and 0.82 for a
    // loss.
    EXPECT_NEAR(symbolHueColor(0.5, 1, neutral).hsvSaturationF(), 0.72, 0.01);
    EXPECT_NEAR(symbolHueColor(0.5, 1, neutral).valueF(), 0.78, 0.01);
    EXPECT_NEAR(symbolHueColor(0.5, -1, neutral).hsvSaturationF(), 0.78, 0.01);
    EXPECT_NEAR(symbolHueColor(0.5, -1, neutral).valueF(), 0.82, 0.01);
    for (double zero : {0.0, std::numeric_limits<double>::quiet_NaN()}) {
        const QColor grey = symbolHueColor(0.5, zero, neutral);
        // rgb() leaves the alpha out, so the colour and the 0.45 opacity are compared separately.
        EXPECT_EQ(grey.rgb(), neutral.rgb());
        EXPECT_NEAR(grey.alphaF(), 0.45, 0.01);
    }

    // Winners stay in 0.38 … 0.60, losers in 0.96 … 1 or 0 … 0.10, for any symbol.
    for (int i = 0; i < 500; ++i) {
        const std::string symbol = "S" + std::to_string(i * 7919);
        const double h = symbolHueFraction(symbol);
        ASSERT_GE(h, 0);
        // The fraction is half-open.
        ASSERT_LT(h, 1);
        const double win = symbolHueColor(h, 3, neutral).hsvHueF();
        EXPECT_GE(win, 0.38 - 1e-4);
        EXPECT_LE(win, 0.60 + 1e-4);
        const double loss = symbolHueColor(h, -3, neutral).hsvHueF();
        // The loss range crosses the end of the hue circle, so a valid hue lies in one of two
        // pieces and a single lower and upper bound cannot describe it.
        EXPECT_TRUE(loss >= 0.96 - 1e-4 || loss <= 0.10 + 1e-4) << loss;
    }
    // Case is folded for the hue only.
    EXPECT_EQ(symbolHueFraction("aapl"), symbolHueFraction("AAPL"));
    const QPalette palette;
    // The amounts 4 and 9 differ on purpose: only the sign of the P/L picks the colour, not its
    // size.
    EXPECT_EQ(symbolHue("aapl", 4, palette), symbolHue("AAPL", 9, palette));
}

TEST(SymbolPnLSizes, HeightsLabelSizesAndTexts) {
    struct Row {
        std::size_t count;
        int height;
        int labelSize;
    };
    // The height stays at 220 up to six symbols, is 234 at seven and is capped at 520. The label
    // size changes separately, from 9 to 7 between 24 and 25 symbols.
    for (const Row& row :
         {Row{0, 220, 9}, Row{1, 220, 9}, Row{6, 220, 9}, Row{7, 234, 9}, Row{20, 520, 9},
          Row{24, 520, 9}, Row{25, 520, 7}, Row{30, 520, 7}, Row{5000, 520, 7}}) {
        EXPECT_EQ(symbolChartHeight(row.count), row.height) << row.count;
        EXPECT_EQ(symbolAxisLabelPointSize(row.count), row.labelSize) << row.count;
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(symbolCloseCountText(1), "1 close");
    EXPECT_EQ(symbolCloseCountText(3), "3 closes");
    // The close count is grouped by the default locale, whereas the symbol count below prints 1234
    // without a separator.
    EXPECT_EQ(symbolCloseCountText(1204), "1,204 closes");
    EXPECT_EQ(symbolCloseCountText(0), "0 closes");
    EXPECT_EQ(symbolCountText(0), "0 symbols \u00b7 closed trades");
    EXPECT_EQ(symbolCountText(1234), "1234 symbols \u00b7 closed trades");
    QLocale::setDefault(QLocale::c());
}
