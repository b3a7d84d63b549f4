#pragma once
// Inputs of the option-hold valuation: the leverage factor Ω that sizes a held position as an
// at-the-money option, and the volatility the position is priced with.
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillex::signals {

// Ω: 1.0 unless the option-hold mode is active; then 5.0, 3.5 or 2.5 for a tenor of 3, 6 or
// 12 months and 1.0 for any other value. The caller passes the mode test and the
// holdExpiryMonths setting from the settings snapshot in force.
double optionSizingFactor(bool optionHoldActive, std::int64_t holdExpiryMonths);

// dollars × Ω; the amount itself when the mode is off.
double optionSizedAmount(double dollars, bool optionHoldActive, std::int64_t holdExpiryMonths);

// The volatility to price with: 0.72 without a measured sigma, else sigma × 1.2, raised to the
// symbol's floor (0.45 for leveraged ETFs of the 3× class, 0.30 for the 2× class, 0.15 for
// anything else; the symbol is compared upper-cased) and capped at 2.0.
double effectiveOptionVolatility(std::optional<double> sigma, std::string_view symbol);

}  // namespace quillex::signals
