/*
 * Turns a list of trade events into the rows, hues and totals that the Symbols tab draws.
 * prepareSymbols runs the whole chain: symbolPnLRows groups and sorts the closes,
 * symbolHueFraction gives each row a palette-free hue position, and symbolPnLFigures reads best
 * and worst off the sorted ends. Final colours are left to symbolHueColor, because the neutral one
 * depends on the palette. No function here keeps state between calls.
 */
#include "activity/SymbolPnL.h"

#include <QPalette>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <unordered_map>

#include "settings/Formatters.h"
#include "widgets/Theme.h"

namespace quillex::activity {

using session::TradeActivityEvent;

std::vector<SymbolPnLBarRow> symbolPnLRows(const std::vector<TradeActivityEvent>& events) {
    // Keys view the events' own texts: no copy per event, one per symbol.
    std::unordered_map<std::string_view, std::size_t> index;
    // The map stores positions in this vector, not pointers, because push_back may move the rows.
    std::vector<SymbolPnLBarRow> rows;
    for (const TradeActivityEvent& event : events) {
        if (event.kind != TradeActivityEvent::Kind::closed) continue;
        // rows.size() is the position a new symbol's row is about to take. Closes for A, B, A give
        // positions 0, 1 and 0, so the third adds to the first row.
        auto [found, inserted] = index.try_emplace(event.symbol, rows.size());
        if (inserted) rows.push_back({event.symbol, 0, 0});
        SymbolPnLBarRow& row = rows[found->second];
        // One NaN would turn the whole sum into NaN, so it is left out. Infinities do pass, which
        // is how a sum can still become NaN.
        if (event.profit && !std::isnan(*event.profit)) row.pnl += *event.profit;
        ++row.trades;
    }
    std::sort(rows.begin(), rows.end(), [](const SymbolPnLBarRow& a, const SymbolPnLBarRow& b) {
        // A NaN sum (±∞ added together) sorts after every number, so the order stays total.
        const bool aNan = std::isnan(a.pnl);
        const bool bNan = std::isnan(b.pnl);
        // With just one NaN, a comes first exactly when b is the NaN. Two NaN sums fall through to
        // the symbol, as equal sums do.
        if (aNan != bNan) return bNan;
        if (!aNan && a.pnl != b.pnl) return a.pnl > b.pnl;
        return a.symbol < b.symbol;
    });
    return rows;
}

// Upper-casing gives symbols that differ just in case the same hue, although symbolPnLRows keeps
// them as separate rows. Different symbols can also land on the same fraction.
double symbolHueFraction(std::string_view symbol) {
    const std::string upper =
        QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size()))
            .toUpper()
            .toStdString();
    // The hash as a signed 64-bit number: the remainder keeps its sign, then loses it.
    const auto hash = static_cast<std::int64_t>(std::hash<std::string>{}(upper));
    // A hash of -1234 leaves -234 and gives 0.234. Taking the remainder first also keeps llabs
    // away from the most negative 64-bit value, which has no positive counterpart.
    return static_cast<double>(std::llabs(hash % 1000)) / 1000.0;
}

QColor symbolHueColor(double fraction, double pnl, const QColor& neutral) {
    if (pnl > 0) return QColor::fromHsvF(0.38 + 0.22 * fraction, 0.72, 0.78, 1.0);
    if (pnl < 0) {
        double hue = 0.96 + 0.14 * fraction;
        // Wraps the hue into the 0 to 1 range that fromHsvF accepts: a fraction of 0.5 gives 1.03
        // and becomes 0.03, while 0.2 gives 0.988 and stays.
        hue -= std::floor(hue);
        return QColor::fromHsvF(hue, 0.78, 0.82, 1.0);
    }
    return widgets::Theme::withOpacity(neutral, kSymbolNeutralOpacity);
}

QColor symbolHue(std::string_view symbol, double pnl, const QPalette& palette) {
    return symbolHueColor(symbolHueFraction(symbol), pnl, widgets::Theme::secondary(palette));
}

int symbolChartHeight(std::size_t rowCount) {
    // The count is capped before multiplying, so the cast to int cannot overflow. 0 rows give 80,
    // raised to 220; 10 give 300; 20 give 520, and more rows add nothing.
    const std::size_t height = std::min<std::size_t>(rowCount, 100) * 22 + 80;
    return std::clamp(static_cast<int>(height), 220, 520);
}

int symbolAxisLabelPointSize(std::size_t rowCount) {
    return rowCount >= kSymbolManyRows ? 7 : 9;
}

QString symbolCloseCountText(std::int64_t trades) {
    QString text = QString::fromStdString(settings::formatWholeNumber(trades));
    text += QStringLiteral(" close");
    if (trades != 1) text += QLatin1Char('s');
    return text;
}

QString symbolCountText(std::size_t rowCount) {
    return QString::number(static_cast<qulonglong>(rowCount)) +
           QStringLiteral(" symbols \u00b7 closed trades");
}

// Relies on the order symbolPnLRows leaves. No rows give three zeros; a NaN row sorts last, so it
// makes both worst and net NaN.
SymbolPnLFigures symbolPnLFigures(const std::vector<SymbolPnLBarRow>& rows) {
    SymbolPnLFigures figures;
    if (rows.empty()) return figures;
    figures.best = rows.front().pnl;
    figures.worst = rows.back().pnl;
    for (const SymbolPnLBarRow& row : rows) figures.net += row.pnl;
    return figures;
}

PreparedSymbols prepareSymbols(const std::vector<TradeActivityEvent>& events) {
    PreparedSymbols prepared;
    prepared.rows = symbolPnLRows(events);
    prepared.hueFractions.reserve(prepared.rows.size());
    // Fractions are pushed in row order, so index i means the same symbol in both vectors. The
    // views depend on that pairing.
    for (const SymbolPnLBarRow& row : prepared.rows) {
        prepared.hueFractions.push_back(symbolHueFraction(row.symbol));
    }
    prepared.figures = symbolPnLFigures(prepared.rows);
    return prepared;
}

}  // namespace quillex::activity
