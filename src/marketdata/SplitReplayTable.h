#pragma once
// The split list as replays read it: an immutable snapshot built once per refresh, so the
// per-candle factor look-up takes no lock, copies nothing and formats no date. Each ex-date
// becomes, when the snapshot is built, the instant at which its New York day begins: "the
// time's New York day is before the ex-date" is then one comparison of times.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "marketdata/StockSplit.h"

namespace quillex::marketdata {

using SplitsBySymbol = std::map<std::string, std::vector<StockSplit>>;

class SplitReplayTable {
public:
    SplitReplayTable() = default;
    // Each list in ascending ex-date order, as the split watch keeps it.
    explicit SplitReplayTable(const SplitsBySymbol& splits);

    // A symbol of at most 15 bytes packed into two words (little-endian, zero-padded),
    // upper-cased on the way: hashed and compared whole, with no library call.
    struct SymbolKey {
        std::uint64_t word0 = 0, word1 = 0;
    };
    static bool makeKey(std::string_view symbol, SymbolKey& key) {
        if (symbol.empty() || symbol.size() > 15) return false;
        key = {};
        for (std::size_t i = 0; i < symbol.size(); ++i) {
            auto c = static_cast<unsigned char>(symbol[i]);
            if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
            (i < 8 ? key.word0 : key.word1) |= static_cast<std::uint64_t>(c) << (8 * (i & 7));
        }
        return true;
    }

    // Product of newRate ÷ oldRate over the symbol's splits whose ex-date is after the New
    // York day of the time; 1 when there is none (or the time is not a number). The symbol
    // is upper-cased first.
    double factor(std::string_view symbol, double unixSeconds) const;
    double factor(const SymbolKey& key, double unixSeconds) const;

    std::size_t symbolCount() const { return symbolCount_; }

private:
    struct Step {
        double thresholdTime;  // New York midnight of the threshold day: counts for earlier times
        double oldRate;
        double newRate;
        // The factor of this split and every later one in the list, multiplied in list order:
        // when the list is in threshold order the splits that count are always such a tail.
        double tailFactor;
    };
    struct Slot {
        std::uint64_t word0, word1;  // the symbol, zero-padded to 16 bytes
        std::uint32_t begin;
        std::uint32_t end;  // begin == end: empty slot
        bool inThresholdOrder;
    };

    std::vector<Slot> slots_;  // open addressing, size a power of two, at most half full
    std::vector<Step> steps_;  // every symbol's splits, contiguous, in list order
    std::uint64_t mask_ = 0;
    std::size_t symbolCount_ = 0;
};

}  // namespace quillex::marketdata
