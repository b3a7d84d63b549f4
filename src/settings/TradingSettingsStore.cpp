#include "settings/TradingSettingsStore.h"

#include <QMetaMethod>
#include <QMetaProperty>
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
using Snapshot = TradingSettingsSnapshot;

std::atomic<DefaultsWriter*> gSharedWriter{nullptr};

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
    if (!defaults().object("trading_holdUntilProfit")) {
        // First launch: the factory values at the current revision, written out at once and
        // unstamped, so settings this user already keeps in the cloud win the next merge.
        applySnapshot(factoryPreset());
        auto values = persistedTradingSettings(values_);
        values.emplace(defaultsRevisionKey, DefaultsValue(currentDefaultsRevision));
        writer().setFactoryValues(values);
        return;
    }
    reloadFromDefaults();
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

void TradingSettingsStore::notify(std::size_t row) {
    // A row is named after its property; the property's change signal is looked up once.
    static const std::vector<QMetaMethod> changed = [] {
        std::vector<QMetaMethod> methods;
        forEachTradingSetting([&methods](std::size_t, const auto& row) {
            const std::string name(row.name);
            const QMetaProperty property =
                staticMetaObject.property(staticMetaObject.indexOfProperty(name.c_str()));
            if (!property.hasNotifySignal())
                qFatal("TradingSettingsStore: no notifying property %s", name.c_str());
            methods.push_back(property.notifySignal());
        });
        return methods;
    }();
    changed[row].invoke(this, Qt::DirectConnection);
}

std::int64_t TradingSettingsStore::normalizedAggressionPercent(std::int64_t value) {
    return tradingSetting<&Snapshot::backtestCompoundingAggressionPercent>().assigned(value);
}

std::int64_t TradingSettingsStore::normalizedTradingHoursMinute(std::int64_t value) {
    return tradingSetting<&Snapshot::tradingHoursStartMinutes>().assigned(value);
}

std::int64_t TradingSettingsStore::normalizedHoldExpiryMonths(std::int64_t value) {
    return tradingSetting<&Snapshot::holdExpiryMonths>().assigned(value);
}

std::set<std::int64_t> TradingSettingsStore::loadEnabledPatterns(const DefaultsStore& defaults) {
    return tradingSetting<&Snapshot::enabledPatterns>().load(defaults);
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
    writer().setValues(persistedTradingSettings(values_));
}

TradingSettingsSnapshot TradingSettingsStore::makeSettingsSnapshot() const {
    return values_;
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
    return orderedGranularities(values_.enabledGranularities);
}

std::optional<double> TradingSettingsStore::breakEvenWinRate() const {
    return settings::breakEvenWinRate(values_);
}

std::string TradingSettingsStore::settingsSummaryLine() const {
    return settings::settingsSummaryLine(values_);
}

}  // namespace quillex::settings
