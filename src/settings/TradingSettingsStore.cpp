#include "settings/TradingSettingsStore.h"

#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/MainThread.h"
#include "settings/DefaultsRevision.h"
#include "settings/SettingsSummary.h"
#include "settings/TradingSettingsConstants.h"
#include "settings/TradingSettingsStoreTable.h"

namespace quillex::settings {
namespace {

using platform::DefaultsStore;
using platform::DefaultsValue;

std::atomic<DefaultsWriter*> gSharedWriter{nullptr};

// A float setting into its range. NaN has no place in any range (and would never compare
// equal to its normalised self): it becomes the setting's factory value.
double clampFloat(double v, double lo, double hi, double factory) {
    return std::isnan(v) ? factory : std::clamp(v, lo, hi);
}

DefaultsValue toDefaults(bool v) {
    return DefaultsValue(v);
}
DefaultsValue toDefaults(std::int64_t v) {
    return DefaultsValue(v);
}
DefaultsValue toDefaults(double v) {
    return DefaultsValue(v);
}
template <typename Enum>
DefaultsValue toDefaults(Enum v) {
    return DefaultsValue(std::string(rawValue(v)));
}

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
        if (x > -9.2e18 && x < 9.2e18 && std::trunc(x) == x) return static_cast<std::int64_t>(x);
    }
    return std::nullopt;
}

std::optional<std::int64_t> readWholeNumber(const DefaultsStore& d, const std::string& key) {
    auto v = d.object(key);
    return v ? readWholeNumber(*v) : std::nullopt;
}

template <typename Enum, typename FromRaw>
Enum readEnum(const DefaultsStore& d, const std::string& key, FromRaw fromRaw, Enum fallback) {
    auto text = d.string(key);
    if (!text) return fallback;
    return fromRaw(*text).value_or(fallback);
}

std::set<std::string> loadEnabledGranularities(const DefaultsStore& d) {
    auto list = d.stringList("trading_enabledGranularities");
    if (!list) return defaultEnabledGranularities();
    const auto& supported = supportedGranularities();
    std::set<std::string> out;
    for (const auto& g : *list)
        if (std::find(supported.begin(), supported.end(), g) != supported.end()) out.insert(g);
    return out.empty() ? defaultEnabledGranularities() : out;
}

}  // namespace

TradingSettingsStore::TradingSettingsStore(DefaultsWriter& writer, const DefaultsStore& defaults,
                                           QObject* parent)
    : QObject(parent), writer_(&writer), defaults_(&defaults) {
    initialise();
}

TradingSettingsStore::TradingSettingsStore(QObject* parent) : QObject(parent) {
    initialise();
}

void TradingSettingsStore::initialise() {
    enabledGranularities_ = defaultEnabledGranularities();
    enabledPatterns_ = proPatternRawValues();
    if (defaults().object("trading_holdUntilProfit")) {
        isBulkApplying_ = true;
        loadFromDefaults();
        isBulkApplying_ = false;
    } else {
        // First launch: the factory values at the current revision, written out at once and
        // unstamped, so settings this user already keeps in the cloud win the next merge.
        isBulkApplying_ = true;
        applySnapshot(factoryPreset());
        isBulkApplying_ = false;
        auto values = persistedTradingSettings(makeSettingsSnapshot());
        values.emplace(defaultsRevisionKey, DefaultsValue(currentDefaultsRevision));
        writer().setFactoryValues(values);
        return;
    }
    applyDefaultsRevision(defaults(), writer(),
                          [this](const TradingSettingsSnapshot& preset) { applySnapshot(preset); });
}

TradingSettingsStore& TradingSettingsStore::shared() {
    static TradingSettingsStore* const instance = new TradingSettingsStore(nullptr);
    return *instance;
}

void TradingSettingsStore::setSharedWriter(DefaultsWriter* writer) {
    gSharedWriter.store(writer);
}

const DefaultsStore& TradingSettingsStore::defaults() const {
    return defaults_ ? *defaults_ : DefaultsStore::standard();
}

DefaultsWriter& TradingSettingsStore::writer() const {
    if (writer_) return *writer_;
    DefaultsWriter* shared = gSharedWriter.load();
    if (!shared) qFatal("TradingSettingsStore: no defaults writer installed (setSharedWriter)");
    return *shared;
}

void TradingSettingsStore::assertMainThread() const {
    Q_ASSERT_X(platform::isMainThread(), "TradingSettingsStore",
               "settings are written on the main thread only");
}

template <typename T, typename Normalize>
void TradingSettingsStore::assign(T& field, T value, void (TradingSettingsStore::*changed)(),
                                  const char* key, Normalize normalize) {
    assertMainThread();
    field = value;
    Q_EMIT (this->*changed)();
    if (isBulkApplying_) return;
    const T normalized = normalize(field);
    if (!(normalized == field)) {
        // Out of range: observers see the corrected value too; only it is stored.
        field = normalized;
        Q_EMIT (this->*changed)();
    }
    writer().set(key, toDefaults(field));
}

void TradingSettingsStore::setHoldUntilProfit(bool value) {
    assign(holdUntilProfit_, value, &TradingSettingsStore::holdUntilProfitChanged,
           "trading_holdUntilProfit", [](auto v) { return v; });
}

void TradingSettingsStore::setAllowShorts(bool value) {
    assign(allowShorts_, value, &TradingSettingsStore::allowShortsChanged, "trading_allowShorts",
           [](auto v) { return v; });
}

void TradingSettingsStore::setWidenStopLoss(bool value) {
    assign(widenStopLoss_, value, &TradingSettingsStore::widenStopLossChanged,
           "trading_widenStopLoss", [](auto v) { return v; });
}

void TradingSettingsStore::setTimeBasedExitEnabled(bool value) {
    assign(timeBasedExitEnabled_, value, &TradingSettingsStore::timeBasedExitEnabledChanged,
           "trading_timeBasedExitEnabled", [](auto v) { return v; });
}

void TradingSettingsStore::setTimeExitCandles(std::int64_t value) {
    assign(timeExitCandles_, value, &TradingSettingsStore::timeExitCandlesChanged,
           "trading_timeExitCandles", [](auto v) { return std::clamp<std::int64_t>(v, 5, 200); });
}

void TradingSettingsStore::setHoldExpiryMonths(std::int64_t value) {
    assign(holdExpiryMonths_, value, &TradingSettingsStore::holdExpiryMonthsChanged,
           "trading_holdExpiryMonths", [](auto v) { return normalizedHoldExpiryMonths(v); });
}

void TradingSettingsStore::setLongStopLossBase(double value) {
    assign(longStopLossBase_, value, &TradingSettingsStore::longStopLossBaseChanged,
           "trading_longStopLossBase", [](auto v) { return clampFloat(v, 1.0, 100.0, 13.0); });
}

void TradingSettingsStore::setLongTakeProfitBase(double value) {
    assign(longTakeProfitBase_, value, &TradingSettingsStore::longTakeProfitBaseChanged,
           "trading_longTakeProfitBase", [](auto v) { return clampFloat(v, 1.0, 100.0, 13.0); });
}

void TradingSettingsStore::setShortStopLossBase(double value) {
    assign(shortStopLossBase_, value, &TradingSettingsStore::shortStopLossBaseChanged,
           "trading_shortStopLossBase", [](auto v) { return clampFloat(v, 1.0, 100.0, 8.0); });
}

void TradingSettingsStore::setShortTakeProfitBase(double value) {
    assign(shortTakeProfitBase_, value, &TradingSettingsStore::shortTakeProfitBaseChanged,
           "trading_shortTakeProfitBase", [](auto v) { return clampFloat(v, 1.0, 100.0, 16.0); });
}

void TradingSettingsStore::setMaxOpenPositionsPerCard(std::int64_t value) {
    assign(maxOpenPositionsPerCard_, value, &TradingSettingsStore::maxOpenPositionsPerCardChanged,
           "trading_maxOpenPositionsPerCard",
           [](auto v) { return std::clamp<std::int64_t>(v, 1, 15); });
}

void TradingSettingsStore::setTradeNotionalUSD(std::int64_t value) {
    assign(tradeNotionalUSD_, value, &TradingSettingsStore::tradeNotionalUSDChanged,
           "trading_tradeNotionalUSD",
           [](auto v) { return std::clamp<std::int64_t>(v, 100, 25000); });
}

void TradingSettingsStore::setScaleInStepPercent(std::int64_t value) {
    assign(scaleInStepPercent_, value, &TradingSettingsStore::scaleInStepPercentChanged,
           "trading_scaleInStepPercent",
           [](auto v) { return std::clamp<std::int64_t>(v, 0, 100); });
}

void TradingSettingsStore::setEntrySpacing(EntrySpacing value) {
    assign(entrySpacing_, value, &TradingSettingsStore::entrySpacingChanged, "trading_entrySpacing",
           [](auto v) { return v; });
}

void TradingSettingsStore::setMinimumHold(MinimumHold value) {
    assign(minimumHold_, value, &TradingSettingsStore::minimumHoldChanged, "trading_minimumHold",
           [](auto v) { return v; });
}

void TradingSettingsStore::setMinimumHoldAllowsTakeProfit(bool value) {
    assign(minimumHoldAllowsTakeProfit_, value,
           &TradingSettingsStore::minimumHoldAllowsTakeProfitChanged,
           "trading_minimumHoldAllowsTakeProfit", [](auto v) { return v; });
}

void TradingSettingsStore::setCapitalLimitEnabled(bool value) {
    assign(capitalLimitEnabled_, value, &TradingSettingsStore::capitalLimitEnabledChanged,
           "trading_capitalLimitEnabled", [](auto v) { return v; });
}

void TradingSettingsStore::setCapitalLimitUSD(std::int64_t value) {
    assign(capitalLimitUSD_, value, &TradingSettingsStore::capitalLimitUSDChanged,
           "trading_capitalLimitUSD",
           [](auto v) { return std::clamp<std::int64_t>(v, 1000, 5000000); });
}

void TradingSettingsStore::setPerCardBankrollEnabled(bool value) {
    assign(perCardBankrollEnabled_, value, &TradingSettingsStore::perCardBankrollEnabledChanged,
           "trading_perCardBankrollEnabled", [](auto v) { return v; });
}

void TradingSettingsStore::setPerCardBankrollUSD(std::int64_t value) {
    assign(perCardBankrollUSD_, value, &TradingSettingsStore::perCardBankrollUSDChanged,
           "trading_perCardBankrollUSD",
           [](auto v) { return std::clamp<std::int64_t>(v, 100, 250000); });
}

void TradingSettingsStore::setRestrictToBrokerCashEnabled(bool value) {
    assign(restrictToBrokerCashEnabled_, value,
           &TradingSettingsStore::restrictToBrokerCashEnabledChanged,
           "trading_restrictToBrokerCashEnabled", [](auto v) { return v; });
}

void TradingSettingsStore::setBacktestCompoundingPeriod(BacktestCompoundingPeriod value) {
    assign(backtestCompoundingPeriod_, value,
           &TradingSettingsStore::backtestCompoundingPeriodChanged,
           "trading_backtestCompoundingPeriod", [](auto v) { return v; });
}

void TradingSettingsStore::setBacktestCompoundingAllocation(BacktestCompoundingAllocation value) {
    assign(backtestCompoundingAllocation_, value,
           &TradingSettingsStore::backtestCompoundingAllocationChanged,
           "trading_backtestCompoundingAllocation", [](auto v) { return v; });
}

void TradingSettingsStore::setBacktestCompoundTaxMode(BacktestCompoundTaxMode value) {
    assign(backtestCompoundTaxMode_, value, &TradingSettingsStore::backtestCompoundTaxModeChanged,
           "trading_backtestCompoundTaxMode", [](auto v) { return v; });
}

void TradingSettingsStore::setBacktestCompoundingAggressionPercent(std::int64_t value) {
    assign(backtestCompoundingAggressionPercent_, value,
           &TradingSettingsStore::backtestCompoundingAggressionPercentChanged,
           "trading_backtestCompoundingAggressionPercent",
           [](auto v) { return normalizedAggressionPercent(v); });
}

void TradingSettingsStore::setBacktestMonths(std::int64_t value) {
    assign(backtestMonths_, value, &TradingSettingsStore::backtestMonthsChanged,
           "trading_backtestMonths", [](auto v) { return std::clamp<std::int64_t>(v, 12, 120); });
}

void TradingSettingsStore::setRsiUpOffset(double value) {
    assign(rsiUpOffset_, value, &TradingSettingsStore::rsiUpOffsetChanged, "trading_rsiUpOffset",
           [](auto v) { return clampFloat(v, -30.0, 30.0, 0.0); });
}

void TradingSettingsStore::setRsiDownOffset(double value) {
    assign(rsiDownOffset_, value, &TradingSettingsStore::rsiDownOffsetChanged,
           "trading_rsiDownOffset", [](auto v) { return clampFloat(v, -30.0, 30.0, 0.0); });
}

void TradingSettingsStore::setStoUpOffset(double value) {
    assign(stoUpOffset_, value, &TradingSettingsStore::stoUpOffsetChanged, "trading_stoUpOffset",
           [](auto v) { return clampFloat(v, -30.0, 30.0, 0.0); });
}

void TradingSettingsStore::setStoDownOffset(double value) {
    assign(stoDownOffset_, value, &TradingSettingsStore::stoDownOffsetChanged,
           "trading_stoDownOffset", [](auto v) { return clampFloat(v, -30.0, 30.0, 0.0); });
}

void TradingSettingsStore::setVolumeFilterEnabled(bool value) {
    assign(volumeFilterEnabled_, value, &TradingSettingsStore::volumeFilterEnabledChanged,
           "trading_volumeFilterEnabled", [](auto v) { return v; });
}

void TradingSettingsStore::setVolumeMultiplier(double value) {
    assign(volumeMultiplier_, value, &TradingSettingsStore::volumeMultiplierChanged,
           "trading_volumeMultiplier", [](auto v) { return clampFloat(v, 0.5, 3.0, 1.2); });
}

void TradingSettingsStore::setTradingHoursEnabled(bool value) {
    assign(tradingHoursEnabled_, value, &TradingSettingsStore::tradingHoursEnabledChanged,
           "trading_tradingHoursEnabled", [](auto v) { return v; });
}

void TradingSettingsStore::setTradingHoursStartMinutes(std::int64_t value) {
    assign(tradingHoursStartMinutes_, value, &TradingSettingsStore::tradingHoursStartMinutesChanged,
           "trading_tradingHoursStartMinutes",
           [](auto v) { return normalizedTradingHoursMinute(v); });
}

void TradingSettingsStore::setTradingHoursEndMinutes(std::int64_t value) {
    assign(tradingHoursEndMinutes_, value, &TradingSettingsStore::tradingHoursEndMinutesChanged,
           "trading_tradingHoursEndMinutes",
           [](auto v) { return normalizedTradingHoursMinute(v); });
}

void TradingSettingsStore::setEnabledGranularities(const std::set<std::string>& value) {
    assertMainThread();
    enabledGranularities_ = value;
    Q_EMIT enabledGranularitiesChanged();
}

void TradingSettingsStore::setEnabledPatterns(const std::set<std::int64_t>& value) {
    assertMainThread();
    enabledPatterns_ = value;
    Q_EMIT enabledPatternsChanged();
}

std::int64_t TradingSettingsStore::normalizedAggressionPercent(std::int64_t value) {
    const std::int64_t clamped = std::clamp<std::int64_t>(value, 50, 100);
    const auto steps = static_cast<std::int64_t>(std::round(static_cast<double>(clamped) / 5.0));
    return std::clamp<std::int64_t>(steps * 5, 50, 100);
}

std::int64_t TradingSettingsStore::normalizedTradingHoursMinute(std::int64_t value) {
    // In floating point throughout, so a huge stored value cannot overflow before the clamp.
    const double quarters = std::round(static_cast<double>(value) / 15.0);
    return static_cast<std::int64_t>(std::clamp(quarters * 15.0, 240.0, 1200.0));
}

std::int64_t TradingSettingsStore::normalizedHoldExpiryMonths(std::int64_t value) {
    return (value == 3 || value == 6 || value == 12) ? value : 0;
}

std::set<std::int64_t> TradingSettingsStore::loadEnabledPatterns(const DefaultsStore& defaults) {
    auto stored = defaults.object("trading_enabledPatterns");
    if (!stored || !stored->is_array()) return proPatternRawValues();
    std::set<std::int64_t> out;
    for (const auto& item : *stored) {
        auto raw = readWholeNumber(item);
        if (!raw) return proPatternRawValues();  // not an array of integers
        if (isPatternRawValue(*raw)) out.insert(*raw);
    }
    out.erase(testerSmokeRawValue);  // the test pattern never survives a load
    return out.empty() ? proPatternRawValues() : out;
}

void TradingSettingsStore::loadFromDefaults() {
    const DefaultsStore& d = defaults();
    setHoldUntilProfit(d.boolValue("trading_holdUntilProfit"));
    setAllowShorts(d.boolValue("trading_allowShorts"));
    setWidenStopLoss(d.boolValue("trading_widenStopLoss"));
    setTimeBasedExitEnabled(d.boolValue("trading_timeBasedExitEnabled"));
    {
        const std::int64_t v = d.integer("trading_timeExitCandles");
        setTimeExitCandles(v < 5 ? 30 : v);
    }
    setHoldExpiryMonths(normalizedHoldExpiryMonths(d.integer("trading_holdExpiryMonths")));

    // Older builds kept one stop-loss and one take-profit base for both sides.
    const double legacyStopLoss = readNumber(d, "trading_stopLossBase").value_or(13.0);
    const double legacyTakeProfit = readNumber(d, "trading_takeProfitBase").value_or(13.0);
    setLongStopLossBase(readNumber(d, "trading_longStopLossBase").value_or(legacyStopLoss));
    setLongTakeProfitBase(readNumber(d, "trading_longTakeProfitBase").value_or(legacyTakeProfit));
    setShortStopLossBase(readNumber(d, "trading_shortStopLossBase").value_or(legacyStopLoss));
    setShortTakeProfitBase(readNumber(d, "trading_shortTakeProfitBase").value_or(legacyTakeProfit));

    setMaxOpenPositionsPerCard(
        std::clamp<std::int64_t>(d.integer("trading_maxOpenPositionsPerCard"), 1, 15));
    {
        const std::int64_t v = d.integer("trading_tradeNotionalUSD");
        setTradeNotionalUSD(v < 100 ? 1600 : std::min<std::int64_t>(v, 25000));
    }
    setScaleInStepPercent(
        std::clamp<std::int64_t>(d.integer("trading_scaleInStepPercent"), 0, 100));
    setEntrySpacing(
        readEnum(d, "trading_entrySpacing", entrySpacingFromRawValue, EntrySpacing::week));
    setMinimumHold(readEnum(d, "trading_minimumHold", minimumHoldFromRawValue, MinimumHold::off));
    setMinimumHoldAllowsTakeProfit(d.boolValue("trading_minimumHoldAllowsTakeProfit"));
    setCapitalLimitEnabled(d.boolValue("trading_capitalLimitEnabled"));
    {
        const std::int64_t v = d.integer("trading_capitalLimitUSD");
        setCapitalLimitUSD(v < 1000 ? 50000 : std::min<std::int64_t>(v, 5000000));
    }
    setPerCardBankrollEnabled(d.boolValue("trading_perCardBankrollEnabled"));
    {
        const std::int64_t v = d.integer("trading_perCardBankrollUSD");
        setPerCardBankrollUSD(v < 100 ? 3200 : std::min<std::int64_t>(v, 250000));
    }
    setRestrictToBrokerCashEnabled(d.boolValue("trading_restrictToBrokerCashEnabled"));
    setBacktestCompoundingPeriod(readEnum(d, "trading_backtestCompoundingPeriod",
                                          backtestCompoundingPeriodFromRawValue,
                                          BacktestCompoundingPeriod::off));
    setBacktestCompoundingAllocation(readEnum(d, "trading_backtestCompoundingAllocation",
                                              backtestCompoundingAllocationFromRawValue,
                                              BacktestCompoundingAllocation::sharedEqual));
    setBacktestCompoundTaxMode(readEnum(d, "trading_backtestCompoundTaxMode",
                                        backtestCompoundTaxModeFromRawValue,
                                        BacktestCompoundTaxMode::off));
    setBacktestCompoundingAggressionPercent(
        d.contains("trading_backtestCompoundingAggressionPercent")
            ? normalizedAggressionPercent(d.integer("trading_backtestCompoundingAggressionPercent"))
            : 100);
    auto offset = [&d](const char* key) {
        return std::clamp(readNumber(d, key).value_or(0.0), -30.0, 30.0);
    };
    setRsiUpOffset(offset("trading_rsiUpOffset"));
    setRsiDownOffset(offset("trading_rsiDownOffset"));
    setStoUpOffset(offset("trading_stoUpOffset"));
    setStoDownOffset(offset("trading_stoDownOffset"));
    setVolumeFilterEnabled(d.boolValue("trading_volumeFilterEnabled"));
    setVolumeMultiplier(
        std::clamp(readNumber(d, "trading_volumeMultiplier").value_or(1.2), 0.5, 3.0));
    setTradingHoursEnabled(d.boolValue("trading_tradingHoursEnabled"));
    setTradingHoursStartMinutes(normalizedTradingHoursMinute(
        readWholeNumber(d, "trading_tradingHoursStartMinutes").value_or(570)));
    setTradingHoursEndMinutes(normalizedTradingHoursMinute(
        readWholeNumber(d, "trading_tradingHoursEndMinutes").value_or(945)));
    setEnabledGranularities(loadEnabledGranularities(d));
    setEnabledPatterns(loadEnabledPatterns(d));
    {
        const std::int64_t v = d.integer("trading_backtestMonths");
        setBacktestMonths(v >= 12 && v <= 120 ? v : 120);
    }
}

void TradingSettingsStore::reloadFromDefaults() {
    assertMainThread();
    isBulkApplying_ = true;
    loadFromDefaults();
    isBulkApplying_ = false;
}

void TradingSettingsStore::saveAll() {
    assertMainThread();
    writer().setValues(persistedTradingSettings(makeSettingsSnapshot()));
}

TradingSettingsSnapshot TradingSettingsStore::makeSettingsSnapshot() const {
    TradingSettingsSnapshot s;
    s.holdUntilProfit = holdUntilProfit_;
    s.allowShorts = allowShorts_;
    s.widenStopLoss = widenStopLoss_;
    s.timeBasedExitEnabled = timeBasedExitEnabled_;
    s.timeExitCandles = timeExitCandles_;
    s.holdExpiryMonths = holdExpiryMonths_;
    s.longStopLossBase = longStopLossBase_;
    s.longTakeProfitBase = longTakeProfitBase_;
    s.shortStopLossBase = shortStopLossBase_;
    s.shortTakeProfitBase = shortTakeProfitBase_;
    s.maxOpenPositionsPerCard = maxOpenPositionsPerCard_;
    s.tradeNotionalUSD = tradeNotionalUSD_;
    s.scaleInStepPercent = scaleInStepPercent_;
    s.entrySpacing = entrySpacing_;
    s.minimumHold = minimumHold_;
    s.minimumHoldAllowsTakeProfit = minimumHoldAllowsTakeProfit_;
    s.capitalLimitEnabled = capitalLimitEnabled_;
    s.capitalLimitUSD = capitalLimitUSD_;
    s.perCardBankrollEnabled = perCardBankrollEnabled_;
    s.perCardBankrollUSD = perCardBankrollUSD_;
    s.restrictToBrokerCashEnabled = restrictToBrokerCashEnabled_;
    s.backtestCompoundingPeriod = backtestCompoundingPeriod_;
    s.backtestCompoundingAllocation = backtestCompoundingAllocation_;
    s.backtestCompoundTaxMode = backtestCompoundTaxMode_;
    s.backtestCompoundingAggressionPercent = backtestCompoundingAggressionPercent_;
    s.rsiUpOffset = rsiUpOffset_;
    s.rsiDownOffset = rsiDownOffset_;
    s.stoUpOffset = stoUpOffset_;
    s.stoDownOffset = stoDownOffset_;
    s.volumeFilterEnabled = volumeFilterEnabled_;
    s.volumeMultiplier = volumeMultiplier_;
    s.tradingHoursEnabled = tradingHoursEnabled_;
    s.tradingHoursStartMinutes = tradingHoursStartMinutes_;
    s.tradingHoursEndMinutes = tradingHoursEndMinutes_;
    s.enabledGranularities = enabledGranularities_;
    s.enabledPatterns = enabledPatterns_;
    s.backtestMonths = backtestMonths_;
    return s;
}

void TradingSettingsStore::applySnapshot(const TradingSettingsSnapshot& s) {
    assertMainThread();
    const bool wasBulk = isBulkApplying_;
    isBulkApplying_ = true;
    setHoldUntilProfit(s.holdUntilProfit);
    setAllowShorts(s.allowShorts);
    setWidenStopLoss(s.widenStopLoss);
    setTimeBasedExitEnabled(s.timeBasedExitEnabled);
    setTimeExitCandles(s.timeExitCandles);
    setHoldExpiryMonths(s.holdExpiryMonths);
    setLongStopLossBase(s.longStopLossBase);
    setLongTakeProfitBase(s.longTakeProfitBase);
    setShortStopLossBase(s.shortStopLossBase);
    setShortTakeProfitBase(s.shortTakeProfitBase);
    setMaxOpenPositionsPerCard(s.maxOpenPositionsPerCard);
    setTradeNotionalUSD(s.tradeNotionalUSD);
    setScaleInStepPercent(std::clamp<std::int64_t>(s.scaleInStepPercent, 0, 100));
    setEntrySpacing(s.entrySpacing);
    setMinimumHold(s.minimumHold);
    setMinimumHoldAllowsTakeProfit(s.minimumHoldAllowsTakeProfit);
    setCapitalLimitEnabled(s.capitalLimitEnabled);
    setCapitalLimitUSD(s.capitalLimitUSD);
    setPerCardBankrollEnabled(s.perCardBankrollEnabled);
    setPerCardBankrollUSD(s.perCardBankrollUSD);
    setRestrictToBrokerCashEnabled(s.restrictToBrokerCashEnabled);
    setBacktestCompoundingPeriod(s.backtestCompoundingPeriod);
    setBacktestCompoundingAllocation(s.backtestCompoundingAllocation);
    setBacktestCompoundTaxMode(s.backtestCompoundTaxMode);
    setBacktestCompoundingAggressionPercent(
        normalizedAggressionPercent(s.backtestCompoundingAggressionPercent));
    setRsiUpOffset(s.rsiUpOffset);
    setRsiDownOffset(s.rsiDownOffset);
    setStoUpOffset(s.stoUpOffset);
    setStoDownOffset(s.stoDownOffset);
    setVolumeFilterEnabled(s.volumeFilterEnabled);
    setVolumeMultiplier(s.volumeMultiplier);
    setTradingHoursEnabled(s.tradingHoursEnabled);
    setTradingHoursStartMinutes(s.tradingHoursStartMinutes);
    setTradingHoursEndMinutes(s.tradingHoursEndMinutes);
    setEnabledGranularities(s.enabledGranularities);
    setEnabledPatterns(s.enabledPatterns);
    setBacktestMonths(s.backtestMonths);
    isBulkApplying_ = wasBulk;
}

std::vector<std::string> TradingSettingsStore::orderedEnabledGranularities() const {
    return orderedGranularities(enabledGranularities_);
}

std::optional<double> TradingSettingsStore::breakEvenWinRate() const {
    return settings::breakEvenWinRate(makeSettingsSnapshot());
}

std::string TradingSettingsStore::settingsSummaryLine() const {
    return settings::settingsSummaryLine(makeSettingsSnapshot());
}

}  // namespace quillex::settings
