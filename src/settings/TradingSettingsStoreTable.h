#pragma once
// The trading settings as data: one row per setting with its name, its snapshot field, its
// factory value, its range or allowed values, how a stored value loads and how an assigned
// one is normalised. The store, the snapshot's factory values, saving and the defaults
// revision all work over this table, so the rules of a setting live in its row alone.
//
// A setting named N is the store's notifying property N, kept under the defaults key
// "trading_" + N. Loading and assignment deliberately differ for some settings (a stored value
// below range may take the factory value where an assigned one takes the nearest limit); each
// row names the rule it follows for both. Rows are in snapshot order, the order in which a load
// or an applied snapshot assigns and notifies them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/DefaultsStore.h"
#include "settings/TradingSettingsSnapshot.h"

namespace quillex::settings {

// The defaults key of a setting or legacy key name: "trading_" + name.
std::string tradingSettingsKey(std::string_view name);

template <typename T>
struct SettingRange {
    T min;
    T max;
};

// A Boolean; a missing or unreadable stored value loads as false.
struct FlagSetting {
    static constexpr bool kWrittenOnAssignment = true;
    std::string_view name;
    bool TradingSettingsSnapshot::*field;
    bool factory;

    bool factoryValue() const { return factory; }
    bool load(const platform::DefaultsStore& defaults) const;
    bool assigned(bool value) const { return value; }
    bool applied(bool value) const { return value; }
    platform::DefaultsValue stored(bool value) const { return platform::DefaultsValue(value); }
};

// How an assigned whole number is brought into its setting's domain.
enum class WholeRule {
    clamp,        // into the range
    nearestStep,  // to the nearest multiple of the step, then into the range
    listed,       // one of the allowed values, otherwise the first of them
};

// How a stored whole number loads (integer() reads 0 when the key is absent).
enum class WholeLoad {
    asAssigned,                // the assignment rule over integer()
    asAssignedOrFactory,       // the same when the key is present, else the factory value
    wholeAsAssignedOrFactory,  // the same over an exact whole number, else the factory value
    factoryBelowMin,           // below the range the factory value; no upper limit
    factoryBelowMinCapped,     // below the range the factory value, above it the maximum
    factoryOutsideRange,       // outside the range the factory value
};

struct WholeSetting {
    static constexpr bool kWrittenOnAssignment = true;
    std::string_view name;
    std::int64_t TradingSettingsSnapshot::*field;
    std::int64_t factory;
    SettingRange<std::int64_t> range;
    WholeLoad onLoad = WholeLoad::asAssigned;
    WholeRule onAssign = WholeRule::clamp;
    std::int64_t step = 1;                       // nearestStep
    std::span<const std::int64_t> allowed = {};  // listed
    bool normalisedOnApply = false;              // an applied snapshot is normalised too

    std::int64_t factoryValue() const { return factory; }
    std::int64_t load(const platform::DefaultsStore& defaults) const;
    std::int64_t assigned(std::int64_t value) const;
    std::int64_t applied(std::int64_t value) const {
        return normalisedOnApply ? assigned(value) : value;
    }
    platform::DefaultsValue stored(std::int64_t value) const {
        return platform::DefaultsValue(value);
    }
};

// How a stored number loads (Booleans, texts and NaN are not numbers here).
enum class RealLoad {
    clamped,    // the stored number or the fallback, into the range
    unclamped,  // the stored number, else the legacy key's, else the fallback
};

// A number assigned into its range; NaN, which has no place in any range (and never compares
// equal to its normalised self), becomes the factory value.
struct RealSetting {
    static constexpr bool kWrittenOnAssignment = true;
    std::string_view name;
    double TradingSettingsSnapshot::*field;
    double factory;
    SettingRange<double> range;
    double fallback;  // loads when nothing usable is stored
    RealLoad onLoad = RealLoad::clamped;
    std::string_view legacyKey = {};  // the one key older builds kept for both sides
    bool writesLegacyKey = false;     // saving also writes it, for builds that know only it

    double factoryValue() const { return factory; }
    double load(const platform::DefaultsStore& defaults) const;
    double assigned(double value) const;
    double applied(double value) const { return value; }
    platform::DefaultsValue stored(double value) const { return platform::DefaultsValue(value); }
};

// An enumeration stored as its raw text; an unknown or missing text loads as the factory value.
template <typename Enum>
struct ChoiceSetting {
    static constexpr bool kWrittenOnAssignment = true;
    std::string_view name;
    Enum TradingSettingsSnapshot::*field;
    Enum factory;
    std::optional<Enum> (*fromRawValue)(std::string_view text);

    Enum factoryValue() const { return factory; }
    Enum load(const platform::DefaultsStore& defaults) const {
        auto text = defaults.string(tradingSettingsKey(name));
        return text ? fromRawValue(*text).value_or(factory) : factory;
    }
    Enum assigned(Enum value) const { return value; }
    Enum applied(Enum value) const { return value; }
    platform::DefaultsValue stored(Enum value) const {
        return platform::DefaultsValue(std::string(rawValue(value)));
    }
};
// Spelled out for compilers without deduction from aggregate initialisation (clang before 17).
template <typename Enum>
ChoiceSetting(std::string_view, Enum TradingSettingsSnapshot::*, Enum,
              std::optional<Enum> (*)(std::string_view)) -> ChoiceSetting<Enum>;

// The enabled timeframes: only supported texts load (none: the default set); saved coarsest
// first. Assigning only publishes; the settings sheet saves them with the rest.
struct TimeframesSetting {
    static constexpr bool kWrittenOnAssignment = false;
    std::string_view name;
    std::set<std::string> TradingSettingsSnapshot::*field;

    std::set<std::string> factoryValue() const;
    std::set<std::string> load(const platform::DefaultsStore& defaults) const;
    std::set<std::string> applied(const std::set<std::string>& value) const { return value; }
    platform::DefaultsValue stored(const std::set<std::string>& value) const;
};

// The enabled pattern raw values: only known ones load and never the test pattern (none, or
// not an array of whole numbers: the pro set); saved ascending. Assigning only publishes.
struct PatternsSetting {
    static constexpr bool kWrittenOnAssignment = false;
    std::string_view name;
    std::set<std::int64_t> TradingSettingsSnapshot::*field;

    std::set<std::int64_t> factoryValue() const;
    std::set<std::int64_t> load(const platform::DefaultsStore& defaults) const;
    std::set<std::int64_t> applied(const std::set<std::int64_t>& value) const { return value; }
    platform::DefaultsValue stored(const std::set<std::int64_t>& value) const;
};

inline constexpr std::array<std::int64_t, 4> kHoldExpiryTenors{0, 3, 6, 12};  // 0: no expiry

// Every trading setting, in snapshot order.
inline constexpr auto kTradingSettings = [] {
    using S = TradingSettingsSnapshot;
    using enum WholeLoad;
    using enum WholeRule;
    using enum RealLoad;
    constexpr SettingRange<double> kBase{1.0, 100.0};
    constexpr SettingRange<double> kOffset{-30.0, 30.0};
    constexpr SettingRange<std::int64_t> kMinuteOfDay{240, 1200};  // 4:00…20:00
    // clang-format off
    return std::tuple{
        FlagSetting{"holdUntilProfit", &S::holdUntilProfit, true},
        FlagSetting{"allowShorts", &S::allowShorts, false},
        FlagSetting{"widenStopLoss", &S::widenStopLoss, false},
        FlagSetting{"timeBasedExitEnabled", &S::timeBasedExitEnabled, false},
        WholeSetting{.name = "timeExitCandles", .field = &S::timeExitCandles, .factory = 30,
                     .range = {5, 200}, .onLoad = factoryBelowMin},
        WholeSetting{.name = "holdExpiryMonths", .field = &S::holdExpiryMonths, .factory = 6,
                     .range = {0, 12}, .onAssign = listed, .allowed = kHoldExpiryTenors},
        // Older builds kept one stop-loss and one take-profit base for both sides.
        RealSetting{.name = "longStopLossBase", .field = &S::longStopLossBase, .factory = 13.0,
                    .range = kBase, .fallback = 13.0, .onLoad = unclamped,
                    .legacyKey = "stopLossBase", .writesLegacyKey = true},
        RealSetting{.name = "longTakeProfitBase", .field = &S::longTakeProfitBase, .factory = 13.0,
                    .range = kBase, .fallback = 13.0, .onLoad = unclamped,
                    .legacyKey = "takeProfitBase", .writesLegacyKey = true},
        RealSetting{.name = "shortStopLossBase", .field = &S::shortStopLossBase, .factory = 8.0,
                    .range = kBase, .fallback = 13.0, .onLoad = unclamped,
                    .legacyKey = "stopLossBase"},
        RealSetting{.name = "shortTakeProfitBase", .field = &S::shortTakeProfitBase,
                    .factory = 16.0, .range = kBase, .fallback = 13.0,
                    .onLoad = unclamped, .legacyKey = "takeProfitBase"},
        WholeSetting{.name = "maxOpenPositionsPerCard", .field = &S::maxOpenPositionsPerCard,
                     .factory = 2, .range = {1, 15}},
        WholeSetting{.name = "tradeNotionalUSD", .field = &S::tradeNotionalUSD, .factory = 1600,
                     .range = {100, 25000}, .onLoad = factoryBelowMinCapped},
        WholeSetting{.name = "scaleInStepPercent", .field = &S::scaleInStepPercent, .factory = 0,
                     .range = {0, 100}, .normalisedOnApply = true},
        ChoiceSetting{"entrySpacing", &S::entrySpacing, EntrySpacing::week,
                      entrySpacingFromRawValue},
        ChoiceSetting{"minimumHold", &S::minimumHold, MinimumHold::off, minimumHoldFromRawValue},
        FlagSetting{"minimumHoldAllowsTakeProfit", &S::minimumHoldAllowsTakeProfit, false},
        FlagSetting{"capitalLimitEnabled", &S::capitalLimitEnabled, true},
        WholeSetting{.name = "capitalLimitUSD", .field = &S::capitalLimitUSD, .factory = 50000,
                     .range = {1000, 5000000}, .onLoad = factoryBelowMinCapped},
        FlagSetting{"perCardBankrollEnabled", &S::perCardBankrollEnabled, false},
        WholeSetting{.name = "perCardBankrollUSD", .field = &S::perCardBankrollUSD,
                     .factory = 3200, .range = {100, 250000}, .onLoad = factoryBelowMinCapped},
        FlagSetting{"restrictToBrokerCashEnabled", &S::restrictToBrokerCashEnabled, false},
        ChoiceSetting{"backtestCompoundingPeriod", &S::backtestCompoundingPeriod,
                      BacktestCompoundingPeriod::off, backtestCompoundingPeriodFromRawValue},
        ChoiceSetting{"backtestCompoundingAllocation", &S::backtestCompoundingAllocation,
                      BacktestCompoundingAllocation::sharedEqual,
                      backtestCompoundingAllocationFromRawValue},
        ChoiceSetting{"backtestCompoundTaxMode", &S::backtestCompoundTaxMode,
                      BacktestCompoundTaxMode::off, backtestCompoundTaxModeFromRawValue},
        WholeSetting{.name = "backtestCompoundingAggressionPercent",
                     .field = &S::backtestCompoundingAggressionPercent, .factory = 100,
                     .range = {50, 100}, .onLoad = asAssignedOrFactory,
                     .onAssign = nearestStep, .step = 5, .normalisedOnApply = true},
        RealSetting{.name = "rsiUpOffset", .field = &S::rsiUpOffset, .factory = 0.0,
                    .range = kOffset, .fallback = 0.0},
        RealSetting{.name = "rsiDownOffset", .field = &S::rsiDownOffset, .factory = 0.0,
                    .range = kOffset, .fallback = 0.0},
        RealSetting{.name = "stoUpOffset", .field = &S::stoUpOffset, .factory = 0.0,
                    .range = kOffset, .fallback = 0.0},
        RealSetting{.name = "stoDownOffset", .field = &S::stoDownOffset, .factory = 0.0,
                    .range = kOffset, .fallback = 0.0},
        FlagSetting{"volumeFilterEnabled", &S::volumeFilterEnabled, true},
        RealSetting{.name = "volumeMultiplier", .field = &S::volumeMultiplier, .factory = 1.2,
                    .range = {0.5, 3.0}, .fallback = 1.2},
        FlagSetting{"tradingHoursEnabled", &S::tradingHoursEnabled, false},
        // Quarter hours.
        WholeSetting{.name = "tradingHoursStartMinutes", .field = &S::tradingHoursStartMinutes,
                     .factory = 570, .range = kMinuteOfDay, .onLoad = wholeAsAssignedOrFactory,
                     .onAssign = nearestStep, .step = 15},
        WholeSetting{.name = "tradingHoursEndMinutes", .field = &S::tradingHoursEndMinutes,
                     .factory = 945, .range = kMinuteOfDay, .onLoad = wholeAsAssignedOrFactory,
                     .onAssign = nearestStep, .step = 15},
        TimeframesSetting{"enabledGranularities", &S::enabledGranularities},
        PatternsSetting{"enabledPatterns", &S::enabledPatterns},
        WholeSetting{.name = "backtestMonths", .field = &S::backtestMonths, .factory = 120,
                     .range = {12, 120}, .onLoad = factoryOutsideRange},
    };
    // clang-format on
}();

// Calls f(index, row) for every row in table order.
template <typename F>
constexpr void forEachTradingSetting(F&& f) {
    [&f]<std::size_t... I>(std::index_sequence<I...>) {
        (f(I, std::get<I>(kTradingSettings)), ...);
    }
    (std::make_index_sequence<std::tuple_size_v<decltype(kTradingSettings)>>{});
}

// The position of the row of snapshot field `Field`; a field without exactly one row does
// not compile.
template <auto Field>
consteval std::size_t tradingSettingIndex() {
    std::size_t found = 0;
    std::size_t matches = 0;
    forEachTradingSetting([&](std::size_t index, const auto& row) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(row.field)>, decltype(Field)>) {
            if (row.field == Field) {
                found = index;
                ++matches;
            }
        }
    });
    if (matches != 1) throw "a snapshot field needs exactly one row";
    return found;
}

template <auto Field>
constexpr const auto& tradingSetting() {
    return std::get<tradingSettingIndex<Field>()>(kTradingSettings);
}

// The key/value pairs saving writes: every setting and the two legacy base keys.
std::map<std::string, platform::DefaultsValue> persistedTradingSettings(
    const TradingSettingsSnapshot& settings);

}  // namespace quillex::settings
