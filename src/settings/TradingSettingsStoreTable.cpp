/*
 * Implements the load, assignment and storage rules that the rows of the settings table select.
 * Loading reads the raw value under a row's prefixed key and repairs it according to the row's
 * load rule, which for whole numbers often ends in the same normalisation an assignment uses.
 * Saving goes the other way: each snapshot field passes through its row's stored form into one
 * key/value map. Nothing here writes to the defaults or keeps state, so the caller decides when a
 * result is published or saved.
 */
#include "settings/TradingSettingsStoreTable.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "settings/TradingSettingsConstants.h"

namespace quillex::settings {
namespace {

using platform::DefaultsStore;
using platform::DefaultsValue;

// The stored object when it is a number (Booleans are not numbers here, nor is NaN).
std::optional<double> readNumber(const DefaultsStore& d, const std::string& key) {
    auto v = d.object(key);
    if (v && v->is_number() && !std::isnan(v->get<double>())) return v->get<double>();
    return std::nullopt;
}

// The stored object when it is a number with an exact integer value.
std::optional<std::int64_t> readWholeNumber(const DefaultsValue& v) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double x = v.get<double>();
        // The bounds lie just inside the 64-bit range, so the cast is always defined; infinities
        // and NaN fail the comparisons.
        if (x > -9.2e18 && x < 9.2e18 && std::trunc(x) == x) return static_cast<std::int64_t>(x);
    }
    return std::nullopt;
}

}  // namespace

std::string tradingSettingsKey(std::string_view name) {
    return "trading_" + std::string(name);
}

bool FlagSetting::load(const DefaultsStore& defaults) const {
    return defaults.boolValue(tradingSettingsKey(name));
}

std::int64_t WholeSetting::load(const DefaultsStore& defaults) const {
    const std::string key = tradingSettingsKey(name);
    const std::int64_t v = defaults.integer(key);
    switch (onLoad) {
        case WholeLoad::asAssigned:
            // An absent key reads as 0 and is normalised like any other number: a position limit
            // with range 1 to 15 loads as 1, not as its factory 2.
            return assigned(v);
        case WholeLoad::asAssignedOrFactory:
            return defaults.contains(key) ? assigned(v) : factory;
        case WholeLoad::wholeAsAssignedOrFactory: {
            auto stored = defaults.object(key);
            // A fractional, non-numeric or absent value takes the factory value, so a stored 570.5
            // for the opening minute loads as 570.
            return assigned((stored ? readWholeNumber(*stored) : std::nullopt).value_or(factory));
        }
        case WholeLoad::factoryBelowMin:
            // A value above the range is kept: 250 exit candles load as 250, though assigning 250
            // gives 200.
            return v < range.min ? factory : v;
        case WholeLoad::factoryBelowMinCapped:
            return v < range.min ? factory : std::min(v, range.max);
        case WholeLoad::factoryOutsideRange:
            return v >= range.min && v <= range.max ? v : factory;
    }
    return factory;
}

std::int64_t WholeSetting::assigned(std::int64_t value) const {
    switch (onAssign) {
        case WholeRule::clamp:
            return std::clamp(value, range.min, range.max);
        case WholeRule::nearestStep: {
            // In floating point throughout, so a huge value cannot overflow before the clamp.
            const auto size = static_cast<double>(step);
            // With step 15, 577 / 15 is 38.47, giving 38 steps or 570, while 578 gives 585.
            // Clamping afterwards stays on a step only while both limits are multiples of it.
            const double steps = std::round(static_cast<double>(value) / size);
            return static_cast<std::int64_t>(std::clamp(
                steps * size, static_cast<double>(range.min), static_cast<double>(range.max)));
        }
        case WholeRule::listed:
            // The fallback reads the first element, so a row using this rule must supply a
            // non-empty list. With 0, 3, 6 and 12, an assigned 9 becomes 0.
            return std::find(allowed.begin(), allowed.end(), value) != allowed.end()
                       ? value
                       : allowed.front();
    }
    return value;
}

double RealSetting::load(const DefaultsStore& defaults) const {
    const auto stored = readNumber(defaults, tradingSettingsKey(name));
    if (onLoad == RealLoad::clamped)
        return std::clamp(stored.value_or(fallback), range.min, range.max);
    if (stored) return *stored;
    // The fallback can differ from the factory value: with neither key stored, the short stop-loss
    // base loads as 13, not 8.
    return readNumber(defaults, tradingSettingsKey(legacyKey)).value_or(fallback);
}

double RealSetting::assigned(double value) const {
    // std::clamp would let NaN through, because both of its comparisons are false.
    return std::isnan(value) ? factory : std::clamp(value, range.min, range.max);
}

std::set<std::string> TimeframesSetting::factoryValue() const {
    return defaultEnabledGranularities();
}

std::set<std::string> TimeframesSetting::load(const DefaultsStore& defaults) const {
    auto list = defaults.stringList(tradingSettingsKey(name));
    if (!list) return defaultEnabledGranularities();
    const auto& supported = supportedGranularities();
    std::set<std::string> out;
    for (const auto& g : *list)
        if (std::find(supported.begin(), supported.end(), g) != supported.end()) out.insert(g);
    // An empty selection therefore does not survive a reload.
    return out.empty() ? defaultEnabledGranularities() : out;
}

DefaultsValue TimeframesSetting::stored(const std::set<std::string>& value) const {
    return DefaultsValue(orderedGranularities(value));
}

std::set<std::int64_t> PatternsSetting::factoryValue() const {
    return proPatternRawValues();
}

std::set<std::int64_t> PatternsSetting::load(const DefaultsStore& defaults) const {
    auto stored = defaults.object(tradingSettingsKey(name));
    if (!stored || !stored->is_array()) return proPatternRawValues();
    std::set<std::int64_t> out;
    for (const auto& item : *stored) {
        auto raw = readWholeNumber(item);
        // One unreadable element discards the whole list, whereas an unknown whole number is
        // merely skipped.
        if (!raw) return proPatternRawValues();  // not an array of integers
        if (isPatternRawValue(*raw)) out.insert(*raw);
    }
    // Erasing before the empty check makes a list holding only the test pattern load as the pro
    // set.
    out.erase(testerSmokeRawValue);  // the test pattern never survives a load
    return out.empty() ? proPatternRawValues() : out;
}

DefaultsValue PatternsSetting::stored(const std::set<std::int64_t>& value) const {
    return DefaultsValue(std::vector<std::int64_t>(value.begin(), value.end()));  // ascending
}

std::map<std::string, DefaultsValue> persistedTradingSettings(const TradingSettingsSnapshot& s) {
    std::map<std::string, DefaultsValue> values;
    forEachTradingSetting([&](std::size_t, const auto& row) {
        values.emplace(tradingSettingsKey(row.name), row.stored(s.*row.field));
        // Only row types with a legacy key member compile this branch. The long rows alone set the
        // write flag, so the shared legacy keys carry the long side's values.
        if constexpr (requires { row.legacyKey; }) {
            if (row.writesLegacyKey)
                values.emplace(tradingSettingsKey(row.legacyKey), row.stored(s.*row.field));
        }
    });
    return values;
}

}  // namespace quillex::settings
