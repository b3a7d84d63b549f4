#pragma once
// What every simulated opening put up: its entry price, its market value and its notional,
// keyed by the position's registry key. The card replays write it; the daily mark-to-market
// reads it when a run log is written; the activity store empties it when a backtest starts.
// One mutex guards the map, held for one put, look-up or emptying and never with another lock.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "signals/Pattern.h"

namespace quillex::capital {

// The key of one position: upper-cased symbol, timeframe, pattern raw value, "long" or
// "short", and the opening time in whole seconds (fraction dropped toward zero), joined by "|":
// "AAPL|5m|7|long|1704205800". The trade manager and the mark-to-market build it alike.
std::string positionRegistryKey(std::string_view symbol, std::string_view timeframe,
                                signals::Pattern pattern, bool isLong, double openTime);

class BacktestPositionRegistry {
public:
    struct Entry {
        double entryPrice = 0;
        double exposure = 0;  // entry price × shares: the market value held, dollars
        double notional = 0;  // the dollars put up: exposure / the option sizing factor
        bool operator==(const Entry&) const = default;
    };

    // The process-wide registry, created on first use; the engine binds it (or a test's own)
    // per replay.
    static BacktestPositionRegistry& shared();

    using Entries = std::unordered_map<std::string, Entry>;

    // Replaces an entry with the same key.
    void put(std::string key, Entry entry);
    std::optional<Entry> entry(const std::string& key) const;
    void removeAll();
    // Hands over every entry and leaves the registry empty, without copying: a run's start
    // keeps its predecessor's positions so that a cancel can bring them back with its results.
    std::shared_ptr<Entries> takeAll();
    // Replaces every entry with the ones handed over (null: none); the caller lets go of them.
    void restoreAll(std::shared_ptr<Entries> entries);
    // The entries as they are now, unchanged by later puts or emptying: a run log written on
    // its queue values the positions of the run it describes even when the next run has
    // started. Taking one copies nothing; the next put copies the map once.
    std::shared_ptr<const Entries> snapshot() const;

private:
    mutable std::mutex lock_;
    std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
    // entries_ may be read outside the lock (a snapshot, or a map taken and handed back), so a
    // put works on a copy of it.
    mutable bool entriesShared_ = false;
};

}  // namespace quillex::capital
