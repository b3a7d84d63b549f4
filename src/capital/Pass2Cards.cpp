/*
 * Shared steps of a second pass over the cards: order the pass-1 summaries, copy each card's
 * recomputed trade figures into a summary, and word the progress line.
 */
#include "capital/Pass2Cards.h"

#include <algorithm>
#include <cstdint>

#include "platform/NumberText.h"

namespace quillex::capital::detail {

std::vector<CardEntry> cardsInOrder(const Pass1Summaries& summaries) {
    // Entries point into the summaries instead of copying them, so the summaries must outlive the
    // returned list.
    std::vector<CardEntry> cards;
    for (const auto& [cardId, summary] : summaries)
        if (summary) cards.push_back({&cardId, summary.get()});
    // Stability leaves cards of equal symbol and granularity in the order the summaries were
    // walked.
    std::stable_sort(cards.begin(), cards.end(), [](const CardEntry& a, const CardEntry& b) {
        if (a.pass1->symbol != b.pass1->symbol) return a.pass1->symbol < b.pass1->symbol;
        return a.pass1->granularity < b.pass1->granularity;
    });
    return cards;
}

// Only the fields assigned here change; the rest of the summary stays as the caller filled it.
void applyCardStats(BacktestSummary& summary, const CappedCardStats& stats) {
    summary.totalTrades = stats.closedCount;
    summary.wins = stats.wins;
    summary.losses = stats.losses;
    summary.netPnL = stats.netProfit;
    // 3 wins in 4 closed trades give 75.0; with no closed trade the rate is 0 instead of a
    // division by zero.
    summary.winRate = stats.closedCount > 0 ? static_cast<double>(stats.wins) /
                                                  static_cast<double>(stats.closedCount) * 100.0
                                            : 0.0;
    summary.openPositionsAtEnd = stats.openCount;
    summary.deployedAtEnd = stats.deployedAtEnd;
    summary.unrealizedPnL = stats.unrealizedAtEnd;
}

std::string cardProgressText(std::size_t k, std::size_t count, const BacktestSummary& s) {
    std::string text = "Pass 2/2 \u00b7 card ";
    platform::appendInteger(text, static_cast<std::int64_t>(k));
    text += '/';
    platform::appendInteger(text, static_cast<std::int64_t>(count));
    text += " \u00b7 ";
    text += s.symbol;
    text += ' ';
    text += s.granularity;
    return text;
}

}  // namespace quillex::capital::detail
