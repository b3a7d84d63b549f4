#pragma once
// Cards of a Run All that had no history to replay, were not run or failed: which errors mean
// that no market-data key is stored, and what the run log and the activity pane say of them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// What the run log and the activity pane say of a run that found the market-data service
// unreachable, so its later cards used their cached history as it was or had none.
inline constexpr const char* kOfflineRunText =
    "Run made offline — the market-data service could not be reached, so each card used its "
    "cached history as it was, or had none";

// What the run log says of a run whose service kept failing or refused the key, given the
// problem's title ("Alpaca failing (HTTP 500)", "Alpaca key refused").
std::string marketDataProblemText(const std::string& problem);

// The run log's line for a run whose split check failed, given the check's error.
std::string splitCheckFailedText(const std::string& problem);

// The run log's line for a cancelled run that left cards unrun and found none without history
// (that sentence counts them otherwise): "Of 160 cards: 0 ran · 160 not run (cancelled)".
// Nothing when every card ran.
std::optional<std::string> notRunText(std::int64_t completed, std::int64_t cardCount);

// The run log's lines naming the cards that failed for another reason than their history, in
// job order: "Failed: BBB 15m: Replay failed: …".
std::vector<std::string> failedCardLines(const std::vector<std::string>& failedCards);

// The pane's note under a finished run: the offline sentence or the service's problem as the
// log words it (marketDataProblemText), the missing-history one (or, with countNotRun, the
// cards a cancel left unrun: "160 cards not run (cancelled)" when none ran, else as the log
// counts them) and, for cards that failed otherwise, their count ("1 card failed — left out of
// the results") and the log's lines naming them, each on its own line; nothing when none
// applies.
std::optional<std::string> runDataNote(std::int64_t noHistory, std::int64_t completed,
                                       std::int64_t cardCount, bool forWantOfKey, bool madeOffline,
                                       const std::vector<std::string>& failedCards = {},
                                       const std::string& marketDataProblem = {},
                                       bool countNotRun = false);

}  // namespace quillex::runall
