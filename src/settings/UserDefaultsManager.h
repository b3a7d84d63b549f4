#pragma once
// The single writer of the mirrored user defaults: the "trading_" keys and
// "watchlist_symbols". Every write lands in the local defaults at once and stamps the key's
// modification time in a manifest ("__udm_modified_times"); a debounced flush copies the
// synced keys to the cloud key-value store, and a merge brings newer keys from the cloud
// store down, the newer stamp winning key by key, then asks the watchlist and the settings
// to reload. With no cloud store configured the manager is local-only and still stamps.
//
// The cloud manifest is never lowered: a flush or merge raises a key's cloud stamp only
// where the cloud holds the same value as this computer, so a newer change made on another
// computer cannot be outvoted by an older local stamp. Factory values written at a first
// launch carry no stamp, so any real value already in the cloud wins over them.
//
// Main thread only, like the stores that call it.
#include <QObject>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/CloudKeyValueStore.h"
#include "platform/DefaultsStore.h"
#include "settings/DefaultsWriter.h"

namespace quillex::settings {

// Key → time of its last change, seconds since 1970-01-01 UTC. A missing key counts as 0.
using Manifest = std::map<std::string, double>;

class UserDefaultsManager final : public QObject, public DefaultsWriter {
    Q_OBJECT
    Q_PROPERTY(bool cloudQuotaExceeded READ cloudQuotaExceeded NOTIFY cloudQuotaExceededChanged)
public:
    static constexpr const char* kManifestKey = "__udm_modified_times";
    static constexpr const char* kLegacyModifiedPrefix = "__udm_modified_";
    static constexpr const char* kWatchlistKey = "watchlist_symbols";
    // Local-only default naming the synced folder that holds the cloud store; absent means
    // the manager works locally.
    static constexpr const char* kCloudFolderKey = "cloudSync_folder";
    static constexpr std::chrono::milliseconds kFlushDebounce{350};
    static constexpr std::size_t kCloudKeyLimit = 1000;

    // cloud may be null (local-only); it must outlive the manager. clock null means the
    // process-wide clock at each use.
    UserDefaultsManager(platform::DefaultsStore& local, platform::CloudKeyValueStore* cloud,
                        platform::Clock* clock = nullptr, QObject* parent = nullptr);
    ~UserDefaultsManager() override;

    // Over the standard defaults and, when kCloudFolderKey names an absolute folder, the
    // store in that folder. Created on first use.
    static UserDefaultsManager& shared();

    // Null removes the key. Synced keys are stamped now and a flush is scheduled.
    void set(const std::string& key, platform::DefaultsValue value) override;
    // One stamp for all entries, taken before the first write; one flush after the last.
    void setValues(const std::map<std::string, platform::DefaultsValue>& entries) override;
    // First-launch factory values: written like setValues but left unstamped (stamp 0) and
    // not flushed, so a value another computer already put in the cloud wins the next merge.
    void setFactoryValues(const std::map<std::string, platform::DefaultsValue>& entries) override;

    // One full merge pass with the cloud store; nothing when local-only.
    void mergeCloudChanges();

    // While deferred (a backtest runs), merges are held and run once when released.
    void setMergesDeferred(bool deferred);
    bool mergesDeferred() const { return mergesDeferred_; }

    // Called after a merge that changed "watchlist_symbols" / any "trading_" key (once per
    // merge, however many keys changed). Installed at start-up.
    void setReloadHooks(std::function<void()> watchlistReload,
                        std::function<void()> settingsReload);

    bool cloudEnabled() const { return cloud_ != nullptr; }
    bool cloudQuotaExceeded() const { return cloudQuotaExceeded_; }
    bool pendingCloudFlush() const { return pendingCloudFlush_; }
    Manifest localManifest() const;

    static bool isSyncedKey(std::string_view key);
    // Equality of two stored values as the merge sees it: numbers by value (5 equals 5.0),
    // Booleans, texts and lists of texts by kind; anything else, mixed kinds included
    // (true against 1, "5" against 5), by its JSON text.
    static bool plistValuesEqual(const std::optional<platform::DefaultsValue>& a,
                                 const std::optional<platform::DefaultsValue>& b);
    // An empty manifest unless the stored value is an object whose values are all numbers.
    static Manifest readManifest(const std::optional<platform::DefaultsValue>& stored);

Q_SIGNALS:
    void cloudQuotaExceededChanged();

private:
    double now() const;
    platform::Clock& clock() const;
    Manifest cloudManifest() const;
    void writeLocalManifest(const Manifest& manifest);
    void writeEntries(const std::map<std::string, platform::DefaultsValue>& entries,
                      std::optional<double> stamp);
    std::vector<std::string> localSyncedKeys() const;
    std::set<std::string> mergeCandidateKeys() const;
    std::set<std::string> cloudRetainedKeys() const;
    void setCloudQuotaExceeded(bool exceeded);
    void recountQuota();

    void migrateLegacyModifiedKeys();
    void pruneCloudStore();
    void scheduleCloudFlush();
    void flushToCloud();
    void publishManifest();
    void handleExternalChange();
    // One merge pass collects its local writes and manifest changes and stores them at once.
    struct MergeWrites {
        Manifest manifest;
        std::map<std::string, platform::DefaultsValue> values;
        bool manifestChanged = false;
        void stamp(const std::string& key, double t);
    };
    bool mergeKey(const std::string& key, const Manifest& cloud, MergeWrites& writes);
    bool mergeUnstampedKey(const std::string& key,
                           const std::optional<platform::DefaultsValue>& localValue,
                           const std::optional<platform::DefaultsValue>& cloudValue,
                           MergeWrites& writes);
    void reloadStoresAfterMerge(const std::vector<std::string>& changedKeys);

    platform::DefaultsStore& local_;
    platform::CloudKeyValueStore* cloud_;
    platform::Clock* clock_;
    bool cloudQuotaExceeded_ = false;
    bool pendingCloudFlush_ = false;
    platform::TimerHandle flushWorkItem_;
    bool mergesDeferred_ = false;
    bool mergeOwed_ = false;
    std::function<void()> watchlistReload_;
    std::function<void()> settingsReload_;
};

}  // namespace quillex::settings
