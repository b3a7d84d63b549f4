#pragma once
// The property map of analytics events and people profiles, and the JSON bodies of the two
// ingestion requests. Keys are snake_case texts; values are text, 64-bit integers, doubles or
// Booleans. A body is refused (nothing) when a number is not finite or a text is not valid
// UTF-8: such a request is dropped rather than sent with a null in its place.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace quillex::alerts {

using AnalyticsValue = std::variant<std::string, std::int64_t, double, bool>;
using AnalyticsProperties = std::map<std::string, AnalyticsValue>;

// [{"event": event, "properties": properties}]
std::optional<std::string> analyticsTrackBody(const std::string& event,
                                              const AnalyticsProperties& properties);
// [{"$token": token, "$distinct_id": distinctId, "$set": properties}]
std::optional<std::string> analyticsEngageBody(const std::string& token,
                                               const std::string& distinctId,
                                               const AnalyticsProperties& properties);

}  // namespace quillex::alerts
