#include "activity/TradeLogModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "capital/IdTable.h"
#include "platform/NumberText.h"
#include "settings/DateTexts.h"
#include "settings/Formatters.h"
#include "signals/Timeframes.h"

namespace quillex::activity {

namespace {

using session::TradeActivityEvent;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// One closed event's place in the order: every field ascending, compared in turn; a field a
// mode does not use stays 0. Doubles are never NaN here, so the order is a strict weak one.
struct SortKey {
    double first = 0;
    double second = 0;
    std::uint64_t ranks = 0;
    double time = 0;
    std::uint32_t index = 0;
};

bool keyLess(const SortKey& a, const SortKey& b) {
    if (a.first != b.first) return a.first < b.first;
    if (a.second != b.second) return a.second < b.second;
    if (a.ranks != b.ranks) return a.ranks < b.ranks;
    return a.time < b.time;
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

bool usesSymbols(LogSortMode mode) {
    return mode == LogSortMode::bestByCard || mode == LogSortMode::symbol ||
           mode == LogSortMode::timeframe;
}

std::string fallbackCount(std::int64_t value) {
    std::string text = settings::formatWholeNumber(value);
    return text.empty() ? platform::integerText(value) : text;
}

}  // namespace

SortedClosedEvents sortedClosedEvents(std::span<const TradeActivityEvent> events,
                                      LogSortMode mode, std::size_t limit) {
    if (events.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("too many activity events for the trade log");
    }
    // Step 1: the closed events in list order, with the per-event numbers the keys need.
    std::vector<SortKey> keys;
    std::vector<std::uint32_t> symbolOf;
    std::vector<std::uint32_t> granularityOf;
    TextNumbering symbols;
    TextNumbering granularities;
    const bool needsTexts = usesSymbols(mode);
    std::size_t closed = 0;
    for (const TradeActivityEvent& e : events) closed += e.kind == TradeActivityEvent::Kind::closed;
    keys.reserve(closed);
    if (needsTexts) {
        symbolOf.reserve(closed);
        granularityOf.reserve(closed);
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        const TradeActivityEvent& e = events[i];
        if (e.kind != TradeActivityEvent::Kind::closed) continue;
        SortKey key;
        key.index = static_cast<std::uint32_t>(i);
        keys.push_back(key);
        if (needsTexts) {
            symbolOf.push_back(symbols.number(e.symbol));
            granularityOf.push_back(granularities.number(e.granularity));
        }
    }

    // Step 2: one key per closed event.
    switch (mode) {
        case LogSortMode::bestByCard: {
            // Card totals over every close, added in list order; cards are (symbol, timeframe).
            std::unordered_map<std::uint64_t, std::uint32_t> cardNumbers;
            std::vector<std::uint32_t> cardOf(keys.size());
            std::vector<double> totals;
            for (std::size_t k = 0; k < keys.size(); ++k) {
                const std::uint64_t pair = pack(symbolOf[k], granularityOf[k]);
                auto [it, added] =
                    cardNumbers.try_emplace(pair, static_cast<std::uint32_t>(totals.size()));
                if (added) totals.push_back(0.0);
                cardOf[k] = it->second;
                if (const auto p = profitOf(events[keys[k].index])) totals[it->second] += *p;
            }
            // Infinite profits of both signs make a NaN total: it ranks like a missing profit.
            for (double& t : totals) {
                if (std::isnan(t)) t = -kInfinity;
            }
            const std::vector<std::uint32_t> symbolRank = symbols.ranks();
            const std::vector<std::uint32_t> granularityRank = granularities.ranks();
            for (std::size_t k = 0; k < keys.size(); ++k) {
                const TradeActivityEvent& e = events[keys[k].index];
                keys[k].first = -totals[cardOf[k]];
                keys[k].second = -profitOf(e).value_or(-kInfinity);
                keys[k].ranks =
                    pack(symbolRank[symbolOf[k]], granularityRank[granularityOf[k]]);
                keys[k].time = -timeOf(e);
            }
            break;
        }
        case LogSortMode::bestTrade:
        case LogSortMode::worstTrade: {
            const bool best = mode == LogSortMode::bestTrade;
            for (SortKey& key : keys) {
                const TradeActivityEvent& e = events[key.index];
                key.first = best ? -profitOf(e).value_or(-kInfinity)
                                 : profitOf(e).value_or(kInfinity);
                key.time = -timeOf(e);
            }
            break;
        }
        case LogSortMode::newest:
        case LogSortMode::oldest: {
            const double sign = mode == LogSortMode::newest ? -1.0 : 1.0;
            for (SortKey& key : keys) key.time = sign * timeOf(events[key.index]);
            break;
        }
        case LogSortMode::symbol:
        case LogSortMode::timeframe: {
            const std::vector<std::uint32_t> symbolRank = symbols.ranks();
            std::vector<std::uint32_t> minutesRank = minuteRanks(granularities);
            if (mode == LogSortMode::timeframe) {
                // Coarser first: the largest minute count gets rank 0.
                const std::uint32_t top =
                    minutesRank.empty()
                        ? 0
                        : *std::max_element(minutesRank.begin(), minutesRank.end());
                for (std::uint32_t& r : minutesRank) r = top - r;
            }
            for (std::size_t k = 0; k < keys.size(); ++k) {
                const std::uint32_t s = symbolRank[symbolOf[k]];
                const std::uint32_t m = minutesRank[granularityOf[k]];
                keys[k].ranks = mode == LogSortMode::symbol ? pack(s, m) : pack(m, s);
                keys[k].time = -timeOf(events[keys[k].index]);
            }
            break;
        }
    }

    // Step 3: the stable sort keeps list order among equal keys.
    std::stable_sort(keys.begin(), keys.end(), keyLess);

    SortedClosedEvents result;
    result.closedCount = keys.size();
    const std::size_t shown = std::min(limit, keys.size());
    result.rows.reserve(shown);
    for (std::size_t k = 0; k < shown; ++k) result.rows.push_back(keys[k].index);
    return result;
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
        if (row.profit) row.profitText = QString::fromStdString(settings::formatSignedDollars(*row.profit));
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
