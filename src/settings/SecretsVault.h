#pragma once
// The secrets vault: the few values that must not sit in the user defaults (the Alpaca key
// pair, the fallback device identifier) kept as one JSON object of texts in one keyring item
// (service = application identifier + ".secrets", account "vault").
//
// The vault is loaded once per process into a memory cache and every read and update runs
// under one lock. Only a keyring answer of "no item" counts as an empty vault: when the
// keyring does not answer (no Secret Service, locked, refused) the vault is unavailable, reads
// give nothing, writes fail and say why, no migration runs and nothing is overwritten; the
// next access asks the keyring again. An update replaces the stored item in one step and
// changes the cache only once the keyring has accepted it, so the cache always matches the
// keyring. Secrets are never logged.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/MachineId.h"
#include "platform/SecretStore.h"

namespace quillex::settings {

class SecretsVault {
public:
    using Entries = std::map<std::string, std::string>;
    using Lock = std::unique_lock<std::mutex>;

    static constexpr const char* kAccount = "vault";
    // Where an older release kept the Alpaca keys, one item per key.
    static constexpr const char* kLegacyAlpacaService = "com.Merowind.Fenx9Backtest.alpaca";

    SecretsVault(std::shared_ptr<platform::SecretStore> store, std::string serviceName);

    // The process-wide vault in the desktop keyring, created on first use.
    static SecretsVault& shared();
    // Tests: the keyring the process-wide vault is created over; only before its first use.
    static void setSharedStore(std::shared_ptr<platform::SecretStore> store);
    // The application identifier followed by ".secrets" ("Fenx9.secrets" without one).
    static std::string vaultServiceName();

    const std::string& serviceName() const { return service_; }

    // The vault lock; loadCached and save must be called while it is held.
    Lock lock();
    // The vault's content, read from the keyring on first use (migrating older items when
    // the keyring has no vault item); nothing while the keyring is unavailable.
    std::optional<Entries> loadCached(const Lock& held);
    // Stores the whole dictionary (an empty one deletes the item); the cache follows only a
    // successful write.
    platform::SecretWrite save(const Lock& held, const Entries& entries);

    // The entry when it exists and is not empty.
    std::optional<std::string> value(const std::string& key);
    // Trims white space and line breaks from both ends; an empty result removes the entry.
    platform::SecretWrite setValue(const std::string& value, const std::string& key);
    // setValue for every entry, written back with one save.
    platform::SecretWrite setValues(const Entries& entries);

    struct Contents {
        std::optional<Entries> entries;  // nothing while unavailable
        std::string error;               // why it is unavailable
    };
    // The whole vault in one locked read, with the reason when it is unavailable.
    Contents contents();

    // A stable identifier of this computer for this application, never empty: derived from
    // the machine identifier when there is one (never the raw machine id), otherwise a random
    // UUID kept in the vault under "deviceId". Look-up and creation run under the vault lock,
    // so concurrent first calls agree on one identifier.
    std::string deviceIdentifier(const std::optional<platform::MachineId>& machineId);

private:
    const Entries* cachedLocked();
    std::optional<Entries> migrateLegacyItemsLocked();
    platform::SecretWrite saveLocked(const Entries& entries);

    std::shared_ptr<platform::SecretStore> store_;
    std::string service_;
    std::mutex mutex_;
    std::optional<Entries> cache_;
    std::string unavailableReason_;
    // Used only when no identifier can be kept: the same text for the rest of the process.
    std::string unsavedDeviceId_;
};

// Trims white space and line breaks (Unicode spaces included) from both ends.
std::string trimmedSecretText(const std::string& text);

}  // namespace quillex::settings
