/*
 * Holds the live trading settings and moves them between the defaults store, snapshots and Qt
 * signals. Loading, applying and notifying all walk the same settings table, so a row's index
 * picks both its field and its change signal. Reads go to the defaults store, while writes go
 * through a separate writer. For the shared instance that writer must be installed before the
 * first call to shared(), because construction already asks for it.
 */
#include "settings/TradingSettingsStore.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QtGlobal>
#include <atomic>

#include "platform/MainThread.h"
#include "settings/DefaultsRevision.h"
#include "settings/SettingsSummary.h"

namespace quillex::settings {
namespace {

using platform::DefaultsStore;
using platform::DefaultsValue;
using Snapshot = TradingSettingsSnapshot;

// Only a borrowed pointer; the installed writer has to outlive its use by the store.
std::atomic<DefaultsWriter*> gSharedWriter{nullptr};

}  // namespace

TradingSettingsStore::TradingSettingsStore(DefaultsWriter& writer, const DefaultsStore& defaults,
                                           QObject* parent)
    : QObject(parent), writer_(&writer), defaults_(&defaults) {
    initialise();
}

// Sets neither source, so defaults() and writer() fall back to the standard store and the shared
// writer on each call.
TradingSettingsStore::TradingSettingsStore(QObject* parent) : QObject(parent) {
    initialise();
}

void TradingSettingsStore::initialise() {
    // The presence of this one key decides whether the user has saved settings.
    if (!defaults().object("trading_holdUntilProfit")) {
        // First launch: the factory values at the current revision, written out at once and
        // unstamped, so settings this user already keeps in the cloud win the next merge.
        applySnapshot(factoryPreset());
        auto values = persistedTradingSettings(values_);
        values.emplace(kDefaultsRevisionKey, DefaultsValue(currentDefaultsRevision));
        writer().setFactoryValues(values);
        return;
    }
    // Stored values are loaded first, so a preset applied by the revision step replaces them
    // instead of being overwritten by the load.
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
    // This check disappears in builds where Qt's assertions are disabled, so callers must keep to
    // the main thread themselves.
    Q_ASSERT_X(platform::isMainThread(), "TradingSettingsStore",
               "settings are written on the main thread only");
}

void TradingSettingsStore::notify(std::size_t row) {
    // A row is named after its property; the property's change signal is looked up once.
    static const std::vector<QMetaMethod> changed = [] {
        // Exactly one method is added for each row, in table order, which is what lets a row
        // number index this list later.
        std::vector<QMetaMethod> methods;
        forEachTradingSetting([&methods](std::size_t, const auto& row) {
            const std::string name(row.name);
            const QMetaProperty property =
                staticMetaObject.property(staticMetaObject.indexOfProperty(name.c_str()));
            // An unknown name yields an invalid property without a signal, so a misspelt row stops
            // the program at the first notification.
            if (!property.hasNotifySignal())
                qFatal("TradingSettingsStore: no notifying property %s", name.c_str());
            methods.push_back(property.notifySignal());
        });
        return methods;
    }();
    // A direct call runs directly connected slots before this returns, while any bulk flag set by
    // the caller is still up.
    changed[row].invoke(this, Qt::DirectConnection);
}

std::int64_t TradingSettingsStore::normalizedAggressionPercent(std::int64_t value) {
    // Borrows the row's own assignment rule, so the limits are not repeated here.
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
    forEachTradingSetting([this, &d](std::size_t index, const auto& row) {
        // Each signal goes out right after its own field is stored. A slot that reads several
        // settings may therefore still see old values in later rows.
        values_.*row.field = row.load(d);
        notify(index);
    });
}

void TradingSettingsStore::reloadFromDefaults() {
    assertMainThread();
    isBulkApplying_ = true;
    loadFromDefaults();
    isBulkApplying_ = false;
}

void TradingSettingsStore::saveAll() {
    assertMainThread();
    // Hands over all settings in one call instead of one write per field.
    writer().setValues(persistedTradingSettings(values_));
}

TradingSettingsSnapshot TradingSettingsStore::makeSettingsSnapshot() const {
    return values_;
}

void TradingSettingsStore::applySnapshot(const TradingSettingsSnapshot& s) {
    assertMainThread();
    // Remembering the earlier state lets a call made during another bulk change leave the flag up
    // for the outer one.
    const bool wasBulk = isBulkApplying_;
    isBulkApplying_ = true;
    forEachTradingSetting([this, &s](std::size_t index, const auto& row) {
        // The value passes through the row's rule, so what is stored can differ from the snapshot.
        // Nothing in this loop writes to the defaults.
        values_.*row.field = row.applied(s.*row.field);
        notify(index);
    });
    isBulkApplying_ = wasBulk;
}

std::vector<std::string> TradingSettingsStore::orderedEnabledGranularities() const {
    return orderedGranularities(values_.enabledGranularities);
}

std::optional<double> TradingSettingsStore::breakEvenWinRate() const {
    // The namespace is required: the bare name would find this member, which takes no argument.
    return settings::breakEvenWinRate(values_);
}

std::string TradingSettingsStore::settingsSummaryLine() const {
    return settings::settingsSummaryLine(values_);
}

}  // namespace quillex::settings
