/*
 * Turns the figures of a prepared equity curve into the strings and colour roles that the panel
 * shows. signedOneDecimal writes a sign and one decimal, and formattedChartValue builds on it by
 * adding the unit and dropping the sign of a zero. The title and the caption use return wording
 * when the scale is return on capital and the curve has a basis label, and P/L wording otherwise.
 * The functions hold no state, and those that take a pointer to a curve accept null.
 */
#include "charts/EquityCurveTexts.h"

#include <cmath>

#include "platform/NumberText.h"
#include "settings/Formatters.h"

namespace quillex::charts {

using capital::EquityCurveYAxisMode;

namespace {

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

QString count(std::size_t n) {
    return QString::number(static_cast<qulonglong>(n));
}

}  // namespace

QString equityCurveYAxisModeLabel(EquityCurveYAxisMode mode) {
    return mode == EquityCurveYAxisMode::returnOnCapital ? QStringLiteral("% return")
                                                         : QStringLiteral("$ P/L");
}

QString equityCurveTitle(EquityCurveYAxisMode mode, const capital::PreparedEquityCurve* prepared) {
    // The return title needs the basis label to name what the return is on, so a null curve or one
    // without a label gets the P/L title in either scale.
    if (mode == EquityCurveYAxisMode::returnOnCapital && prepared && prepared->capitalBasisLabel)
        return QStringLiteral("Return on ") + text(*prepared->capitalBasisLabel);
    return QStringLiteral("P/L over time");
}

QString equityCurveEmptyText(session::ActivityMode mode) {
    return mode == session::ActivityMode::live
               ? QStringLiteral("P/L curve appears after the first closed live trade.")
               : QStringLiteral(
                     "P/L curve appears after backtest exits \u2014 run a backtest or "
                     "Run All first.");
}

QString equityCurveAxisTitle(EquityCurveYAxisMode mode) {
    return mode == EquityCurveYAxisMode::dollars ? QStringLiteral("USD") : QStringLiteral("%");
}

QString signedOneDecimal(double value) {
    std::string out = platform::fixedText(value, 1);
    // A negative number brings its own minus, so the plus goes to the rest, zero included: 12.34
    // gives "+12.3". A small negative can still come out as "-0.0", which formattedChartValue
    // catches.
    if (out.empty() || out.front() != '-') out.insert(out.begin(), '+');
    return text(out);
}

QString formattedChartValue(double value, EquityCurveYAxisMode mode) {
    if (mode == EquityCurveYAxisMode::dollars) return text(settings::formatSignedDollars(value));
    // A figure that shows as zero has no sign, as formatSignedDollars writes "$0.00".
    const QString figure = signedOneDecimal(value);
    // Compares the finished text and not the number, so the sign goes exactly when the rounded
    // digits are zero: 0.04 gives "0.0%", while 0.06 gives "+0.1%".
    if (figure == QStringLiteral("+0.0") || figure == QStringLiteral("-0.0"))
        return QStringLiteral("0.0%");
    return figure + QLatin1Char('%');
}

EquityStatLabels equityStatLabels(EquityCurveYAxisMode mode) {
    if (mode == EquityCurveYAxisMode::dollars)
        return {QStringLiteral("Peak P/L"), QStringLiteral("Max P/L drawdown"),
                QStringLiteral("Lowest P/L")};
    // Named for their curve: the run log's figures of these names are daily mark-to-market.
    return {QStringLiteral("Peak return"), QStringLiteral("Max DD (closed trades)"),
            QStringLiteral("Low point (closed trades)")};
}

QString lowPointText(double troughPnL, EquityCurveYAxisMode mode,
                     std::optional<double> capitalBasis) {
    if (mode == EquityCurveYAxisMode::returnOnCapital && capitalBasis && *capitalBasis > 0) {
        // Here troughPnL is a percentage of the basis: -4 on a basis of 25,000 gives 25,000 * 0.96
        // = 24,000.
        const double equity = *capitalBasis * (1 + troughPnL / 100);
        return formattedChartValue(troughPnL, mode) + QStringLiteral(" (~") +
               text(settings::formatWholeDollars(equity)) + QStringLiteral(" equity)");
    }
    // The return scale also ends here when the basis is missing, zero or negative, since no equity
    // can be worked out from it.
    return text(settings::formatSignedDollars(troughPnL));
}

EquityTone curveTone(const std::optional<capital::EquityCurveStats>& stats) {
    if (!stats) return EquityTone::secondary;
    // Zero counts as green here, unlike in headerValueTone, where it has the secondary style.
    return stats->finalPnL >= 0 ? EquityTone::green : EquityTone::red;
}

EquityTone headerValueTone(double finalPnL) {
    if (finalPnL > 0) return EquityTone::green;
    if (finalPnL < 0) return EquityTone::red;
    return EquityTone::secondary;
}

namespace {

// Zero as its text shows it: under a cent, or under a twentieth of a point.
bool showsAsZero(double value, EquityCurveYAxisMode mode) {
    const double shownAsZero = mode == EquityCurveYAxisMode::dollars ? 0.005 : 0.05;
    // The limit is half of the last digit shown: 0.004 dollars or 0.04 points count as zero, 0.006
    // or 0.06 do not. The negated comparison also puts NaN on the zero side, so it gets the
    // secondary style and no gain or loss colour.
    return !(std::abs(value) >= shownAsZero);
}

}  // namespace

EquityTone signedFigureTone(double value, EquityCurveYAxisMode mode) {
    if (showsAsZero(value, mode)) return EquityTone::secondary;
    return value > 0 ? EquityTone::green : EquityTone::red;
}

EquityTone drawdownTone(double maxDrawdown, EquityCurveYAxisMode mode) {
    // The magnitude decides, so a drawdown is red whether it is given as a positive or a negative
    // number.
    return showsAsZero(maxDrawdown, mode) ? EquityTone::secondary : EquityTone::red;
}

BenchmarkChipLines benchmarkChipLines(const marketdata::BenchmarkComparison& c) {
    BenchmarkChipLines lines;
    lines.title = QStringLiteral("vs ") + text(c.symbol);
    // The comparison is strict, so equal returns read "Trailed +0.0pp" in orange.
    const bool beat = c.strategyReturnPercent > c.benchmarkReturnPercent;
    // The verdict comes from the unrounded returns and the figure is rounded afterwards, so a lead
    // of 0.04 reads "Beat +0.0pp".
    lines.verdict = (beat ? QStringLiteral("Beat ") : QStringLiteral("Trailed ")) +
                    signedOneDecimal(c.strategyReturnPercent - c.benchmarkReturnPercent) +
                    QStringLiteral("pp");
    lines.verdictTone = beat ? EquityTone::green : EquityTone::orange;
    lines.lows = QStringLiteral("Low ") +
                 text(platform::fixedText(c.benchmarkLowPointReturnPercent, 1)) +
                 QStringLiteral("% \u00b7 yours ") +
                 text(platform::fixedText(c.strategyLowPointReturnPercent, 1)) + QLatin1Char('%');
    // Higher means less deep for negative lows: -3.1 against -8.2 is higher, and the difference
    // -3.1 - (-8.2) is written as "+5.1pp". A tie counts as lower.
    const bool higher = c.strategyLowPointReturnPercent > c.benchmarkLowPointReturnPercent;
    lines.lowVerdict =
        (higher ? QStringLiteral("Higher low") : QStringLiteral("Lower low")) +
        QStringLiteral(" by ") +
        signedOneDecimal(c.strategyLowPointReturnPercent - c.benchmarkLowPointReturnPercent) +
        QStringLiteral("pp");
    lines.lowVerdictTone = higher ? EquityTone::green : EquityTone::orange;
    return lines;
}

QString equityCurveCaption(EquityCurveYAxisMode mode, const capital::PreparedEquityCurve* prepared,
                           bool hasBenchmarkComparisons, session::ActivityMode activityMode,
                           std::int64_t backtestMonths) {
    // Thinning shows in the sizes: fewer display points than full points means that some were left
    // out, and the caption then says so. A null curve is not thinned.
    const bool thinned = prepared && prepared->displayPoints.size() < prepared->allPoints.size();
    const QString shown = prepared ? count(prepared->displayPoints.size()) : QString();
    const QString closes = prepared ? QString::number(prepared->closedTradeCount) : QString();
    QString caption;
    // The same condition as in equityCurveTitle, so the title and the caption switch wording
    // together. Change both or neither.
    if (mode == EquityCurveYAxisMode::returnOnCapital && prepared && prepared->capitalBasisLabel) {
        caption = QStringLiteral("Cumulative return = net P/L \u00f7 ") +
                  text(*prepared->capitalBasisLabel) +
                  QStringLiteral(" \u00b7 each step is a closed trade");
        if (thinned)
            caption += QStringLiteral(" \u00b7 ") + shown + QStringLiteral(" of ") + closes +
                       QStringLiteral(" closes shown");
        caption += QStringLiteral(
            " \u00b7 Max DD = worst drop from the highest equity reached so far (not simply "
            "below starting capital)");
        caption += QStringLiteral(" \u00b7 Low point = worst cumulative equity on the curve");
        // The benchmark note belongs to the return wording alone; the P/L caption below ignores
        // the flag.
        if (hasBenchmarkComparisons)
            caption += QStringLiteral(
                " \u00b7 Dashed line = buy-and-hold SPY (Yahoo daily, same window); chip "
                "compares return and low point vs allocated capital");
        return caption;
    }
    // Also reached in the return scale without a basis label. backtestMonths is read in the
    // backtest branch and has no effect on a live session.
    if (activityMode == session::ActivityMode::backtest) {
        caption = QStringLiteral("Cumulative realized P/L across the ") +
                  text(settings::holdMonthsLabel(backtestMonths)) +
                  QStringLiteral(" replay window");
    } else {
        caption = QStringLiteral("Cumulative realized P/L by close time \u00b7 live session");
    }
    if (thinned)
        caption += QStringLiteral(" \u00b7 showing ") + shown + QStringLiteral(" of ") + closes +
                   QStringLiteral(" closes");
    return caption;
}

}  // namespace quillex::charts
