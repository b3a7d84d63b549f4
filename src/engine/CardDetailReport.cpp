/*
 * Builds a pattern block's heading, taking the family name when the number maps to a pattern that
 * has one and falling back to the plain number otherwise.
 */
#include "engine/CardDetailReport.h"

#include "platform/NumberText.h"
#include "signals/Pattern.h"

namespace quillex::engine {

std::string PatternDetailSection::title() const {
    std::string text = symbol + " \u00b7 " + granularity + " \u00b7 ";
    const auto pattern = signals::patternFromRawValue(patternNumber);
    if (const auto family = pattern ? signals::familyName(*pattern) : std::nullopt) {
        text.append(*family);
    } else {
        text.append("Pattern ").append(platform::integerText(patternNumber));
    }
    return text;
}

}  // namespace quillex::engine
