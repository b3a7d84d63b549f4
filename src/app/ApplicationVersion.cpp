#include "app/ApplicationVersion.h"

#include "alerts/AnalyticsClient.h"

namespace quillex::app {

// The analytics client carries the one copy of the configured version and build number.
ApplicationVersion applicationVersion() {
    const auto config = alerts::AnalyticsClient::buildConfiguration();
    return {config.appVersion, config.appBuild};
}

}  // namespace quillex::app
