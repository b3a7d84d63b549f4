#include "session/ActivityTimeOrder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/HugePages.h"

namespace quillex::session {
namespace {
struct TimeKey {
    double time;
    std::uint32_t index;
};

bool keyBefore(const TimeKey& a, const TimeKey& b) {
    if (timeBefore(a.time, b.time)) return true;
    if (timeBefore(b.time, a.time)) return false;
    return a.index < b.index;
}

// Sorting small keys and gathering once is far cheaper than moving whole events around.
std::vector<std::uint32_t> timeOrder(std::span<const TradeActivityEvent> events) {
    std::vector<TimeKey> keys(events.size());
    for (std::size_t i = 0; i < events.size(); ++i)
        keys[i] = {events[i].time, static_cast<std::uint32_t>(i)};
    std::sort(keys.begin(), keys.end(), keyBefore);
    std::vector<std::uint32_t> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].index;
    return order;
}

void prefetchEvent(const TradeActivityEvent* event) {
    const char* bytes = reinterpret_cast<const char*>(event);
    for (std::size_t offset = 0; offset < sizeof(TradeActivityEvent); offset += 64)
        __builtin_prefetch(bytes + offset);
}

// A total order on times as unsigned keys: NaN after every number, −0 equal to +0, and one
// key above all for an exhausted source.
constexpr std::uint64_t kExhausted = UINT64_MAX;
constexpr std::uint64_t kNaNKey = UINT64_MAX - 1;

std::uint64_t orderKey(double time) {
    if (time != time) return kNaNKey;
    if (time == 0) time = 0;  // −0 ties with +0
    std::uint64_t bits;
    std::memcpy(&bits, &time, sizeof bits);
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// A tournament (loser) tree over the sources: the winner is the smallest (key, source), so
// among equal times the lower source comes first. Each step replays one leaf-to-root path.
class LoserTree {
public:
    explicit LoserTree(std::vector<std::uint64_t> keys) : keys_(std::move(keys)) {
        leaves_ = std::bit_ceil(std::max<std::size_t>(keys_.size(), 1));
        keys_.resize(leaves_, kExhausted);
        losers_.assign(leaves_, 0);
        winner_ = build(1);
    }
    std::uint32_t winner() const { return winner_; }
    bool done() const { return keys_[winner_] == kExhausted; }
    // The winner's source moved on to an event with this key (kExhausted at its end).
    void replayWinner(std::uint64_t key) {
        keys_[winner_] = key;
        std::uint32_t current = winner_;
        for (std::size_t node = (leaves_ + winner_) / 2; node >= 1; node /= 2) {
            if (beats(losers_[node], current)) std::swap(losers_[node], current);
        }
        winner_ = current;
    }

private:
    bool beats(std::uint32_t a, std::uint32_t b) const {
        return keys_[a] != keys_[b] ? keys_[a] < keys_[b] : a < b;
    }
    // Fills the losers under the node and returns the winner there.
    std::uint32_t build(std::size_t node) {
        if (node >= leaves_) return static_cast<std::uint32_t>(node - leaves_);
        const std::uint32_t left = build(node * 2);
        const std::uint32_t right = build(node * 2 + 1);
        const bool leftWins = beats(left, right);
        losers_[node] = leftWins ? right : left;
        return leftWins ? left : right;
    }
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> losers_;  // by node, 1 … leaves − 1
    std::size_t leaves_ = 1;
    std::uint32_t winner_ = 0;
};
}  // namespace

void reserveFresh(std::vector<TradeActivityEvent>& events, std::size_t count) {
    events.reserve(count);
    platform::adviseHugePages(events.data(), events.capacity() * sizeof(TradeActivityEvent));
}

bool isTimeOrdered(std::span<const TradeActivityEvent> events) {
    for (std::size_t i = 1; i < events.size(); ++i)
        if (timeBefore(events[i].time, events[i - 1].time)) return false;
    return true;
}

void sortByTime(std::vector<TradeActivityEvent>& events) {
    if (isTimeOrdered(events)) return;
    const auto order = timeOrder(events);
    std::vector<TradeActivityEvent> sorted;
    reserveFresh(sorted, events.size());
    for (std::uint32_t i : order) sorted.push_back(std::move(events[i]));
    events = std::move(sorted);
}

std::vector<TradeActivityEvent> mergeByTime(std::span<const TradeActivityEvent> base,
                                            std::vector<std::vector<TradeActivityEvent>>& batches) {
    std::vector<TradeActivityEvent> sortedBase;
    if (!isTimeOrdered(base)) {
        sortedBase.assign(base.begin(), base.end());
        sortByTime(sortedBase);
        base = sortedBase;
    }
    std::size_t total = base.size();
    for (const auto& batch : batches) total += batch.size();

    const auto nonEmpty = [](const auto& batch) { return !batch.empty(); };
    if (base.empty() && std::count_if(batches.begin(), batches.end(), nonEmpty) == 1)
        return std::move(*std::find_if(batches.begin(), batches.end(), nonEmpty));

    std::vector<TradeActivityEvent> out;
    reserveFresh(out, total);
    // Source 0 is the base, shared with readers and copied; the batches belong to the merge
    // and are moved from.
    std::vector<std::span<TradeActivityEvent>> sources;
    sources.reserve(batches.size() + 1);
    sources.emplace_back();
    for (auto& batch : batches)
        if (!batch.empty()) sources.emplace_back(batch);
    std::vector<std::size_t> next(sources.size(), 0);
    auto sourceSize = [&](std::uint32_t s) { return s == 0 ? base.size() : sources[s].size(); };
    auto keyAt = [&](std::uint32_t s, std::size_t i) {
        if (i >= sourceSize(s)) return kExhausted;
        return orderKey(s == 0 ? base[i].time : sources[s][i].time);
    };
    std::vector<std::uint64_t> firstKeys(sources.size());
    for (std::uint32_t s = 0; s < sources.size(); ++s) firstKeys[s] = keyAt(s, 0);
    LoserTree tree(std::move(firstKeys));
    while (!tree.done()) {
        const std::uint32_t s = tree.winner();
        const std::size_t i = next[s]++;
        if (s == 0)
            out.push_back(base[i]);
        else
            out.push_back(std::move(sources[s][i]));
        // The many sources defeat the hardware prefetcher; fetch this source's next-but-one
        // event now, it is usually wanted again only after every other source had a turn.
        if (i + 2 < sourceSize(s)) prefetchEvent(s == 0 ? &base[i + 2] : &sources[s][i + 2]);
        tree.replayWinner(keyAt(s, i + 1));
    }
    return out;
}

}  // namespace quillex::session
