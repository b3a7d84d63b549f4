/*
 * Writes, flushes and merges user defaults between a local store and an optional cloud store,
 * driven by per-key time stamps. A write goes through writeEntries, which stores values and stamps
 * together, and then a restartable timer leads to flushToCloud. In the other direction a change
 * signal leads through handleExternalChange to mergeCloudChanges, where mergeKey picks a winner
 * per key and the results are stored in one batch before the stamps are published and the reload
 * hooks run. Both directions share the quota flag and publishManifest, which compares the stored
 * values of both sides and therefore has to run after they are written.
 */
#include "settings/UserDefaultsManager.h"

#include <QPointer>
#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "platform/FolderKeyValueStore.h"

namespace quillex::settings {
namespace {
using platform::DefaultsValue;
using OptionalValue = std::optional<DefaultsValue>;

constexpr std::string_view kTradingPrefix = "trading_";

// A text shorter than the prefix gives a shorter piece and compares unequal, so "trad" does not
// match "trading_" and no length check is needed.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

DefaultsValue manifestValue(const Manifest& manifest) {
    DefaultsValue out = DefaultsValue::object();
    for (const auto& [key, stamp] : manifest) out[key] = stamp;
    return out;
}

double stampOf(const Manifest& manifest, const std::string& key) {
    auto it = manifest.find(key);
    return it == manifest.end() ? 0.0 : it->second;
}

// An empty array passes too, since all_of is true for no elements.
bool isStringList(const DefaultsValue& v) {
    return v.is_array() &&
           std::all_of(v.begin(), v.end(), [](const DefaultsValue& e) { return e.is_string(); });
}
}  // namespace

UserDefaultsManager::UserDefaultsManager(platform::DefaultsStore& local,
                                         platform::CloudKeyValueStore* cloud,
                                         platform::Clock* clock, QObject* parent)
    : QObject(parent), local_(local), cloud_(cloud), clock_(clock) {
    // Runs before the local-only return, so old stamps are converted even when no cloud store is
    // configured.
    migrateLegacyModifiedKeys();
    if (!cloud_) return;
    pruneCloudStore();
    // Connected after the prune, so a signal emitted while pruning does not start a merge from
    // inside the constructor. Passing this as the context object ends the connection when the
    // manager is destroyed.
    connect(cloud_, &platform::CloudKeyValueStore::didChangeExternally, this,
            [this] { handleExternalChange(); });
}

UserDefaultsManager::~UserDefaultsManager() {
    // A flush still waiting is dropped, not run early; the local values and their stamps are
    // already stored by then.
    flushWorkItem_.cancel();
}

UserDefaultsManager& UserDefaultsManager::shared() {
    // The initializer runs once and the instance is never deleted, so the folder is read a single
    // time and a changed folder setting has no effect on this instance. A missing or relative path
    // leaves cloud null.
    static UserDefaultsManager* instance = [] {
        auto& local = platform::DefaultsStore::standard();
        platform::CloudKeyValueStore* cloud = nullptr;
        if (auto folder = local.string(kCloudFolderKey);
            folder && std::filesystem::path(*folder).is_absolute())
            cloud = new platform::FolderKeyValueStore(*folder);
        auto* manager = new UserDefaultsManager(local, cloud);
        // As a QObject child the store is deleted by the base class destructor, after the
        // manager's own destructor body, so the manager can use it until then.
        if (cloud) cloud->setParent(manager);
        return manager;
    }();
    return *instance;
}

platform::Clock& UserDefaultsManager::clock() const {
    return clock_ ? *clock_ : platform::Clock::shared();
}

double UserDefaultsManager::now() const {
    return std::chrono::duration<double>(clock().now().time_since_epoch()).count();
}

// Only the prefix is open-ended: "trading_fee" is synced, while "watchlist_symbols2" is not
// because the watchlist key must match exactly.
bool UserDefaultsManager::isSyncedKey(std::string_view key) {
    if (key == kManifestKey || startsWith(key, kLegacyModifiedPrefix)) return false;
    return startsWith(key, kTradingPrefix) || key == kWatchlistKey;
}

Manifest UserDefaultsManager::readManifest(const OptionalValue& stored) {
    Manifest out;
    if (!stored || !stored->is_object()) return out;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        // One bad entry discards the entries already read as well, so stampOf then gives 0 for
        // each key instead of mixing good and lost stamps.
        if (!it.value().is_number()) return {};
        out.emplace(it.key(), it.value().get<double>());
    }
    return out;
}

Manifest UserDefaultsManager::localManifest() const {
    return readManifest(local_.object(kManifestKey));
}

Manifest UserDefaultsManager::cloudManifest() const {
    return cloud_ ? readManifest(cloud_->object(kManifestKey)) : Manifest{};
}

void UserDefaultsManager::writeLocalManifest(const Manifest& manifest) {
    local_.set(kManifestKey, manifestValue(manifest));
}

// The order of the tests matters: integers are handled before the general number test, which would
// round large ones to double. Two missing values are equal, one missing value is not.
bool UserDefaultsManager::plistValuesEqual(const OptionalValue& a, const OptionalValue& b) {
    if (!a && !b) return true;
    if (!a || !b) return false;
    if (a->is_number_integer() && b->is_number_integer()) {
        // Exact, also beyond 2^53 and across signed and unsigned storage.
        if (a->is_number_unsigned() != b->is_number_unsigned()) {
            const auto& u = a->is_number_unsigned() ? *a : *b;
            const auto& s = a->is_number_unsigned() ? *b : *a;
            auto sv = s.get<std::int64_t>();
            // The sign is tested before the cast, because -1 would otherwise turn into
            // 18446744073709551615 and could match that unsigned value.
            return sv >= 0 && static_cast<std::uint64_t>(sv) == u.get<std::uint64_t>();
        }
        return *a == *b;
    }
    if (a->is_number() && b->is_number()) return a->get<double>() == b->get<double>();
    if (a->is_boolean() && b->is_boolean()) return a->get<bool>() == b->get<bool>();
    if (a->is_string() && b->is_string()) return a->get<std::string>() == b->get<std::string>();
    if (isStringList(*a) && isStringList(*b)) return *a == *b;
    // Numbers nested in other structures are compared by their text here, so [1] and [1.0] differ
    // although 1 and 1.0 alone are equal.
    return a->dump() == b->dump();
}

std::vector<std::string> UserDefaultsManager::localSyncedKeys() const {
    std::vector<std::string> keys;
    for (const auto& [key, value] : local_.dictionaryRepresentation())
        if (isSyncedKey(key)) keys.push_back(key);
    return keys;
}

// The union of both sides is needed: a key that exists only in the cloud has to be visited to be
// brought down, and a local one to be stamped or sent up.
std::set<std::string> UserDefaultsManager::mergeCandidateKeys() const {
    auto localKeys = localSyncedKeys();
    std::set<std::string> keys(localKeys.begin(), localKeys.end());
    if (cloud_)
        for (const auto& [key, value] : cloud_->dictionaryRepresentation())
            if (isSyncedKey(key)) keys.insert(key);
    return keys;
}

// Keys found under the trading prefix in the cloud are kept even if unknown locally, since another
// computer may have added them and no merge has fetched them yet.
std::set<std::string> UserDefaultsManager::cloudRetainedKeys() const {
    std::set<std::string> keys{kManifestKey, kWatchlistKey};
    if (cloud_)
        for (const auto& [key, value] : cloud_->dictionaryRepresentation())
            if (startsWith(key, kTradingPrefix)) keys.insert(key);
    for (const auto& key : localSyncedKeys())
        if (startsWith(key, kTradingPrefix)) keys.insert(key);
    return keys;
}

void UserDefaultsManager::setCloudQuotaExceeded(bool exceeded) {
    if (cloudQuotaExceeded_ == exceeded) return;
    cloudQuotaExceeded_ = exceeded;
    Q_EMIT cloudQuotaExceededChanged();
}

// Needs a non-null cloud_, which the callers check first. The limit itself counts as exceeded: 999
// keys pass, 1000 do not.
void UserDefaultsManager::recountQuota() {
    setCloudQuotaExceeded(cloud_->keyCount() >= kCloudKeyLimit);
}

// ---- writes

void UserDefaultsManager::writeEntries(const std::map<std::string, DefaultsValue>& entries,
                                       std::optional<double> stamp) {
    // Values and manifest go to the defaults in one write. Entries apply in key order, so a
    // manifest passed among them is the one the later synced keys are stamped into.
    std::map<std::string, DefaultsValue> batch;
    // Stays empty until a synced key or a passed manifest needs it, so writing an unrelated key
    // neither reads nor rewrites the manifest.
    std::optional<Manifest> manifest;
    bool stamped = false;
    for (const auto& [key, value] : entries) {
        batch[key] = value;
        if (key == kManifestKey) {
            // A null value means removal, so later keys in the batch are stamped into an empty
            // manifest. "__udm_modified_times" sorts before "trading_" and "watchlist_symbols", so
            // it is seen before them.
            manifest = readManifest(value.is_null() ? OptionalValue{} : OptionalValue{value});
            continue;
        }
        if (!isSyncedKey(key)) continue;
        if (!manifest) manifest = localManifest();
        if (stamp)
            (*manifest)[key] = *stamp;
        else
            manifest->erase(key);
        stamped = true;
    }
    // Replaces a passed manifest with the stamped copy. If no synced key was written, the passed
    // one is stored as given.
    if (stamped) batch[kManifestKey] = manifestValue(*manifest);
    if (!batch.empty()) local_.setValues(batch);
}

void UserDefaultsManager::set(const std::string& key, DefaultsValue value) {
    const double stamp = now();
    writeEntries({{key, std::move(value)}}, stamp);
    if (isSyncedKey(key)) scheduleCloudFlush();
}

void UserDefaultsManager::setValues(const std::map<std::string, DefaultsValue>& entries) {
    const double stamp = now();
    writeEntries(entries, stamp);
    scheduleCloudFlush();
}

void UserDefaultsManager::setFactoryValues(const std::map<std::string, DefaultsValue>& entries) {
    // With no stamp, writeEntries also erases a stamp the key already had.
    writeEntries(entries, std::nullopt);
}

void UserDefaultsManager::setReloadHooks(std::function<void()> watchlistReload,
                                         std::function<void()> settingsReload) {
    watchlistReload_ = std::move(watchlistReload);
    settingsReload_ = std::move(settingsReload);
}

// ---- legacy stamps and pruning

void UserDefaultsManager::migrateLegacyModifiedKeys() {
    auto manifest = localManifest();
    bool changed = false;
    std::map<std::string, DefaultsValue> batch;
    const std::string_view prefix = kLegacyModifiedPrefix;
    for (const auto& [key, value] : local_.dictionaryRepresentation()) {
        if (!startsWith(key, prefix)) continue;
        // The manifest key shares this prefix, but its remainder is "times", which is not synced,
        // so the loop skips it. "__udm_modified_trading_fee" gives "trading_fee" and is converted.
        const std::string base = key.substr(prefix.size());
        if (!isSyncedKey(base)) continue;
        if (manifest.count(base) > 0) continue;  // the manifest already knows better
        if (value.is_number()) {
            manifest[base] = value.get<double>();
            changed = true;
        }
        // Null deletes the old key. A value that is not a number is deleted without giving a
        // stamp, so its base key counts as 0.
        batch[key] = nullptr;
    }
    // The manifest joins the same batch as the deletions, so the stamps and the removal of their
    // old keys are handed over together.
    if (changed) batch[kManifestKey] = manifestValue(manifest);
    if (!batch.empty()) local_.setValues(batch);
}

void UserDefaultsManager::pruneCloudStore() {
    if (!cloud_) return;
    const auto retained = cloudRetainedKeys();
    int removed = 0;
    for (const auto& [key, value] : cloud_->dictionaryRepresentation()) {
        if (retained.count(key) > 0) continue;
        cloud_->remove(key);
        ++removed;
    }
    // With nothing removed the quota flag is not refreshed either, which is why callers that need
    // it call recountQuota themselves.
    if (removed == 0) return;
    cloud_->synchronize();
    recountQuota();
}

// ---- flush

void UserDefaultsManager::scheduleCloudFlush() {
    pendingCloudFlush_ = true;
    // Each call restarts the wait: writes at 0 ms and 300 ms lead to one flush at about 650 ms.
    flushWorkItem_.cancel();
    flushWorkItem_ =
        clock().scheduleOnMain(kFlushDebounce, [self = QPointer<UserDefaultsManager>(this)] {
            if (self) self->flushToCloud();
        });
}

void UserDefaultsManager::flushToCloud() {
    // Returning here leaves pendingCloudFlush_ set, so a flush held back by the quota still shows
    // as pending.
    if (!cloud_ || !pendingCloudFlush_ || cloudQuotaExceeded_) return;
    pendingCloudFlush_ = false;
    const auto local = localManifest();
    const auto cloud = cloudManifest();
    for (const auto& key : localSyncedKeys()) {
        auto value = local_.object(key);
        if (!value) continue;
        auto c = cloud.find(key);
        // A newer cloud stamp is left alone: the merge brings that value down.
        if (c == cloud.end() || stampOf(local, key) >= c->second) cloud_->set(key, *value);
    }
    // Must follow the value writes, because a stamp is raised only if the cloud already holds the
    // matching value.
    publishManifest();
    if (cloud_->keyCount() >= kCloudKeyLimit) pruneCloudStore();
    if (!cloud_->synchronize()) {
        pruneCloudStore();
        recountQuota();
    }
}

void UserDefaultsManager::publishManifest() {
    // Raise a key's cloud stamp only where the cloud holds this computer's value; a stamp
    // published without its value would make other computers adopt the old value as new.
    auto cloud = cloudManifest();
    for (const auto& [key, stamp] : localManifest()) {
        if (!isSyncedKey(key)) continue;
        if (!plistValuesEqual(local_.object(key), cloud_->object(key))) continue;
        auto it = cloud.find(key);
        if (it == cloud.end()) {
            if (stamp > 0) cloud.emplace(key, stamp);
        } else {
            // Local 120 raises a cloud stamp of 100 to 120, but leaves one of 150 as it is.
            it->second = std::max(it->second, stamp);
        }
    }
    cloud_->set(kManifestKey, manifestValue(cloud));
}

// ---- merge

void UserDefaultsManager::setMergesDeferred(bool deferred) {
    mergesDeferred_ = deferred;
    if (deferred || !mergeOwed_) return;
    // Cleared before the merge runs, so a deferral that starts during it can record a new owed
    // merge without it being wiped. Several changes held back meanwhile collapse into this one
    // pass.
    mergeOwed_ = false;
    handleExternalChange();
}

void UserDefaultsManager::handleExternalChange() {
    if (!cloud_) return;
    if (mergesDeferred_) {
        mergeOwed_ = true;
        return;
    }
    pruneCloudStore();
    recountQuota();
    // A merge started by a change signal stops at the quota, whereas a direct call to
    // mergeCloudChanges still brings values down and only skips publishing.
    if (cloudQuotaExceeded_) return;
    mergeCloudChanges();
}

void UserDefaultsManager::mergeCloudChanges() {
    if (!cloud_) return;
    if (mergesDeferred_) {
        mergeOwed_ = true;
        return;
    }
    pruneCloudStore();
    if (!cloud_->synchronize()) {
        pruneCloudStore();
        recountQuota();
    }
    // Read after synchronize, so the stamps and the values mergeKey fetches come from the
    // refreshed store.
    const auto cloud = cloudManifest();
    MergeWrites writes{localManifest(), {}, false};
    std::vector<std::string> changed;
    for (const auto& key : mergeCandidateKeys())
        if (mergeKey(key, cloud, writes)) changed.push_back(key);
    if (writes.manifestChanged) writes.values[kManifestKey] = manifestValue(writes.manifest);
    // Stored before publishManifest, which reads the values and stamps back from local_. Stamps
    // alone are stored too, even when the pass reports no changed key.
    if (!writes.values.empty()) local_.setValues(writes.values);
    if (changed.empty()) return;
    if (!cloudQuotaExceeded_) {
        publishManifest();
        if (cloud_->keyCount() >= kCloudKeyLimit) pruneCloudStore();
        cloud_->synchronize();
    }
    // Comes last so that the hooks read the merged values.
    reloadStoresAfterMerge(changed);
}

void UserDefaultsManager::MergeWrites::stamp(const std::string& key, double t) {
    manifest[key] = t;
    manifestChanged = true;
}

// Returns true when the stores should reload the key. Local 100 against cloud 120 takes the cloud
// value and records 120 rather than the current time, so the next pass sees a tie with equal
// values and does nothing.
bool UserDefaultsManager::mergeKey(const std::string& key, const Manifest& cloud,
                                   MergeWrites& writes) {
    const double l = stampOf(writes.manifest, key);
    const double c = stampOf(cloud, key);
    const auto localValue = local_.object(key);
    const auto cloudValue = cloud_->object(key);
    if (!localValue && !cloudValue) return false;
    if (c > l) {
        // A cloud stamp without a value gives nothing to adopt, so the local value and stamp stay.
        if (!cloudValue) return false;
        writes.values[key] = *cloudValue;
        writes.stamp(key, c);
        return true;
    }
    if (l > c) {
        // The newer local value still has to reach the cloud; make sure a flush is owed.
        if (localValue && !plistValuesEqual(localValue, cloudValue)) scheduleCloudFlush();
        return false;
    }
    // Neither stamp is larger here, so a local 0 means both sides are unstamped.
    if (l == 0) return mergeUnstampedKey(key, localValue, cloudValue, writes);
    if (plistValuesEqual(localValue, cloudValue)) return false;
    if (!localValue) return false;
    // Same stamp, different values: the local value wins and gets a fresh stamp, which lets the
    // scheduled flush send it and raise the cloud stamp.
    writes.stamp(key, now());
    scheduleCloudFlush();
    return true;
}

// The local value wins whenever there is one, and a cloud value is taken only if the local one is
// missing. Each winner is stamped with the current time, so the key no longer counts as unstamped
// in later passes.
bool UserDefaultsManager::mergeUnstampedKey(const std::string& key, const OptionalValue& localValue,
                                            const OptionalValue& cloudValue, MergeWrites& writes) {
    const double t = now();
    if (localValue && !cloudValue) {
        writes.stamp(key, t);
        scheduleCloudFlush();
        return false;
    }
    if (localValue && cloudValue) {
        writes.stamp(key, t);
        // Equal values need only the local stamp, so no flush is scheduled and no reload is asked
        // for.
        if (plistValuesEqual(localValue, cloudValue)) return false;
        scheduleCloudFlush();
        return true;
    }
    if (cloudValue) {
        writes.values[key] = *cloudValue;
        writes.stamp(key, t);
        return true;
    }
    return false;
}

void UserDefaultsManager::reloadStoresAfterMerge(const std::vector<std::string>& changedKeys) {
    const bool watchlist =
        std::find(changedKeys.begin(), changedKeys.end(), kWatchlistKey) != changedKeys.end();
    const bool settings =
        std::any_of(changedKeys.begin(), changedKeys.end(),
                    [](const std::string& k) { return startsWith(k, kTradingPrefix); });
    // The two tests are independent, so one merge can trigger both reloads, the watchlist first.
    // An unset hook is skipped because calling an empty std::function throws.
    if (watchlist && watchlistReload_) watchlistReload_();
    if (settings && settingsReload_) settingsReload_();
}

}  // namespace quillex::settings
