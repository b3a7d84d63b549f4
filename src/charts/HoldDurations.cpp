#include "charts/HoldDurations.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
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

// Short texts compared in place: a library call per comparison costs more than the bytes.
bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() > 16) return a == b;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// A card's pattern, as the event's texts: long and short openings share it.
struct PairingKey {
    std::string_view symbol;
    std::string_view granularity;
    std::int64_t pattern;
};

std::uint64_t mixBits(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// Symbols and timeframe texts are short: eight bytes at a time, no call per byte.
std::uint64_t textBits(std::string_view text) {
    std::uint64_t h = text.size() * 0x9e3779b97f4a7c15ULL;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        h = (h ^ word) * 0xff51afd7ed558ccdULL;
        h ^= h >> 29;
    }
    if (i < text.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, text.size() - i);
        h = (h ^ word) * 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 29;
    }
    return h;
}

std::uint64_t pairingHash(const PairingKey& key) {
    return mixBits(textBits(key.symbol) ^ (textBits(key.granularity) * 0x9e3779b97f4a7c15ULL) ^
                   (static_cast<std::uint64_t>(key.pattern) * 0xd6e8feb86659fd93ULL));
}

// Open addressing over slot numbers into `entries`, so a lookup is one hash and, nearly
// always, one key comparison. Entries keep the order of their first opening.
template <typename Value>
class PairingTable {
public:
    PairingTable() : slots_(kInitialSlots, 0) {}

    Value* find(const PairingKey& key, std::uint64_t hash) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const std::uint32_t slot = slots_[at];
            if (slot == 0) return nullptr;
            if (keys_[slot - 1].matches(key, hash)) return &values_[slot - 1];
        }
    }

    Value& findOrAdd(const PairingKey& key, std::uint64_t hash) {
        if (Value* found = find(key, hash)) return *found;
        if ((keys_.size() + 1) * 2 > slots_.size()) grow();
        keys_.push_back(StoredKey::of(key, hash));
        values_.emplace_back();
        place(hash, static_cast<std::uint32_t>(keys_.size()));
        return values_.back();
    }

private:
    static constexpr std::size_t kInitialSlots = 64;

    // The key's own copy, one cache line, apart from the values: a lookup reads this line,
    // not the event that added the key.
    struct alignas(64) StoredKey {
        std::uint64_t hash;
        std::int64_t pattern;
        std::size_t symbolSize;
        std::string texts;  // symbol then granularity

        static StoredKey of(const PairingKey& key, std::uint64_t hash) {
            std::string texts;
            texts.reserve(key.symbol.size() + key.granularity.size());
            texts.append(key.symbol).append(key.granularity);
            return {hash, key.pattern, key.symbol.size(), std::move(texts)};
        }

        bool matches(const PairingKey& key, std::uint64_t keyHash) const {
            if (hash != keyHash || pattern != key.pattern || symbolSize != key.symbol.size() ||
                texts.size() != symbolSize + key.granularity.size()) {
                return false;
            }
            const std::string_view all(texts);
            return sameText(all.substr(0, symbolSize), key.symbol) &&
                   sameText(all.substr(symbolSize), key.granularity);
        }
    };

    void place(std::uint64_t hash, std::uint32_t slot) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = hash & mask;
        while (slots_[at] != 0) at = (at + 1) & mask;
        slots_[at] = slot;
    }

    void grow() {
        slots_.assign(slots_.size() * 2, 0);
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            place(keys_[i].hash, static_cast<std::uint32_t>(i + 1));
        }
    }

    std::vector<std::uint32_t> slots_;
    std::vector<StoredKey> keys_;
    std::vector<Value> values_;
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

// Event positions by time, stable among equal times.
std::vector<std::uint32_t> timeOrder(const std::vector<TradeActivityEvent>& events) {
    // Times copied out beside their positions as order-preserving bits (a total order, -0 as
    // 0): the sort reads a contiguous array, and position among equal times keeps it stable.
    struct Timed {
        std::uint64_t time;
        std::uint32_t index;
    };
    const auto orderBits = [](double time) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(time + 0.0);
        return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
    };
    std::vector<Timed> timed(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        timed[i] = {orderBits(events[i].time), static_cast<std::uint32_t>(i)};
    }
    std::sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) {
        return a.time != b.time ? a.time < b.time : a.index < b.index;
    });
    std::vector<std::uint32_t> order(timed.size());
    for (std::size_t i = 0; i < timed.size(); ++i) order[i] = timed[i].index;
    return order;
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
    PairingTable<OpeningList> lists;
    const auto visit = [&](const TradeActivityEvent& event) {
        if (event.kind == TradeActivityEvent::Kind::forgone) return;
        const PairingKey key{event.symbol, event.granularity,
                             static_cast<std::int64_t>(event.pattern)};
        const std::uint64_t hash = pairingHash(key);
        if (event.kind == TradeActivityEvent::Kind::opened) {
            lists.findOrAdd(key, hash).add(event.time);
            return;
        }
        OpeningList* list = lists.find(key, hash);
        if (list == nullptr || list->remaining == 0) return;
        const double opened = list->take(event.entryTime);
        holds.push_back({event.granularity, (event.time - opened) / 60.0, event.isWin});
    };
    // Time-ordered input, the usual case, is walked as it stands in one pass; the first step
    // back in time starts the walk again over the sorted order.
    bool ordered = true;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i > 0 && events[i].time < events[i - 1].time) {
            ordered = false;
            break;
        }
        visit(events[i]);
    }
    if (ordered) return holds;
    holds.clear();
    lists = PairingTable<OpeningList>();
    for (std::uint32_t index : timeOrder(events)) visit(events[index]);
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
    // A run has a handful of timeframes: a scan of the names seen finds them faster than
    // hashing, and a map takes over should there be many.
    constexpr std::size_t kScanLimit = 16;
    std::unordered_map<std::string_view, std::size_t> groupOf;
    std::vector<std::string_view> names;
    std::vector<std::vector<double>> groups;
    for (const Hold& hold : holds) {
        std::size_t group = names.size();
        if (names.size() <= kScanLimit) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (sameText(names[i], hold.granularity)) {
                    group = i;
                    break;
                }
            }
        } else {
            const auto it = groupOf.find(hold.granularity);
            if (it != groupOf.end()) group = it->second;
        }
        if (group == names.size()) {
            groupOf.emplace(hold.granularity, group);
            names.push_back(hold.granularity);
            groups.emplace_back();
        }
        groups[group].push_back(hold.minutes);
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
