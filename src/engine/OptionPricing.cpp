/*
 * Values calls and puts from the same two normal-distribution terms, with the strike left
 * undiscounted because the rate is zero.
 */
#include "engine/OptionPricing.h"

#include <cmath>

namespace quillex::engine {

double normalCdf(double x) {
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

double zeroRateOptionPrice(OptionKind kind, double spot, double strike, double volatility,
                           double years) {
    // Divides d1 below, so zero volatility or time breaks the formula. At the money the logarithm
    // vanishes, leaving d1 = u / 2 and d2 = −u / 2.
    const double u = volatility * std::sqrt(years);
    const double d1 = (std::log(spot / strike) + 0.5 * volatility * volatility * years) / u;
    const double d2 = d1 - u;
    if (kind == OptionKind::call) return spot * normalCdf(d1) - strike * normalCdf(d2);
    return strike * normalCdf(-d2) - spot * normalCdf(-d1);
}

double optionTenorDays(std::int64_t holdExpiryMonths) {
    switch (holdExpiryMonths) {
        case 3:
            return 91;
        case 6:
            return 182;
        case 12:
            return 365;
        default:
            return 0;
    }
}

}  // namespace quillex::engine
