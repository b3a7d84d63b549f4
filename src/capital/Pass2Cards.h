#pragma once
// What both pass-2 flavours (cap filter, compounding walk) do per card: the cards in card
// order, the figures a rebuilt summary takes from its trades, and the per-card progress text.
#include <cstddef>
#include <string>
#include <vector>

#include "capital/BacktestCapitalPass1Archive.h"
#include "capital/BacktestSummary.h"
#include "capital/CapitalCapPass2.h"

namespace quillex::capital::detail {

struct CardEntry {
    const std::string* cardId;
    const BacktestSummary* pass1;
};

// Cards with a pass-1 summary in card order: symbol, then granularity, in text order (card
// ids break the last ties).
std::vector<CardEntry> cardsInOrder(const Pass1Summaries& summaries);

// The trade figures of a rebuilt summary: counts, profit, win rate and what is open at the end.
void applyCardStats(BacktestSummary& summary, const CappedCardStats& stats);

// "Pass 2/2 · card k/count · SYMBOL granularity".
std::string cardProgressText(std::size_t k, std::size_t count, const BacktestSummary& s);

}  // namespace quillex::capital::detail
