#pragma once
// The analytics operations the rest of the application calls, over the process-wide
// AnalyticsClient (the build's token, host and version). Each returns at once.
#include <string>

#include "alerts/AnalyticsClient.h"
#include "alerts/AnalyticsProperties.h"
#include "alerts/BacktestRunEvent.h"

namespace quillex::alerts {

void trackEvent(std::string event, AnalyticsProperties properties);
void engagePeople(AnalyticsProperties properties);
void setPeopleProfileOnce();
void trackAppLaunched();
void trackBacktestRunCompleted(const BacktestRunEvent& run);
std::string appVersionString();
std::string appBuildString();

}  // namespace quillex::alerts
