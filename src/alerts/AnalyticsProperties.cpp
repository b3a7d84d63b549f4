/*
 * Converts a property map into the JSON text of a track or an engage request. Both builders first
 * turn the map into a JSON object, then wrap it in a one-element array and serialize it; failure
 * at either step gives nothing.
 */
#include "alerts/AnalyticsProperties.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace quillex::alerts {
namespace {

// Nothing when a number is not finite: the JSON library would write null for it.
std::optional<nlohmann::json> propertiesJson(const AnalyticsProperties& properties) {
    // Started as an object so that an empty map is written as {} and not as null.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& entry : properties) {
        const AnalyticsValue& value = entry.second;
        // One infinite or NaN value refuses the whole map, not just its own key.
        if (const double* number = std::get_if<double>(&value); number && !std::isfinite(*number))
            return std::nullopt;
        // Assigns the held type itself, so true stays a JSON Boolean and 3 stays an integer.
        std::visit([&](const auto& v) { object[entry.first] = v; }, value);
    }
    return object;
}

std::optional<std::string> encoded(nlohmann::json body) {
    try {
        return body.dump();  // strict: invalid UTF-8 throws
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> analyticsTrackBody(const std::string& event,
                                              const AnalyticsProperties& properties) {
    auto map = propertiesJson(properties);
    if (!map) return std::nullopt;
    nlohmann::json entry = nlohmann::json::object();
    entry["event"] = event;
    entry["properties"] = std::move(*map);
    return encoded(nlohmann::json::array({std::move(entry)}));
}

std::optional<std::string> analyticsEngageBody(const std::string& token,
                                               const std::string& distinctId,
                                               const AnalyticsProperties& properties) {
    auto map = propertiesJson(properties);
    if (!map) return std::nullopt;
    // Token and identifier sit beside the properties here, whereas a track body carries them
    // inside its properties.
    nlohmann::json entry = nlohmann::json::object();
    entry["$token"] = token;
    entry["$distinct_id"] = distinctId;
    entry["$set"] = std::move(*map);
    return encoded(nlohmann::json::array({std::move(entry)}));
}

}  // namespace quillex::alerts
