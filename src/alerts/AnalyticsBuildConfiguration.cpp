// The only file that includes the generated build configuration (it holds the token).
#include "alerts/AnalyticsBuildConfig.h"
#include "alerts/AnalyticsClient.h"

namespace quillex::alerts {

AnalyticsClient::Configuration AnalyticsClient::buildConfiguration() {
    Configuration config;
    config.token = build::kAnalyticsToken;
    config.baseUrl = build::kAnalyticsBaseUrl;
    config.appVersion = build::kAppVersion;
    config.appBuild = build::kAppBuild;
    return config;
}

}  // namespace quillex::alerts
