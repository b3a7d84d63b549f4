#pragma once
// The tickers whose generated sample histories ship with the application: the first cards of
// a new user's watchlist, each with a level and a character that fit the fund. The build's
// generator writes one window per ticker and shipped timeframe from this table.
#include <string_view>
#include <vector>

#include "marketdata/SyntheticCandleHistory.h"

namespace quillex::marketdata {

const std::vector<SampleHistorySpec>& shippedSampleTickers();

// The timeframes (minutes) and length of every shipped window.
inline constexpr int kShippedSampleTimeframes[] = {3, 5, 10, 15};
inline constexpr int kShippedSampleMonths = 120;

// A window of this card ships with the application (its symbol is a sample ticker and its
// timeframe a shipped one).
bool hasShippedSample(std::string_view symbol, std::string_view granularity);

}  // namespace quillex::marketdata
