#pragma once
// The price of a European option with no interest rate (Black–Scholes), as the option-hold
// mode values its simulated at-the-money options. Each caller keeps its own rules for the
// tenor, the days left, the intrinsic fallback and the fees.
#include <cstdint>

namespace quillex::engine {

enum class OptionKind { call, put };

// The standard normal distribution function, 0.5 × erfc(−x / √2).
double normalCdf(double x);

// The option's price per share. Needs spot, strike, volatility and years all above 0; the
// caller falls back to the intrinsic value (or 0) otherwise.
double zeroRateOptionPrice(OptionKind kind, double spot, double strike, double volatility,
                           double years);

// The option's life in days for the tenor in months: 91, 182 or 365 for 3, 6 or 12, else 0.
double optionTenorDays(std::int64_t holdExpiryMonths);

}  // namespace quillex::engine
