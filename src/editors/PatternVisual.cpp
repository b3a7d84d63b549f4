/*
 * Holds the two constant pattern lists and turns an entry into candle colours and captions. An
 * entry from proVisual leaves the optional fields empty, so sampleFlags and the caption methods
 * generate their results from its counts. An entry from traditionalVisual fills them, and the
 * stored flags and captions are returned instead. Each list is built on its first call and then
 * shared by const reference.
 */
#include "editors/PatternVisual.h"

#include <algorithm>

#include "platform/NumberText.h"

namespace quillex::editors {

using signals::Pattern;

namespace {

PatternVisual proVisual(Pattern p, int trend, int reversal, int exceptions) {
    return PatternVisual{
        p, trend, reversal, exceptions, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

// Trend plus reversal equals the number of flags on each side in every entry below; keep that true
// when adding one.
PatternVisual traditionalVisual(Pattern p, int trend, int reversal, std::vector<bool> longFlags,
                                std::vector<bool> shortFlags, std::string caption,
                                std::string shortCaption) {
    return PatternVisual{p,
                         trend,
                         reversal,
                         0,
                         std::move(longFlags),
                         std::move(shortFlags),
                         std::move(caption),
                         std::move(shortCaption)};
}

// The exception tail starts with a space because it follows the number directly. Eighteen on the
// long side gives "15 red → 3 green · up to 2 small green in the dump"; with zero exceptions the
// text ends after the reversal.
std::string runCaption(const PatternVisual& v, const char* run, const char* reversal,
                       const char* exceptionTail) {
    std::string text = platform::integerText(v.trendCount) + " " + run + " \u2192 " +
                       platform::integerText(v.reversalCount) + " " + reversal;
    if (v.allowedExceptions > 0)
        text += " \u00b7 up to " + platform::integerText(v.allowedExceptions) + exceptionTail;
    return text;
}

}  // namespace

const std::vector<PatternVisual>& PatternVisual::pro() {
    static const std::vector<PatternVisual> list{
        proVisual(Pattern::five, 2, 3, 0),       proVisual(Pattern::six, 3, 3, 0),
        proVisual(Pattern::seven, 5, 2, 0),      proVisual(Pattern::eight, 6, 2, 0),
        proVisual(Pattern::nine, 7, 2, 0),       proVisual(Pattern::ten, 8, 2, 0),
        proVisual(Pattern::eleven, 9, 2, 0),     proVisual(Pattern::twelve, 10, 2, 0),
        proVisual(Pattern::thirteen, 10, 3, 1),  proVisual(Pattern::fourteen, 11, 3, 1),
        proVisual(Pattern::fifteen, 13, 2, 1),   proVisual(Pattern::sixteen, 13, 3, 0),
        proVisual(Pattern::seventeen, 14, 3, 1), proVisual(Pattern::eighteen, 15, 3, 2),
        proVisual(Pattern::nineteen, 16, 3, 2),  proVisual(Pattern::twenty, 17, 3, 2),
        proVisual(Pattern::twentyOne, 18, 3, 3),
    };
    return list;
}

// The short flags invert the long ones in every entry. Morning Star depends on its custom flags:
// counts 1 and 2 would generate red, green, green, while the stored sample is red, red, green.
const std::vector<PatternVisual>& PatternVisual::traditional() {
    static const std::vector<PatternVisual> list{
        traditionalVisual(Pattern::hammer, 0, 1, {true}, {false},
                          "Hammer \u2014 long lower wick, small body",
                          "Shooting Star \u2014 long upper wick, small body"),
        traditionalVisual(Pattern::engulfing, 1, 1, {false, true}, {true, false},
                          "Bullish engulfing \u2014 green body swallows prior red",
                          "Bearish engulfing \u2014 red body swallows prior green"),
        traditionalVisual(Pattern::morningStar, 1, 2, {false, false, true}, {true, true, false},
                          "Morning Star \u2014 red, small indecision, strong green",
                          "Evening Star \u2014 green, small indecision, strong red"),
        traditionalVisual(Pattern::harami, 1, 1, {false, true}, {true, false},
                          "Bullish Harami \u2014 small green inside prior red",
                          "Bearish Harami \u2014 small red inside prior green"),
        traditionalVisual(Pattern::piercingLine, 1, 1, {false, true}, {true, false},
                          "Piercing Line \u2014 gap-down open, closes above midpoint",
                          "Dark Cloud Cover \u2014 gap-up open, closes below midpoint"),
        traditionalVisual(Pattern::threeSoldiers, 0, 3, {true, true, true}, {false, false, false},
                          "Three White Soldiers \u2014 three advancing greens",
                          "Three Black Crows \u2014 three declining reds"),
    };
    return list;
}

std::vector<bool> PatternVisual::sampleFlags(bool trendGreen) const {
    // A green run leads into a red reversal, so trendGreen selects the short side.
    const auto& custom = trendGreen ? customShortFlags : customLongFlags;
    if (custom) return *custom;
    // Negative counts become 0 first, since casting them to size_t would ask for an enormous
    // vector.
    const int trend = std::max(0, trendCount);
    std::vector<bool> flags(static_cast<std::size_t>(trend), trendGreen);
    flags.insert(flags.end(), static_cast<std::size_t>(std::max(0, reversalCount)), !trendGreen);
    // With at least three run candles the indexes stay between 1 and trend - 2, so the first and
    // last candles of the run keep its colour.
    if (allowedExceptions > 0 && trend >= 3) {
        // Dividing by exceptions + 1 spreads them through the run: 10 candles with 1 exception
        // give step 5 and index 5, 18 with 3 give step 4 and indexes 4, 8 and 12.
        const int step = std::max(1, trend / (allowedExceptions + 1));
        for (int k = 1; k <= allowedExceptions; ++k)
            flags[static_cast<std::size_t>(std::min(step * k, trend - 2))] = !trendGreen;
    }
    return flags;
}

std::string PatternVisual::longCaption() const {
    if (customCaption) return *customCaption;
    return runCaption(*this, "red", "green", " small green in the dump");
}

std::string PatternVisual::shortCaption() const {
    if (customShortCaption) return *customShortCaption;
    return runCaption(*this, "green", "red", " small red in the rally");
}

}  // namespace quillex::editors
