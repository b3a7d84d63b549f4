/*
 * Free functions that hand each call on to the process-wide AnalyticsClient, so callers need not
 * name the client. Nothing is stored or checked here: events and property maps are taken by value
 * and moved on, a run is passed by reference.
 */
#include "alerts/MixpanelAnalytics.h"

#include <utility>

namespace quillex::alerts {

void trackEvent(std::string event, AnalyticsProperties properties) {
    AnalyticsClient::shared().trackEvent(std::move(event), std::move(properties));
}

void engagePeople(AnalyticsProperties properties) {
    AnalyticsClient::shared().engagePeople(std::move(properties));
}

void setPeopleProfileOnce() {
    AnalyticsClient::shared().setPeopleProfileOnce();
}

void trackAppLaunched() {
    AnalyticsClient::shared().trackAppLaunched();
}

void trackBacktestRunCompleted(const BacktestRunEvent& run) {
    AnalyticsClient::shared().trackBacktestRunCompleted(run);
}

std::string appVersionString() {
    return AnalyticsClient::shared().appVersionString();
}

std::string appBuildString() {
    return AnalyticsClient::shared().appBuildString();
}

}  // namespace quillex::alerts
