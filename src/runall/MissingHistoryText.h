#pragma once
// Cards of a Run All that had no history to replay: which errors mean that no market-data key
// is stored, and the sentence the run log and the activity pane show about them.
#include <cstdint>
#include <optional>
#include <string>

#include "marketdata/CandleProvider.h"

namespace quillex::runall {

// The history request failed because no market-data key is stored (and nothing was cached).
bool isMissingMarketDataKey(const marketdata::CandleRequestError& error);

// "144 of 160 cards had no history — add a market-data key"; without a missing key as the one
// reason, "… — their candles could not be loaded". When a cancel left cards unrun (completed
// below cardCount) it counts every card once: "Of 160 cards: 12 ran · 67 not run (cancelled)
// · 81 had no history — add a market-data key". Nothing when every card that ran had history.
std::optional<std::string> missingHistoryText(std::int64_t noHistory, std::int64_t completed,
                                              std::int64_t cardCount, bool forWantOfKey);

}  // namespace quillex::runall
