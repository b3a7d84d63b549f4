#pragma once
// Which side of the entry filter each of a card's readings is on, for its badge colours, and
// the signal word when the whole snapshot meets the long or short condition.
#include <QString>
#include <optional>

#include "signals/IndicatorSnapshot.h"

namespace quillex::app {

enum class IndicatorHighlight { neutral, bullish, bearish };
enum class SignalWord { none, longWord, shortWord };

IndicatorHighlight rsiHighlight(const signals::IndicatorSnapshot& snapshot,
                                const signals::IndicatorThresholdOffsets& offsets);
// One value for both stochastic badges: neutral unless both readings are present.
IndicatorHighlight stochasticHighlight(const signals::IndicatorSnapshot& snapshot,
                                       const signals::IndicatorThresholdOffsets& offsets);
SignalWord signalWord(const signals::IndicatorSnapshot& snapshot,
                      const signals::IndicatorThresholdOffsets& offsets);
QString signalWordText(SignalWord word);  // "LONG", "SHORT", or empty

// "%.1f" of the reading, "—" when absent.
QString readingText(std::optional<double> reading);

}  // namespace quillex::app
