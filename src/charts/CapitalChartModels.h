#pragma once
// What the portfolio deployed chart and the per-trade size chart draw, as plain marks: the cap
// overlay behind the deployed curve, and the per-trade chart's title, caption, start rule and
// step dots. Pure over their inputs; texts use locale-free numbers.
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "capital/CompoundCapStep.h"
#include "charts/ChartMarks.h"

namespace quillex::charts {

// A rule with the series name it is plotted under.
struct NamedRule {
    QString name;
    RuleMark mark;
};

// "$50k": dollars ÷ 1000 with no decimals, halves to even as printf rounds them.
QString thousandsDollarText(double dollars);

// The rules behind the deployed curve, in drawing order: a compounding run's start cap, final
// cap and one faint rule per cap step; else the fixed capital limit when it is on; else none.
std::vector<NamedRule> deployedCapOverlay(
    const std::optional<capital::BacktestCompoundingSnapshot>& snapshot, bool capitalLimitEnabled,
    double capitalLimitUSD);

inline constexpr double kPerTradeDotSize = 20;  // a symbol area
inline constexpr std::int64_t kPerTradeFloorUSD = 100;

// "CG ~23%", "biz ~46%", or nothing when the tax mode is off.
std::optional<QString> compoundTaxLabel(settings::BacktestCompoundTaxMode mode);
QString perTradeSizeTitle(const capital::BacktestCompoundingSnapshot& snapshot);
QString perTradeSizeCaption(const capital::BacktestCompoundingSnapshot& snapshot);
// The orange rule at the starting per-trade size, annotated below at the leading edge.
NamedRule perTradeStartRule(const capital::BacktestCompoundingSnapshot& snapshot);
// One dot per step at its new size: red for a losing period, green otherwise.
std::vector<PlotPoint> perTradeSizeDots(const capital::BacktestCompoundingSnapshot& snapshot);

}  // namespace quillex::charts
