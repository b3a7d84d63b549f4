/*
 * Turns an indicator snapshot into badge highlights, a signal word and display text. The
 * highlights compare readings with the base levels below plus the given offsets, while the word
 * relies on the snapshot's own conditions, so changing a level here does not move the word.
 */
#include "app/cards/IndicatorBadges.h"

#include "platform/NumberText.h"

namespace quillex::app {

using signals::IndicatorSnapshot;
using signals::IndicatorThresholdOffsets;

namespace {
// Offsets are added to these levels: a down offset of 5 lifts the oversold level to 30, and a
// reading of 28 turns bullish.
constexpr double kRsiOversold = 25;
constexpr double kRsiOverbought = 75;
constexpr double kStochasticOversold = 15;
constexpr double kStochasticOverbought = 85;
}  // namespace

IndicatorHighlight rsiHighlight(const IndicatorSnapshot& snapshot,
                                const IndicatorThresholdOffsets& offsets) {
    if (!snapshot.rsi) return IndicatorHighlight::neutral;
    // The comparison is strict, so a reading exactly on the level stays neutral.
    if (*snapshot.rsi < kRsiOversold + offsets.rsiDownOffset) return IndicatorHighlight::bullish;
    if (*snapshot.rsi > kRsiOverbought + offsets.rsiUpOffset) return IndicatorHighlight::bearish;
    return IndicatorHighlight::neutral;
}

IndicatorHighlight stochasticHighlight(const IndicatorSnapshot& snapshot,
                                       const IndicatorThresholdOffsets& offsets) {
    if (!snapshot.stoK || !snapshot.stoD) return IndicatorHighlight::neutral;
    const double low = kStochasticOversold + offsets.stoDownOffset;
    const double high = kStochasticOverbought + offsets.stoUpOffset;
    // Both readings must be past the level: with no offset, 10 and 20 stay neutral, 10 and 14 are
    // bullish.
    if (*snapshot.stoK < low && *snapshot.stoD < low) return IndicatorHighlight::bullish;
    if (*snapshot.stoK > high && *snapshot.stoD > high) return IndicatorHighlight::bearish;
    return IndicatorHighlight::neutral;
}

SignalWord signalWord(const IndicatorSnapshot& snapshot, const IndicatorThresholdOffsets& offsets) {
    // Tested first, so oversold wins should both conditions hold.
    if (snapshot.isOversold(offsets)) return SignalWord::longWord;
    if (snapshot.isOverbought(offsets)) return SignalWord::shortWord;
    return SignalWord::none;
}

QString signalWordText(SignalWord word) {
    switch (word) {
        case SignalWord::longWord:
            return QStringLiteral("LONG");
        case SignalWord::shortWord:
            return QStringLiteral("SHORT");
        case SignalWord::none:
            break;
    }
    return {};
}

QString readingText(std::optional<double> reading) {
    // An absent reading gets a dash, so it cannot be taken for zero.
    if (!reading) return QStringLiteral("\u2014");
    return QString::fromStdString(platform::fixedText(*reading, 1));
}

}  // namespace quillex::app
