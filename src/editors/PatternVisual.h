#pragma once
// How the pattern guide draws and captions each selectable pattern: the length of the run
// before the reversal, the reversal, the small counter-coloured candles a run tolerates, and
// for the traditional patterns their own colours and captions. Two constant lists, built once
// per process. Pure.
//
// Flags are candle colours: true is a green (rising) candle, false a red (falling) one.
#include <optional>
#include <string>
#include <vector>

#include "signals/Pattern.h"

namespace quillex::editors {

struct PatternVisual {
    signals::Pattern pattern;
    int trendCount = 0;
    int reversalCount = 0;
    int allowedExceptions = 0;
    std::optional<std::vector<bool>> customLongFlags;
    std::optional<std::vector<bool>> customShortFlags;
    std::optional<std::string> customCaption;
    std::optional<std::string> customShortCaption;

    // The seventeen pro patterns, then the six traditional ones, each in Pattern order.
    static const std::vector<PatternVisual>& pro();
    static const std::vector<PatternVisual>& traditional();

    // The sample's colours: a run of `trendGreen` candles with its exceptions, then the
    // reversal in the other colour. The long side is sampleFlags(false), the short side
    // sampleFlags(true); custom flags replace the generated ones.
    std::vector<bool> sampleFlags(bool trendGreen) const;
    std::vector<bool> longFlags() const { return sampleFlags(false); }
    std::vector<bool> shortFlags() const { return sampleFlags(true); }
    // "10 red → 3 green · up to 1 small green in the dump" unless a custom caption is set.
    std::string longCaption() const;
    // "10 green → 3 red · up to 1 small red in the rally" unless a custom caption is set.
    std::string shortCaption() const;
};

}  // namespace quillex::editors
