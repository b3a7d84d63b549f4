#include "activity/TradeLogModel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "capital/HugeBuffers.h"
#include "capital/IdTable.h"
#include "platform/NumberText.h"
#include "settings/DateTexts.h"
#include "settings/Formatters.h"
#include "signals/Timeframes.h"

namespace quillex::activity {

namespace {

using session::TradeActivityEvent;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// One closed event's place in the order: N unsigned words compared in turn, then nothing (the
// stable sort keeps list order among equal keys). Each order uses as few words as it needs,
// so the sort moves 16, 24 or 40 bytes per close.
template <std::size_t N>
struct SortKey {
    std::array<std::uint64_t, N> words{};
    std::uint32_t index = 0;
};

template <std::size_t N>
bool keyLess(const SortKey<N>& a, const SortKey<N>& b) {
    for (std::size_t i = 0; i < N; ++i) {
        if (a.words[i] != b.words[i]) return a.words[i] < b.words[i];
    }
    return false;
}

// A word that orders like the double (never NaN); -0 and +0 are one value.
std::uint64_t ascending(double value) {
    if (value == 0) value = 0;
    const auto bits = std::bit_cast<std::uint64_t>(value);
    constexpr std::uint64_t sign = std::uint64_t{1} << 63;
    return (bits & sign) != 0 ? ~bits : bits | sign;
}
std::uint64_t descending(double value) {
    return ~ascending(value);
}

// A usable profit: NaN counts as none.
std::optional<double> profitOf(const TradeActivityEvent& e) {
    if (!e.profit || std::isnan(*e.profit)) return std::nullopt;
    return e.profit;
}

// NaN close times sort as the oldest.
double timeOf(const TradeActivityEvent& e) {
    return std::isnan(e.time) ? -kInfinity : e.time;
}

// Numbers the distinct texts in first-seen order; consecutive equal texts skip the lookup.
class TextNumbering {
public:
    std::uint32_t number(std::string_view text) {
        if (hasLast_ && text == last_) return lastNumber_;
        hasLast_ = true;
        last_ = text;
        lastNumber_ = table_.intern(text);
        return lastNumber_;
    }
    std::size_t size() const { return table_.size(); }
    std::string_view text(std::uint32_t n) const { return table_.text(n); }

    // Each number's rank among the texts by plain byte order (code-point order for UTF-8).
    std::vector<std::uint32_t> ranks() const {
        std::vector<std::uint32_t> order(size());
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [this](std::uint32_t a, std::uint32_t b) { return text(a) < text(b); });
        std::vector<std::uint32_t> rank(size());
        for (std::uint32_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
        return rank;
    }

private:
    capital::IdTable table_;
    std::string_view last_;
    std::uint32_t lastNumber_ = 0;
    bool hasLast_ = false;
};

// Minutes of each granularity (computed once per distinct text), as ranks among the distinct
// minute counts: equal minutes share a rank.
std::vector<std::uint32_t> minuteRanks(const TextNumbering& granularities) {
    std::vector<std::int64_t> minutes(granularities.size());
    for (std::uint32_t g = 0; g < minutes.size(); ++g) {
        minutes[g] = signals::timeframeMinutes(granularities.text(g));
    }
    std::vector<std::int64_t> distinct = minutes;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::vector<std::uint32_t> rank(minutes.size());
    for (std::size_t g = 0; g < minutes.size(); ++g) {
        rank[g] = static_cast<std::uint32_t>(
            std::lower_bound(distinct.begin(), distinct.end(), minutes[g]) - distinct.begin());
    }
    return rank;
}

std::uint64_t pack(std::uint32_t high, std::uint32_t low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}
std::uint32_t highOf(std::uint64_t word) {
    return static_cast<std::uint32_t>(word >> 32);
}
std::uint32_t lowOf(std::uint64_t word) {
    return static_cast<std::uint32_t>(word);
}

std::string fallbackCount(std::int64_t value) {
    std::string text = settings::formatWholeNumber(value);
    return text.empty() ? platform::integerText(value) : text;
}

// Calls fill(key, event) for each closed event in list order, into keys that are then sorted.
template <std::size_t N, typename Fill>
std::vector<SortKey<N>> collectKeys(std::span<const TradeActivityEvent> events, Fill fill) {
    std::vector<SortKey<N>> keys;
    // Room for every event (capacity never written costs nothing), on huge pages: faulting
    // tens of MiB in 4 KiB at a time costs more than the sort.
    capital::detail::reserveHuge(keys, events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        const TradeActivityEvent& e = events[i];
        if (e.kind != TradeActivityEvent::Kind::closed) continue;
        SortKey<N>& key = keys.emplace_back();
        key.index = static_cast<std::uint32_t>(i);
        fill(key, e);
    }
    return keys;
}

// Key, then list position: a total order whose first `limit` elements are exactly those
// that lead the stable sort by key.
template <std::size_t N>
bool keyThenPositionLess(const SortKey<N>& a, const SortKey<N>& b) {
    for (std::size_t i = 0; i < N; ++i) {
        if (a.words[i] != b.words[i]) return a.words[i] < b.words[i];
    }
    return a.index < b.index;
}

template <std::size_t N>
SortedClosedEvents finish(std::vector<SortKey<N>>& keys, std::size_t limit) {
    SortedClosedEvents result;
    result.closedCount = keys.size();
    if (keys.size() > limit) {
        // Only the first `limit` rows are kept: a linear selection leaves the sort just those,
        // put back in list order so the stable sort sees them as the full list would.
        const auto cut = keys.begin() + static_cast<std::ptrdiff_t>(limit);
        std::nth_element(keys.begin(), cut, keys.end(), keyThenPositionLess<N>);
        keys.erase(cut, keys.end());
        std::sort(keys.begin(), keys.end(),
                  [](const SortKey<N>& a, const SortKey<N>& b) { return a.index < b.index; });
    }
    std::stable_sort(keys.begin(), keys.end(), keyLess<N>);
    result.rows.reserve(keys.size());
    for (const SortKey<N>& key : keys) result.rows.push_back(key.index);
    return result;
}

// Card P/L (over every close, added in list order; a card is the (symbol, timeframe) pair),
// then profit, symbol, timeframe text and close time.
SortedClosedEvents byCard(std::span<const TradeActivityEvent> events, std::size_t limit) {
    TextNumbering symbols;
    TextNumbering granularities;
    // Card numbers by symbol number, then timeframe number (kNone: not seen yet).
    std::vector<std::vector<std::uint32_t>> cardNumbers;
    std::vector<double> totals;
    // Until the totals are known, word 0 holds the card number and word 2 the text numbers.
    auto keys = collectKeys<4>(events, [&](SortKey<4>& key, const TradeActivityEvent& e) {
        const std::uint32_t symbol = symbols.number(e.symbol);
        const std::uint32_t granularity = granularities.number(e.granularity);
        if (symbol >= cardNumbers.size()) cardNumbers.resize(symbol + 1);
        std::vector<std::uint32_t>& byGranularity = cardNumbers[symbol];
        if (granularity >= byGranularity.size()) {
            byGranularity.resize(granularity + 1, capital::IdTable::kNone);
        }
        std::uint32_t& card = byGranularity[granularity];
        if (card == capital::IdTable::kNone) {
            card = static_cast<std::uint32_t>(totals.size());
            totals.push_back(0.0);
        }
        const std::optional<double> profit = profitOf(e);
        if (profit) totals[card] += *profit;
        key.words = {card, descending(profit.value_or(-kInfinity)), pack(symbol, granularity),
                     descending(timeOf(e))};
    });
    // Infinite profits of both signs make a NaN total: it ranks like a missing profit.
    std::vector<std::uint64_t> totalWords(totals.size());
    for (std::size_t c = 0; c < totals.size(); ++c) {
        totalWords[c] = descending(std::isnan(totals[c]) ? -kInfinity : totals[c]);
    }
    const std::vector<std::uint32_t> symbolRank = symbols.ranks();
    const std::vector<std::uint32_t> granularityRank = granularities.ranks();
    for (SortKey<4>& key : keys) {
        key.words[0] = totalWords[key.words[0]];
        key.words[2] = pack(symbolRank[highOf(key.words[2])], granularityRank[lowOf(key.words[2])]);
    }
    return finish(keys, limit);
}

// Symbol then minutes (fewer first), or minutes (more first) then symbol; then newest.
SortedClosedEvents bySymbolOrTimeframe(std::span<const TradeActivityEvent> events, bool symbolFirst,
                                       std::size_t limit) {
    TextNumbering symbols;
    TextNumbering granularities;
    // Until the ranks are known, word 0 holds the text numbers.
    auto keys = collectKeys<2>(events, [&](SortKey<2>& key, const TradeActivityEvent& e) {
        key.words = {pack(symbols.number(e.symbol), granularities.number(e.granularity)),
                     descending(timeOf(e))};
    });
    const std::vector<std::uint32_t> symbolRank = symbols.ranks();
    std::vector<std::uint32_t> minutesRank = minuteRanks(granularities);
    if (!symbolFirst && !minutesRank.empty()) {
        // Coarser first: the largest minute count gets rank 0.
        const std::uint32_t top = *std::max_element(minutesRank.begin(), minutesRank.end());
        for (std::uint32_t& r : minutesRank) r = top - r;
    }
    for (SortKey<2>& key : keys) {
        const std::uint32_t s = symbolRank[highOf(key.words[0])];
        const std::uint32_t m = minutesRank[lowOf(key.words[0])];
        key.words[0] = symbolFirst ? pack(s, m) : pack(m, s);
    }
    return finish(keys, limit);
}

}  // namespace

SortedClosedEvents sortedClosedEvents(std::span<const TradeActivityEvent> events, LogSortMode mode,
                                      std::size_t limit) {
    if (events.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("too many activity events for the trade log");
    }
    switch (mode) {
        case LogSortMode::bestByCard:
            return byCard(events, limit);
        case LogSortMode::bestTrade: {
            auto keys = collectKeys<2>(events, [](SortKey<2>& key, const TradeActivityEvent& e) {
                key.words = {descending(profitOf(e).value_or(-kInfinity)), descending(timeOf(e))};
            });
            return finish(keys, limit);
        }
        case LogSortMode::worstTrade: {
            auto keys = collectKeys<2>(events, [](SortKey<2>& key, const TradeActivityEvent& e) {
                key.words = {ascending(profitOf(e).value_or(kInfinity)), descending(timeOf(e))};
            });
            return finish(keys, limit);
        }
        case LogSortMode::newest: {
            auto keys = collectKeys<1>(events, [](SortKey<1>& key, const TradeActivityEvent& e) {
                key.words = {descending(timeOf(e))};
            });
            return finish(keys, limit);
        }
        case LogSortMode::oldest: {
            auto keys = collectKeys<1>(events, [](SortKey<1>& key, const TradeActivityEvent& e) {
                key.words = {ascending(timeOf(e))};
            });
            return finish(keys, limit);
        }
        case LogSortMode::symbol:
            return bySymbolOrTimeframe(events, true, limit);
        case LogSortMode::timeframe:
            return bySymbolOrTimeframe(events, false, limit);
    }
    return {};
}

TradeLogModel prepareTradeLogModel(std::span<const TradeActivityEvent> events, LogSortMode mode,
                                   std::uint64_t generation) {
    const SortedClosedEvents sorted = sortedClosedEvents(events, mode);
    TradeLogModel model;
    model.mode = mode;
    model.generation = generation;
    model.closedCount = sorted.closedCount;
    model.rows.reserve(sorted.rows.size());
    for (std::size_t index : sorted.rows) {
        const TradeActivityEvent& e = events[index];
        TradeLogRow row;
        row.eventIndex = index;
        row.cardLabel = QString::fromStdString(e.symbol) + QStringLiteral(" \u00B7 ") +
                        QString::fromStdString(e.granularity);
        row.detail = QString::fromStdString(e.patternFamilyLabel()) + QStringLiteral(" \u00B7 ") +
                     settings::abbreviatedDateTimeText(e.time);
        row.profit = profitOf(e);
        if (row.profit)
            row.profitText = QString::fromStdString(settings::formatSignedDollars(*row.profit));
        row.isWin = e.isWin;
        model.rows.push_back(std::move(row));
    }
    return model;
}

QString outcomeLabel(bool isWin, bool optionHoldActive) {
    if (isWin) return QStringLiteral("Win");
    return optionHoldActive ? QStringLiteral("Expired") : QStringLiteral("Loss");
}

std::optional<QString> showingTopNote(std::size_t shownRows, std::int64_t closedTrades) {
    if (closedTrades <= static_cast<std::int64_t>(kLogRowLimit)) return std::nullopt;
    return QStringLiteral("Showing top ") +
           QString::fromStdString(platform::integerText(static_cast<std::int64_t>(shownRows))) +
           QStringLiteral(" of ") + QString::fromStdString(fallbackCount(closedTrades)) +
           QStringLiteral(" closes");
}

std::optional<QString> omittedNote(std::int64_t closedTrades) {
    const auto cap = static_cast<std::int64_t>(kLogRowLimit);
    if (closedTrades <= cap) return std::nullopt;
    return QStringLiteral("+ ") + QString::fromStdString(fallbackCount(closedTrades - cap)) +
           QStringLiteral(" more closes omitted for speed");
}

}  // namespace quillex::activity
