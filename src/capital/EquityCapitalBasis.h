#pragma once
// The capital against which a curve's returns are expressed. Its inputs come as values: the
// capital-limit setting from the caller's settings snapshot and the portfolio peak the caller
// read on the main thread (the capital timeline store lives there), since the basis is
// computed on the run-log queue and in the chart's preparation task.
#include <optional>
#include <string>

namespace quillex::capital {

struct EquityCapitalBasis {
    double basis = 0;
    std::string label;  // "$50k starting capital", "peak deployed capital"
    bool operator==(const EquityCapitalBasis&) const = default;
};

// With the capital limit on: its amount when above 0, else none. With it off: the peak
// (the backtest portfolio peak or the live peak deployed, as the caller chose) when above 0,
// else none.
std::optional<EquityCapitalBasis> equityCapitalBasis(bool capitalLimitEnabled,
                                                     double capitalLimitUSD, double portfolioPeak);

}  // namespace quillex::capital
