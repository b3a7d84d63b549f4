#pragma once
// The split list as replays read it: an immutable snapshot built once per refresh, so the
// per-candle factor look-up takes no lock, copies nothing and formats no date. Ex-dates are
// turned into integer New York day keys (yyyymmdd) when the snapshot is built.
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

    // Product of newRate ÷ oldRate over the symbol's splits whose ex-date is after the New
    // York day dayKey (yyyymmdd); 1 when there is none. The symbol must be upper case.
    double factor(std::string_view upperSymbol, std::int32_t dayKey) const;

    std::size_t symbolCount() const { return symbolCount_; }

private:
    struct Step {
        std::int32_t thresholdKey;  // the split counts for days whose key is below this
        double oldRate;
        double newRate;
    };
    struct Slot {
        char symbol[16];
        std::uint8_t length;  // 0: empty slot
        std::uint32_t begin;
        std::uint32_t end;
    };
    static std::uint64_t hashSymbol(const char* s, std::size_t n);

    std::vector<Slot> slots_;  // open addressing, size a power of two, at most half full
    std::vector<Step> steps_;  // every symbol's splits, contiguous, in list order
    std::uint64_t mask_ = 0;
    std::size_t symbolCount_ = 0;
};

}  // namespace quillex::marketdata
