#include "marketdata/SplitReplayTable.h"

#include <cstring>

namespace quillex::marketdata {

std::uint64_t SplitReplayTable::hashSymbol(const char* s, std::size_t n) {
    std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a: symbols are at most 15 bytes
    for (std::size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(s[i]);
        h *= 0x100000001b3ULL;
    }
    return h ^ (h >> 29);
}

SplitReplayTable::SplitReplayTable(const SplitsBySymbol& splits) {
    std::size_t used = 0;
    for (const auto& [symbol, list] : splits)
        if (!list.empty() && !symbol.empty() && symbol.size() < sizeof(Slot::symbol)) ++used;
    std::size_t capacity = 8;
    while (capacity < used * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    for (const auto& [symbol, list] : splits) {
        // Symbols that cannot be looked up (empty, too long) would never match a replay.
        if (list.empty() || symbol.empty() || symbol.size() >= sizeof(Slot::symbol)) continue;
        Slot slot{};
        std::memcpy(slot.symbol, symbol.data(), symbol.size());
        slot.length = static_cast<std::uint8_t>(symbol.size());
        slot.begin = static_cast<std::uint32_t>(steps_.size());
        for (const auto& s : list) steps_.push_back({splitThresholdDayKey(s.exDate), s.oldRate, s.newRate});
        slot.end = static_cast<std::uint32_t>(steps_.size());
        std::uint64_t i = hashSymbol(symbol.data(), symbol.size()) & mask_;
        while (slots_[i].length != 0) i = (i + 1) & mask_;
        slots_[i] = slot;
        ++symbolCount_;
    }
}

double SplitReplayTable::factor(std::string_view symbol, std::int32_t dayKey) const {
    if (symbolCount_ == 0 || symbol.empty() || symbol.size() >= sizeof(Slot::symbol)) return 1.0;
    std::uint64_t i = hashSymbol(symbol.data(), symbol.size()) & mask_;
    for (;;) {
        const Slot& slot = slots_[i];
        if (slot.length == 0) return 1.0;
        if (slot.length == symbol.size() && std::memcmp(slot.symbol, symbol.data(), symbol.size()) == 0) {
            double f = 1.0;
            for (std::uint32_t k = slot.begin; k < slot.end; ++k) {
                const Step& s = steps_[k];
                if (dayKey < s.thresholdKey) f = f * s.newRate / s.oldRate;
            }
            return f;
        }
        i = (i + 1) & mask_;
    }
}

}  // namespace quillex::marketdata
