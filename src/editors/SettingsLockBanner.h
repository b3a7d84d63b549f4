#pragma once
// The banner a settings sheet shows while it is locked for review.
#include <cstdint>
#include <string>

namespace quillex::editors {

// The backtest text while Run All or a card backtest runs; otherwise the bots text.
std::string lockBannerText(bool isRunning, std::int64_t runningCardCount);

}  // namespace quillex::editors
