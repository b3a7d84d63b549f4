#pragma once
// Figures of the settings sheet's capital section: the size of a full card in units of its
// first trade, the trade sizes while a card scales in, the most one card can have deployed, the
// suggested portfolio cap and the starting bankroll that match the sizing (both seed amounts
// when a switch is turned on), and the number of cards a Run All replays. Pure; any Int input is
// accepted (the products are formed in floating point and limited before they become whole dollars
// again).
#include <cstdint>

#include "settings/TradingSettingsSnapshot.h"

namespace quillex::editors {

// The suggested cap's stepper range and the bankroll's.
inline constexpr std::int64_t kCapitalLimitMinUSD = 1000;
inline constexpr std::int64_t kCapitalLimitMaxUSD = 5000000;
inline constexpr std::int64_t kBankrollMinUSD = 100;
inline constexpr std::int64_t kBankrollMaxUSD = 250000;

// 1 + Σ (1 + p)^k for k = 1 … maxOpen − 1, p the step clamped to 0…100 %; 1.0 below 2 open.
double scaleInSizeMultiplier(std::int64_t maxOpenPositionsPerCard, std::int64_t scaleInStepPercent);

// The size of the i-th trade open at once on a card (i from 0): the notional grown by the
// step i times, rounded; the notional itself without a step or for the first trade.
std::int64_t scaleInTradeSizeUSD(std::int64_t index,
                                 const settings::TradingSettingsSnapshot& draft);

// The multiplier times the notional, rounded.
std::int64_t maxDeployedOnOneCardUSD(const settings::TradingSettingsSnapshot& draft);

// Half the watchlist (rounded up, at least 1) running full cards at once, rounded once as a
// whole and limited to 1,000 … 5,000,000.
std::int64_t formulaCapitalLimitUSD(std::int64_t symbolCount,
                                    const settings::TradingSettingsSnapshot& draft);

// max(1, open per card) × notional, limited to 100 … 250,000; no scale-in factor.
std::int64_t matchedStartingBankrollUSD(const settings::TradingSettingsSnapshot& draft);

// The enabled timeframes among the eight selectable ones, times the watchlist's size.
std::int64_t plannedCardCount(const settings::TradingSettingsSnapshot& draft,
                              std::int64_t symbolCount);

}  // namespace quillex::editors
