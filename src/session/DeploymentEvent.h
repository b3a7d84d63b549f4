#pragma once
// One step of a deployed-capital curve: from `timestamp` on, `deployed` dollars are in open
// positions. Times are Unix seconds, as everywhere in the session records.
#include <string>

namespace quillex::session {

struct DeploymentEvent {
    double timestamp = 0;
    double deployed = 0;

    bool operator==(const DeploymentEvent&) const = default;

    // "1700000000.0-1600.5": both numbers in their shortest round-trip decimal form.
    std::string identity() const;
};

}  // namespace quillex::session
