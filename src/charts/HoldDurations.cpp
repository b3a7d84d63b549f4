#include "charts/HoldDurations.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "signals/Timeframes.h"

namespace quillex::charts {

using session::TradeActivityEvent;

const std::array<HoldBucketBound, kHoldBucketCount> holdBucketTable{{
    {"1\u20133d", 4320},
    {"3\u20137d", 10080},
    {"1\u20132w", 20160},
    {"2\u20134w", 40320},
    {"1\u20132mo", 87600},
    {"2\u20133mo", 131400},
    {"3\u20136mo", 262800},
    {"6\u201312mo", 525600},
    {"1\u20132y", 1051200},
    {"2\u20135y", 2628000},
    {"5y+", std::numeric_limits<double>::infinity()},
}};

namespace {

// A card's pattern: long and short openings share it.
struct PairingKey {
    std::string_view symbol;
    std::string_view granularity;
    std::int64_t pattern;
    bool operator==(const PairingKey&) const = default;
};

struct PairingKeyHash {
    std::size_t operator()(const PairingKey& key) const noexcept {
        const std::hash<std::string_view> text;
        std::size_t h = text(key.symbol);
        h ^= text(key.granularity) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= static_cast<std::size_t>(key.pattern) * 0xff51afd7ed558ccdULL;
        return h;
    }
};

// The opening times of one key, ascending. Taken entries stay in place, marked, so an exact
// entry time is still found by binary search; `head` skips the taken ones at the front.
struct OpeningList {
    std::vector<double> times;
    std::vector<std::uint8_t> taken;
    std::size_t head = 0;
    std::size_t remaining = 0;

    void add(double time) {
        times.push_back(time);
        taken.push_back(0);
        ++remaining;
    }

    // The first untaken entry equal to entryTime, else the oldest untaken one.
    double take(const std::optional<double>& entryTime) {
        std::size_t at = times.size();
        if (entryTime) {
            auto it = std::lower_bound(times.begin() + static_cast<std::ptrdiff_t>(head),
                                       times.end(), *entryTime);
            for (; it != times.end() && *it == *entryTime; ++it) {
                const auto i = static_cast<std::size_t>(it - times.begin());
                if (!taken[i]) {
                    at = i;
                    break;
                }
            }
        }
        if (at == times.size()) {
            while (taken[head]) ++head;
            at = head;
        }
        taken[at] = 1;
        --remaining;
        while (head < times.size() && taken[head]) ++head;
        return times[at];
    }
};

template <typename Visit>
void inTimeOrder(const std::vector<TradeActivityEvent>& events, Visit visit) {
    const auto earlier = [](const TradeActivityEvent& a, const TradeActivityEvent& b) {
        return a.time < b.time;
    };
    if (std::is_sorted(events.begin(), events.end(), earlier)) {
        for (const TradeActivityEvent& event : events) visit(event);
        return;
    }
    std::vector<std::uint32_t> order(events.size());
    std::iota(order.begin(), order.end(), 0U);
    std::stable_sort(order.begin(), order.end(), [&events](std::uint32_t a, std::uint32_t b) {
        return events[a].time < events[b].time;
    });
    for (std::uint32_t index : order) visit(events[index]);
}

std::size_t bucketIndex(double minutes) {
    for (std::size_t i = 0; i + 1 < kHoldBucketCount; ++i) {
        if (holdBucketTable[i].upperMinutes > minutes) return i;
    }
    return kHoldBucketCount - 1;
}

}  // namespace

std::vector<Hold> pairHolds(const std::vector<TradeActivityEvent>& events) {
    std::vector<Hold> holds;
    holds.reserve(events.size() / 2);
    std::unordered_map<PairingKey, std::size_t, PairingKeyHash> keys;
    std::vector<OpeningList> lists;
    inTimeOrder(events, [&](const TradeActivityEvent& event) {
        if (event.kind == TradeActivityEvent::Kind::forgone) return;
        const PairingKey key{event.symbol, event.granularity,
                             static_cast<std::int64_t>(event.pattern)};
        if (event.kind == TradeActivityEvent::Kind::opened) {
            const auto [it, added] = keys.try_emplace(key, lists.size());
            if (added) lists.emplace_back();
            lists[it->second].add(event.time);
            return;
        }
        const auto it = keys.find(key);
        if (it == keys.end()) return;
        OpeningList& list = lists[it->second];
        if (list.remaining == 0) return;
        const double opened = list.take(event.entryTime);
        holds.push_back({event.granularity, (event.time - opened) / 60.0, event.isWin});
    });
    return holds;
}

HoldMinuteStatistics holdMinuteStatistics(std::vector<double> minutes) {
    const std::size_t n = minutes.size();
    if (n == 0) return {};
    double sum = 0;
    for (double value : minutes) sum += value;  // in the given order
    const auto [low, high] = std::minmax_element(minutes.begin(), minutes.end());
    const double shortest = *low;
    const double longest = *high;
    // The middle of a sorted copy, without sorting all of it.
    const auto middle = minutes.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(minutes.begin(), middle, minutes.end());
    double median = *middle;
    if (n % 2 == 0) median = (*std::max_element(minutes.begin(), middle) + median) / 2;
    return {sum / static_cast<double>(n), median, longest, shortest};
}

std::vector<PreparedHoldDurations::TimeframeRow> timeframeRows(std::span<const Hold> holds) {
    std::unordered_map<std::string_view, std::size_t> groupOf;
    std::vector<std::string_view> names;
    std::vector<std::vector<double>> groups;
    for (const Hold& hold : holds) {
        const auto [it, added] = groupOf.try_emplace(hold.granularity, groups.size());
        if (added) {
            names.push_back(hold.granularity);
            groups.emplace_back();
        }
        groups[it->second].push_back(hold.minutes);
    }
    std::vector<PreparedHoldDurations::TimeframeRow> rows;
    rows.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto count = static_cast<std::int64_t>(groups[i].size());
        const HoldMinuteStatistics stats = holdMinuteStatistics(std::move(groups[i]));
        rows.push_back({std::string(names[i]), stats.average, stats.median, stats.longest, count});
    }
    std::vector<std::int64_t> minutes(rows.size());
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        minutes[i] = signals::timeframeMinutes(rows[i].granularity);
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (minutes[a] != minutes[b]) return minutes[a] < minutes[b];
        return rows[a].granularity < rows[b].granularity;
    });
    std::vector<PreparedHoldDurations::TimeframeRow> sorted;
    sorted.reserve(rows.size());
    for (std::size_t i : order) sorted.push_back(std::move(rows[i]));
    return sorted;
}

std::vector<PreparedHoldDurations::Bucket> holdDurationBuckets(std::span<const Hold> holds) {
    std::array<std::int64_t, kHoldBucketCount> wins{};
    std::array<std::int64_t, kHoldBucketCount> losses{};
    for (const Hold& hold : holds) {
        const std::size_t i = bucketIndex(hold.minutes);
        ++(hold.isWin ? wins : losses)[i];
    }
    std::vector<PreparedHoldDurations::Bucket> buckets;
    buckets.reserve(kHoldBucketCount);
    for (std::size_t i = 0; i < kHoldBucketCount; ++i) {
        buckets.push_back({std::string(holdBucketTable[i].label), wins[i], losses[i]});
    }
    return buckets;
}

PreparedHoldDurations prepareHoldDurations(const std::vector<TradeActivityEvent>& events,
                                           bool optionHoldActive) {
    const std::vector<Hold> holds = pairHolds(events);
    std::vector<double> minutes(holds.size());
    for (std::size_t i = 0; i < holds.size(); ++i) minutes[i] = holds[i].minutes;
    const HoldMinuteStatistics stats = holdMinuteStatistics(std::move(minutes));
    PreparedHoldDurations result;
    result.averageMinutes = stats.average;
    result.medianMinutes = stats.median;
    result.longestMinutes = stats.longest;
    result.shortestMinutes = stats.shortest;
    result.lossLabel = optionHoldActive ? "Expired" : "Losses";
    result.byTimeframe = timeframeRows(holds);
    result.sampleCount = static_cast<std::int64_t>(holds.size());
    result.buckets = holdDurationBuckets(holds);
    return result;
}

}  // namespace quillex::charts
