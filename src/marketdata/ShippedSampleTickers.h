#pragma once
// The tickers whose generated sample histories ship with the application: the first cards of
// a new user's watchlist, each with a level and a character that fit the fund. The build's
// generator writes one window per ticker and shipped timeframe from this table.
#include <vector>

#include "marketdata/SyntheticCandleHistory.h"

namespace quillex::marketdata {

const std::vector<SampleHistorySpec>& shippedSampleTickers();

// The timeframes (minutes) and length of every shipped window.
inline constexpr int kShippedSampleTimeframes[] = {3, 5, 10, 15};
inline constexpr int kShippedSampleMonths = 120;

}  // namespace quillex::marketdata
