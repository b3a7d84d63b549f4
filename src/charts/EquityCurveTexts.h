#pragma once
// The equity panel's words and the colour roles of its figures, free of any widget. Numbers
// in fixed formats ("%+.1f%%") are written without the locale; money goes through the shared
// formatters.
#include <QString>
#include <cstdint>
#include <optional>

#include "capital/EquityCurvePoints.h"
#include "capital/PreparedEquityCurve.h"
#include "marketdata/BenchmarkIndexCurve.h"
#include "session/ActivityMode.h"

namespace quillex::charts {

// The colour role of a figure: green, red, orange or the secondary text style.
enum class EquityTone { green, red, orange, secondary };

QString equityCurveYAxisModeLabel(capital::EquityCurveYAxisMode mode);  // "% return", "$ P/L"
QString equityCurveTitle(capital::EquityCurveYAxisMode mode,
                         const capital::PreparedEquityCurve* prepared);
QString equityCurveEmptyText(session::ActivityMode mode);
QString equityCurveAxisTitle(capital::EquityCurveYAxisMode mode);  // "USD", "%"

// Signed dollars in the dollar scale, "%+.1f%%" in the return scale; zero as written without
// a sign ("$0.00", "0.0%").
QString formattedChartValue(double value, capital::EquityCurveYAxisMode mode);
// "%+.1f" without the locale.
QString signedOneDecimal(double value);

// The three statistic labels of a scale: peak, drawdown, low point.
struct EquityStatLabels {
    QString peak;
    QString drawdown;
    QString lowPoint;
};
EquityStatLabels equityStatLabels(capital::EquityCurveYAxisMode mode);

// In the return scale with a basis above 0: "-4.0% (~$24,000 equity)"; else signed dollars.
QString lowPointText(double troughPnL, capital::EquityCurveYAxisMode mode,
                     std::optional<double> capitalBasis);

// The colour of the curve (secondary without statistics, green from 0 up, red below) and of
// the header figure (green above 0, red below, secondary at 0).
EquityTone curveTone(const std::optional<capital::EquityCurveStats>& stats);
EquityTone headerValueTone(double finalPnL);
// A peak or low point: green above zero, red below, the secondary style for one that shows as
// zero in its scale.
EquityTone signedFigureTone(double value, capital::EquityCurveYAxisMode mode);
// Red for a drawdown, the secondary style for one that shows as zero in its scale.
EquityTone drawdownTone(double maxDrawdown, capital::EquityCurveYAxisMode mode);

// The four lines of a benchmark chip.
struct BenchmarkChipLines {
    QString title;    // "vs SPY"
    QString verdict;  // "Beat +12.3pp" / "Trailed -1.0pp"
    EquityTone verdictTone = EquityTone::orange;
    QString lows;        // "Low -8.2% · yours -3.1%"
    QString lowVerdict;  // "Higher low by +5.1pp" / "Lower low by +0.0pp"
    EquityTone lowVerdictTone = EquityTone::orange;
};
BenchmarkChipLines benchmarkChipLines(const marketdata::BenchmarkComparison& comparison);

// The line under the chart, in the scale shown.
QString equityCurveCaption(capital::EquityCurveYAxisMode mode,
                           const capital::PreparedEquityCurve* prepared,
                           bool hasBenchmarkComparisons, session::ActivityMode activityMode,
                           std::int64_t backtestMonths);

}  // namespace quillex::charts
