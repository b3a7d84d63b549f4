#pragma once
// The Symbols tab's figures: the summed realized P/L and close count of each symbol, best to
// worst, the colour each symbol is drawn in and the sizes that follow the row count. Pure and
// safe on any thread except where a palette is read.
#include <QColor>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "session/TradeActivityEvent.h"

class QPalette;

namespace quillex::activity {

struct SymbolPnLBarRow {
    std::string symbol;  // exactly as the events carry it
    double pnl = 0;
    std::int64_t trades = 0;
};

// One row per symbol (exact text) with closes: P/L descending, then symbol ascending. A close
// without a profit, or with a NaN one, adds 0 and still counts.
std::vector<SymbolPnLBarRow> symbolPnLRows(const std::vector<session::TradeActivityEvent>& events);

// A fraction in 0 … 0.999 from a hash of the upper-cased symbol; the same for the life of the
// process.
double symbolHueFraction(std::string_view symbol);
// Winners: hue 0.38 + 0.22 h; losers: hue frac(0.96 + 0.14 h); zero or NaN: `neutral` at 0.45.
QColor symbolHueColor(double fraction, double pnl, const QColor& neutral);
// The colour of a symbol's bar and dot; neutral is the palette's secondary text colour.
QColor symbolHue(std::string_view symbol, double pnl, const QPalette& palette);

inline constexpr qreal kSymbolNeutralOpacity = 0.45;
inline constexpr int kSymbolManyRows = 25;  // from here the axis labels are smaller

// count × 22 + 80, within 220 … 520.
int symbolChartHeight(std::size_t rowCount);
// The x-axis label size in points: 9, or 7 from 25 rows on.
int symbolAxisLabelPointSize(std::size_t rowCount);
// "1 close", "3 closes", "1,204 closes".
QString symbolCloseCountText(std::int64_t trades);
// "12 symbols · closed trades".
QString symbolCountText(std::size_t rowCount);

struct SymbolPnLFigures {
    double best = 0;   // the first row's
    double worst = 0;  // the last row's
    double net = 0;    // all rows added in row order
};
SymbolPnLFigures symbolPnLFigures(const std::vector<SymbolPnLBarRow>& rows);

// What the tab draws, prepared off the main thread.
struct PreparedSymbols {
    std::vector<SymbolPnLBarRow> rows;
    std::vector<double> hueFractions;  // per row
    SymbolPnLFigures figures;
};
PreparedSymbols prepareSymbols(const std::vector<session::TradeActivityEvent>& events);

}  // namespace quillex::activity
