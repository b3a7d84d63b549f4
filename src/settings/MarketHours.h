#pragma once
// New York clock tests for the entry gates and exits of a replay, and the entry window's
// text. Times are Unix seconds as 64-bit floats, like candle timestamps. Each test runs on
// every replay step, so each is a few table look-ups in the New York offset table of the
// platform layer, with no zone conversion per call.
#include <cstdint>
#include <string>

namespace quillex::settings {

// Monday to Friday, 9:30 inclusive to 16:00 exclusive, New York time. No holiday calendar.
bool isRegularMarketHoursNewYork(double date);
// Both times fall on the same New York calendar day.
bool isSameNewYorkDay(double a, double b);
// The user's entry window in New York minutes of the day: start ≤ t < end; a window whose
// start lies after its end runs over midnight; start == end is the whole day.
bool isWithinTradingHoursWindow(double date, std::int64_t startMinutes, std::int64_t endMinutes);
// "9:30–15:45 ET": each minute count brought into one day first.
std::string tradingHoursRangeLabel(std::int64_t startMinutes, std::int64_t endMinutes);

}  // namespace quillex::settings
