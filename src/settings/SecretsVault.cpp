#include "settings/SecretsVault.h"

#include <QByteArray>
#include <QString>
#include <cassert>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/ApplicationIdentifier.h"
#include "platform/SecretServiceStore.h"
#include "settings/DeviceIdentifier.h"

namespace quillex::settings {
namespace {

constexpr const char* kDeviceIdEntry = "deviceId";
constexpr const char* kItemLabel = "Quillex secrets";

bool isValidUtf8(const std::string& text) {
    QByteArray bytes = QByteArray::fromStdString(text);
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

std::optional<SecretsVault::Entries> decodeEntries(const std::string& data) {
    auto json = nlohmann::json::parse(data, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    SecretsVault::Entries entries;
    for (const auto& [name, value] : json.items()) {
        if (!value.is_string()) return std::nullopt;
        entries[name] = value.get<std::string>();
    }
    return entries;
}

std::string encodeEntries(const SecretsVault::Entries& entries) {
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [name, value] : entries) json[name] = value;
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string trimmedSecretText(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

SecretsVault::SecretsVault(std::shared_ptr<platform::SecretStore> store, std::string serviceName)
    : store_(std::move(store)), service_(std::move(serviceName)) {}

namespace {
std::shared_ptr<platform::SecretStore>& sharedStoreChoice() {
    static std::shared_ptr<platform::SecretStore> store;
    return store;
}
}  // namespace

void SecretsVault::setSharedStore(std::shared_ptr<platform::SecretStore> store) {
    sharedStoreChoice() = std::move(store);
}

SecretsVault& SecretsVault::shared() {
    static SecretsVault vault(sharedStoreChoice()
                                  ? sharedStoreChoice()
                                  : std::make_shared<platform::SecretServiceStore>(),
                              vaultServiceName());
    return vault;
}

std::string SecretsVault::vaultServiceName() {
    std::string identifier = platform::applicationIdentifier();
    if (identifier.empty()) identifier = "Fenx9";
    return identifier + ".secrets";
}

SecretsVault::Lock SecretsVault::lock() {
    return Lock(mutex_);
}

std::optional<SecretsVault::Entries> SecretsVault::loadCached(const Lock& held) {
    assert(held.owns_lock() && held.mutex() == &mutex_);
    (void)held;
    const Entries* entries = cachedLocked();
    if (entries == nullptr) return std::nullopt;
    return *entries;
}

platform::SecretWrite SecretsVault::save(const Lock& held, const Entries& entries) {
    assert(held.owns_lock() && held.mutex() == &mutex_);
    (void)held;
    return saveLocked(entries);
}

const SecretsVault::Entries* SecretsVault::cachedLocked() {
    if (cache_) return &*cache_;

    platform::SecretRead read = store_->read(service_, kAccount);
    if (read.status == platform::SecretStatus::unavailable) {
        // Not an empty vault: keep nothing, migrate nothing, and ask again next time.
        unavailableReason_ = read.error;
        return nullptr;
    }
    if (read.status == platform::SecretStatus::ok) {
        if (auto entries = decodeEntries(read.data)) {
            cache_ = std::move(*entries);
            unavailableReason_.clear();
            return &*cache_;
        }
        // A damaged item is unusable: fold in older items if there are any; otherwise start
        // empty and let the next update replace it.
    }

    auto migrated = migrateLegacyItemsLocked();
    if (!migrated) return nullptr;
    unavailableReason_.clear();
    cache_ = std::move(*migrated);
    return &*cache_;
}

// Folds the older layouts into the vault: one item per entry under the vault's own service,
// and the Alpaca keys under the old product's service. The old items are deleted only after
// the vault item holding their texts has been stored, so a refused write loses nothing.
std::optional<SecretsVault::Entries> SecretsVault::migrateLegacyItemsLocked() {
    Entries entries;
    std::set<std::string> perEntryAccounts;

    platform::SecretList own = store_->readAll(service_);
    if (own.status == platform::SecretStatus::unavailable) {
        unavailableReason_ = own.error;
        return std::nullopt;
    }
    for (const auto& [account, text] : own.items) {
        if (account == kAccount || text.empty() || !isValidUtf8(text)) continue;
        entries[account] = text;
        perEntryAccounts.insert(account);
    }

    platform::SecretList legacy = store_->readAll(kLegacyAlpacaService);
    if (legacy.status == platform::SecretStatus::unavailable) {
        unavailableReason_ = legacy.error;
        return std::nullopt;
    }
    for (const auto& [account, text] : legacy.items) {
        if (text.empty() || !isValidUtf8(text)) continue;
        if (account == "keyID" || account == "alpacaKeyID")
            entries["alpacaKeyID"] = text;
        else if (account == "secretKey" || account == "alpacaSecretKey")
            entries["alpacaSecretKey"] = text;
    }

    if (!entries.empty()) {
        platform::SecretWrite written =
            store_->write(service_, kAccount, encodeEntries(entries), kItemLabel);
        if (!written.ok) {
            unavailableReason_ = written.error;
            return std::nullopt;
        }
    }
    // Leftovers that cannot be deleted now are harmless: the vault item exists, so the
    // migration does not run again.
    for (const auto& account : perEntryAccounts) store_->remove(service_, account);
    if (!legacy.items.empty()) store_->removeAll(kLegacyAlpacaService);
    return entries;
}

platform::SecretWrite SecretsVault::saveLocked(const Entries& entries) {
    // An empty vault has no item at all.
    platform::SecretWrite written =
        entries.empty() ? store_->remove(service_, kAccount)
                        : store_->write(service_, kAccount, encodeEntries(entries), kItemLabel);
    if (written.ok) cache_ = entries;
    return written;
}

std::optional<std::string> SecretsVault::value(const std::string& key) {
    Lock held = lock();
    const Entries* entries = cachedLocked();
    if (entries == nullptr) return std::nullopt;
    auto it = entries->find(key);
    if (it == entries->end() || it->second.empty()) return std::nullopt;
    return it->second;
}

platform::SecretWrite SecretsVault::setValue(const std::string& value, const std::string& key) {
    return setValues({{key, value}});
}

platform::SecretWrite SecretsVault::setValues(const Entries& updates) {
    Lock held = lock();
    const Entries* current = cachedLocked();
    if (current == nullptr) return {false, unavailableReason_};
    Entries next = *current;
    for (const auto& [key, value] : updates) {
        std::string trimmed = trimmedSecretText(value);
        if (trimmed.empty())
            next.erase(key);
        else
            next[key] = std::move(trimmed);
    }
    return saveLocked(next);
}

SecretsVault::Contents SecretsVault::contents() {
    Lock held = lock();
    const Entries* entries = cachedLocked();
    if (entries == nullptr) return {std::nullopt, unavailableReason_};
    return {*entries, {}};
}

std::string SecretsVault::deviceIdentifier(const std::optional<platform::MachineId>& machineId) {
    if (machineId) return derivedDeviceIdentifier(*machineId);

    Lock held = lock();
    const Entries* entries = cachedLocked();
    if (entries != nullptr) {
        auto it = entries->find(kDeviceIdEntry);
        if (it != entries->end() && !it->second.empty()) return it->second;
        std::string made = randomDeviceIdentifier();
        Entries next = *entries;
        next[kDeviceIdEntry] = made;
        if (saveLocked(next).ok) return made;
    }
    // The keyring cannot keep one right now: stay consistent for the rest of the process.
    if (unsavedDeviceId_.empty()) unsavedDeviceId_ = randomDeviceIdentifier();
    return unsavedDeviceId_;
}

}  // namespace quillex::settings
