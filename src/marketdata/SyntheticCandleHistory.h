#pragma once
// Synthetic but realistic intraday histories: the bounded samples shipped with the application
// (no package we can depend on ships real minute bars of US stocks), and the free walk the
// tests' and benchmarks' fixed histories are made of. The bars
// cover the regular session only (09:30–16:00 New York, weekdays, the usual full-day market
// holidays skipped); volatility clusters from day to day and is higher near the open and the
// close, sessions open with an overnight gap, volume follows a U-shaped intraday profile and
// rises with the size of the move, prices are whole cents and always positive, and every bar
// has low ≤ open, close ≤ high. The same specification gives the same bars on every run.
#include <cstdint>
#include <string>
#include <vector>

#include "marketdata/MarketCandles.h"
#include "platform/CivilCalendar.h"

namespace quillex::marketdata {

struct SyntheticHistorySpec {
    std::string symbol;
    double startPrice = 100;          // dollars, first open
    double annualVolatility = 0.25;   // long-run average, as a fraction
    double annualDrift = 0.08;        // expected yearly log return
    double averageDailyVolume = 1e7;  // shares
    std::uint64_t seed = 1;
};

// One-minute bars of every trading day (platform::isUsTradingDay) from first to last (New York
// dates, both included).
std::vector<Candlestick> generateSyntheticMinuteBars(const SyntheticHistorySpec& spec,
                                                     const platform::CivilDate& first,
                                                     const platform::CivilDate& last);

// A generated sample that looks like a market: the log price wanders with the same session
// shape, gaps and volatility clusters as above, but is pulled back toward a slow trend that
// passes through the reference level halfway through the span, and never strays more than
// maxLogDeviation from it. So the price stays near the reference level over any span.
struct SampleHistorySpec {
    std::string symbol;
    double referencePrice = 100;      // dollars
    double annualVolatility = 0.25;   // long-run average, as a fraction
    double annualDrift = 0.05;        // of the trend, in log terms per year
    double averageDailyVolume = 1e7;  // shares
    std::uint64_t seed = 1;
    double maxLogDeviation = 0.6;  // from the trend, in log terms
};

// One-minute bars of every trading day from first to last, as generateSyntheticMinuteBars.
std::vector<Candlestick> generateSampleMinuteBars(const SampleHistorySpec& spec,
                                                  const platform::CivilDate& first,
                                                  const platform::CivilDate& last);

// Session bars of `minutes` (a divisor of 390) built from one-minute bars of whole sessions:
// buckets start at 09:30 and every `minutes` after.
std::vector<Candlestick> aggregateSessionBars(const std::vector<Candlestick>& minuteBars,
                                              int minutes);

}  // namespace quillex::marketdata
