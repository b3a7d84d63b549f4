#pragma once
// The secrets vault: the few values that must not sit in the user defaults (the Alpaca key
// pair, the fallback device identifier) kept as one JSON object of texts in one keyring item
// (service = application identifier + ".secrets", account "vault").
//
// The vault is loaded once per process into a memory cache and every keyring exchange runs
// under one lock. Only a keyring answer of "no item" counts as an empty vault: when the
// keyring does not answer (no Secret Service, locked, refused, timed out) the vault is
// unavailable, reads give nothing, writes fail and say why, no migration runs and nothing is
// overwritten. A failure is remembered for the session: later uses get it at once instead of
// waiting on the keyring again, until the user explicitly asks for another try (allowRetry).
// An update replaces the stored item in one step and changes the cache only once the keyring
// has accepted it, so the cache always matches the keyring. Secrets are never logged.
//
// Keyring calls block (an unlock or password prompt waits for the user), so the main thread
// never makes one: it reads what is already known (known()) and hands exchanges to the
// vault's own queue (async()), whose results it gets back by postToMain.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/MachineId.h"
#include "platform/SecretStore.h"

namespace quillex::platform {
class SerialQueue;
}

namespace quillex::settings {

class SecretsVault {
public:
    using Entries = std::map<std::string, std::string>;
    using Lock = std::unique_lock<std::mutex>;

    static constexpr const char* kAccount = "vault";
    // Where an older release kept the Alpaca keys, one item per key.
    static constexpr const char* kLegacyAlpacaService = "com.Merowind.Fenx9Backtest.alpaca";

    SecretsVault(std::shared_ptr<platform::SecretStore> store, std::string serviceName);
    ~SecretsVault();
    SecretsVault(const SecretsVault&) = delete;
    SecretsVault& operator=(const SecretsVault&) = delete;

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
    // The whole vault in one locked read, with the reason when it is unavailable. Asks the
    // keyring only while the vault has neither been read nor failed; may block then.
    Contents contents();

    // What the vault knows right now, without asking the keyring or waiting for a call in
    // flight: its content once read, the remembered failure, or nothing while still unread.
    std::optional<Contents> known() const;
    // Nothing read yet and no answer in time: from now on the vault counts as unavailable for
    // this reason. A read still in flight may yet succeed; its content is then taken (and
    // the observers told). False when the vault had been read or had failed already.
    bool giveUpWaiting(const std::string& reason);
    // The user asked for another try (the key sheet's Save): the next exchange asks the
    // keyring again although it failed before.
    void allowRetry();
    // Called on the reading thread each time the keyring's content is read into the vault,
    // also when it arrives after giveUpWaiting. Observers live as long as the vault.
    void addLoadObserver(std::function<void()> observer);

    // Runs work on the vault's own serial queue, where callers that must not block (the main
    // thread) do their keyring exchanges, one at a time and in order.
    void async(std::function<void()> work);
    // Returns once the work handed to async so far has run.
    void waitUntilIdle();

    // A stable identifier of this computer for this application, never empty: derived from
    // the machine identifier when there is one (never the raw machine id), otherwise a random
    // UUID kept in the vault under "deviceId". Look-up and creation run under the vault lock,
    // so concurrent first calls agree on one identifier.
    std::string deviceIdentifier(const std::optional<platform::MachineId>& machineId);

private:
    const Entries* cachedLocked();
    std::optional<Entries> migrateLegacyItemsLocked();
    platform::SecretWrite saveLocked(const Entries& entries);
    // The remembered failure, if any (state lock only).
    std::optional<std::string> failure() const;
    void rememberFailure(const std::string& reason);
    void setCacheLocked(Entries entries);
    platform::SerialQueue& queue();

    std::shared_ptr<platform::SecretStore> store_;
    std::string service_;
    // Held across keyring exchanges; cache_ changes only under it (and the state lock).
    std::mutex mutex_;
    // Held only for a moment: cache_, failed_ and unavailableReason_ as known() reads them.
    mutable std::mutex stateMutex_;
    std::optional<Entries> cache_;
    bool failed_ = false;
    std::string unavailableReason_;
    std::vector<std::function<void()>> observers_;  // under stateMutex_
    // Used only when no identifier can be kept: the same text for the rest of the process
    // (under stateMutex_).
    std::string unsavedDeviceId_;
    std::mutex queueMutex_;
    // Last, so queued work (which uses the members above) ends before they go.
    std::unique_ptr<platform::SerialQueue> queue_;
};

// Trims white space and line breaks (Unicode spaces included) from both ends.
std::string trimmedSecretText(const std::string& text);

}  // namespace quillex::settings
