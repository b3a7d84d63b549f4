/*
 * Builds an event's identity by appending both numbers to one string, timestamp first, with a
 * hyphen between.
 */
#include "session/DeploymentEvent.h"

#include "platform/NumberText.h"

namespace quillex::session {

std::string DeploymentEvent::identity() const {
    std::string text;
    platform::appendShortestDecimal(text, timestamp);
    text += '-';
    platform::appendShortestDecimal(text, deployed);
    return text;
}

}  // namespace quillex::session
