/*
 * Picks the amount that returns are measured against, together with the label that explains it.
 */
#include "capital/EquityCapitalBasis.h"

#include <utility>

#include "platform/NumberText.h"

namespace quillex::capital {

std::optional<EquityCapitalBasis> equityCapitalBasis(bool capitalLimitEnabled,
                                                     double capitalLimitUSD, double portfolioPeak) {
    if (capitalLimitEnabled) {
        // Written as a negated comparison so that NaN is refused along with 0 and negatives.
        if (!(capitalLimitUSD > 0)) return std::nullopt;
        std::string label = "$";
        // Only the label is in thousands; the basis keeps the full amount.
        platform::appendFixed(label, capitalLimitUSD / 1000, 0);
        label += "k starting capital";
        return EquityCapitalBasis{capitalLimitUSD, std::move(label)};
    }
    if (!(portfolioPeak > 0)) return std::nullopt;
    return EquityCapitalBasis{portfolioPeak, "peak deployed capital"};
}

}  // namespace quillex::capital
