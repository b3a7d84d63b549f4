#include "marketdata/SplitReplayTable.h"

#include <cmath>

#include "platform/NewYorkTime.h"

namespace quillex::marketdata {
namespace {

using Key = SplitReplayTable::SymbolKey;

// The start of the New York day of a day number (midnight always exists in New York).
double newYorkMidnight(std::int64_t day) {
    const auto c = platform::civilFromDays(day);
    return static_cast<double>(platform::NewYorkTime::fromLocal(c.year, c.month, c.day, 0, 0, 0));
}

inline std::uint64_t hashKey(const Key& k) {
    std::uint64_t h = (k.word0 ^ (k.word1 * 0x9e3779b97f4a7c15ULL)) * 0xbf58476d1ce4e5b9ULL;
    return h ^ (h >> 31);
}

}  // namespace

SplitReplayTable::SplitReplayTable(const SplitsBySymbol& splits) {
    std::size_t used = 0;
    for (const auto& [symbol, list] : splits) {
        Key key;
        if (!list.empty() && makeKey(symbol, key)) ++used;
    }
    std::size_t capacity = 8;
    while (capacity < used * 2) capacity *= 2;
    slots_.assign(capacity, Slot{0, 0, 0, 0, false});
    mask_ = capacity - 1;
    for (const auto& [symbol, list] : splits) {
        Key key;
        // A symbol that cannot be looked up (empty, too long) would never match a replay.
        if (list.empty() || !makeKey(symbol, key)) continue;
        Slot slot{key.word0, key.word1, static_cast<std::uint32_t>(steps_.size()), 0, true};
        for (const auto& s : list) {
            // A rate of zero or less (a hand-edited cache file) would poison every factor.
            if (!(s.oldRate > 0 && s.newRate > 0 && std::isfinite(s.oldRate) &&
                  std::isfinite(s.newRate)))
                continue;
            steps_.push_back(
                {newYorkMidnight(splitThresholdDay(s.exDate)), s.oldRate, s.newRate, 1.0});
        }
        if (steps_.size() == slot.begin) continue;
        slot.end = static_cast<std::uint32_t>(steps_.size());
        for (std::uint32_t i = slot.begin; i < slot.end; ++i) {
            if (i > slot.begin && steps_[i].thresholdTime < steps_[i - 1].thresholdTime)
                slot.inThresholdOrder = false;
            // The same products, in the same order, as the loop over the list would form.
            double f = 1.0;
            for (std::uint32_t k = i; k < slot.end; ++k)
                f = f * steps_[k].newRate / steps_[k].oldRate;
            steps_[i].tailFactor = f;
        }
        std::uint64_t i = hashKey(key) & mask_;
        while (slots_[i].begin != slots_[i].end) i = (i + 1) & mask_;
        slots_[i] = slot;
        ++symbolCount_;
    }
}

double SplitReplayTable::factor(std::string_view symbol, double unixSeconds) const {
    Key key;
    if (symbolCount_ == 0 || !makeKey(symbol, key)) return 1.0;
    return factor(key, unixSeconds);
}

double SplitReplayTable::factor(const SymbolKey& key, double t) const {
    if (symbolCount_ == 0 || t != t) return 1.0;
    std::uint64_t i = hashKey(key) & mask_;
    for (;;) {
        const Slot& slot = slots_[i];
        if (slot.begin == slot.end) return 1.0;
        if (slot.word0 == key.word0 && slot.word1 == key.word1) {
            if (slot.inThresholdOrder) {
                std::uint32_t k = slot.begin;
                while (k < slot.end && steps_[k].thresholdTime <= t) ++k;
                return k < slot.end ? steps_[k].tailFactor : 1.0;
            }
            double f = 1.0;
            for (std::uint32_t k = slot.begin; k < slot.end; ++k) {
                const Step& s = steps_[k];
                if (t < s.thresholdTime) f = f * s.newRate / s.oldRate;
            }
            return f;
        }
        i = (i + 1) & mask_;
    }
}

}  // namespace quillex::marketdata
