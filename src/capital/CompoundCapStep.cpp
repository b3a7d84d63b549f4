/*
 * Builds a step's text id by formatting its timestamp and cap separately and joining them with a
 * dash.
 */
#include "capital/CompoundCapStep.h"

#include "platform/NumberText.h"

namespace quillex::capital {

std::string compoundCapStepId(const CompoundCapStep& step) {
    std::string id = platform::shortestDecimalText(step.timestamp);
    id += '-';
    platform::appendInteger(id, step.capitalLimitUSD);
    return id;
}

}  // namespace quillex::capital
