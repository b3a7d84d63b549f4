#pragma once
// The shared money, count and duration texts, so amounts look the same in every report,
// card and message. Money and counts are US English in every locale ("$1,641", "+$2,292.93");
// the duration and month-count texts are fixed.
#include <cstdint>
#include <string>

namespace quillex::settings {

// Whole dollars, halves away from zero (2.5 → "$3", -2.5 → "-$3"); never "-$0".
std::string formatWholeDollars(double dollars);
// Dollars and cents ("$1,234.50"); an amount that shows as zero cents has no minus sign.
std::string formatDollarsCents(double dollars);
// "+$12.35" / "-$12.35"; exactly "$0.00" below half a cent either way.
std::string formatSignedDollars(double dollars);
// A whole count with US grouping ("1,234").
std::string formatWholeNumber(std::int64_t count);
// A hold duration from "d", "h" and "m" parts ("1d 9h 20m", "1h", "<1m").
std::string formatHoldMinutes(double minutes);
// A month count: whole years as "2Y", anything else as "18M".
std::string holdMonthsLabel(std::int64_t months);

}  // namespace quillex::settings
