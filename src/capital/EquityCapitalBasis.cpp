#include "capital/EquityCapitalBasis.h"

#include "platform/NumberText.h"

namespace quillex::capital {

std::optional<EquityCapitalBasis> equityCapitalBasis(bool capitalLimitEnabled,
                                                     double capitalLimitUSD, double portfolioPeak) {
    if (capitalLimitEnabled) {
        if (!(capitalLimitUSD > 0)) return std::nullopt;
        return EquityCapitalBasis{
            capitalLimitUSD,
            "$" + platform::fixedText(capitalLimitUSD / 1000, 0) + "k starting capital"};
    }
    if (!(portfolioPeak > 0)) return std::nullopt;
    return EquityCapitalBasis{portfolioPeak, "peak deployed capital"};
}

}  // namespace quillex::capital
