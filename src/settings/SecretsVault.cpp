#include "settings/SecretsVault.h"

#include <QByteArray>
#include <QString>
#include <cassert>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/ApplicationIdentifier.h"
#include "platform/SecretServiceStore.h"
#include "platform/SerialQueue.h"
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

SecretsVault::~SecretsVault() = default;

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

std::optional<std::string> SecretsVault::failure() const {
    std::lock_guard state(stateMutex_);
    if (!failed_) return std::nullopt;
    return unavailableReason_;
}

void SecretsVault::rememberFailure(const std::string& reason) {
    std::lock_guard state(stateMutex_);
    failed_ = true;
    unavailableReason_ =
        reason.empty() ? std::string("The desktop keyring did not answer") : reason;
}

void SecretsVault::setCacheLocked(Entries entries) {
    std::lock_guard state(stateMutex_);
    cache_ = std::move(entries);
}

const SecretsVault::Entries* SecretsVault::cachedLocked() {
    if (cache_) return &*cache_;
    // A keyring that failed is not asked again on every use.
    if (failure()) return nullptr;

    std::optional<Entries> loaded;
    platform::SecretRead read = store_->read(service_, kAccount);
    if (read.status == platform::SecretStatus::unavailable) {
        // Not an empty vault: keep nothing and migrate nothing.
        rememberFailure(read.error);
        return nullptr;
    }
    if (read.status == platform::SecretStatus::ok) loaded = decodeEntries(read.data);
    // A damaged item is unusable: fold in older items if there are any; otherwise start
    // empty and let the next update replace it.
    if (!loaded) loaded = migrateLegacyItemsLocked();
    if (!loaded) return nullptr;

    std::vector<std::function<void()>> observers;
    {
        std::lock_guard state(stateMutex_);
        cache_ = std::move(*loaded);
        // Also an answer that came after start-up stopped waiting for it.
        failed_ = false;
        unavailableReason_.clear();
        observers = observers_;
    }
    for (const auto& observer : observers) observer();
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
        rememberFailure(own.error);
        return std::nullopt;
    }
    for (const auto& [account, text] : own.items) {
        if (account == kAccount || text.empty() || !isValidUtf8(text)) continue;
        entries[account] = text;
        perEntryAccounts.insert(account);
    }

    platform::SecretList legacy = store_->readAll(kLegacyAlpacaService);
    if (legacy.status == platform::SecretStatus::unavailable) {
        rememberFailure(legacy.error);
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
            rememberFailure(written.error);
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
    if (auto reason = failure()) return {false, *reason};
    // An empty vault has no item at all.
    platform::SecretWrite written =
        entries.empty() ? store_->remove(service_, kAccount)
                        : store_->write(service_, kAccount, encodeEntries(entries), kItemLabel);
    if (written.ok)
        setCacheLocked(entries);
    else
        rememberFailure(written.error);  // a refused prompt is not shown again unasked
    return written;
}

std::optional<std::string> SecretsVault::value(const std::string& key) {
    const Contents now = contents();
    if (!now.entries) return std::nullopt;
    auto it = now.entries->find(key);
    if (it == now.entries->end() || it->second.empty()) return std::nullopt;
    return it->second;
}

platform::SecretWrite SecretsVault::setValue(const std::string& value, const std::string& key) {
    return setValues({{key, value}});
}

platform::SecretWrite SecretsVault::setValues(const Entries& updates) {
    // Refused at once when the keyring failed, also while a call of it is still in flight.
    if (auto reason = failure()) return {false, *reason};
    Lock held = lock();
    const Entries* current = cachedLocked();
    if (current == nullptr) return {false, failure().value_or(std::string())};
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
    // Known already: no wait, not even for an exchange still in flight.
    if (auto now = known()) return *now;
    Lock held = lock();
    const Entries* entries = cachedLocked();
    if (entries == nullptr) return {std::nullopt, failure().value_or(std::string())};
    return {*entries, {}};
}

std::optional<SecretsVault::Contents> SecretsVault::known() const {
    std::lock_guard state(stateMutex_);
    if (cache_) return Contents{*cache_, {}};
    if (failed_) return Contents{std::nullopt, unavailableReason_};
    return std::nullopt;
}

bool SecretsVault::giveUpWaiting(const std::string& reason) {
    std::lock_guard state(stateMutex_);
    if (cache_ || failed_) return false;
    failed_ = true;
    unavailableReason_ = reason;
    return true;
}

void SecretsVault::allowRetry() {
    std::lock_guard state(stateMutex_);
    failed_ = false;
}

void SecretsVault::addLoadObserver(std::function<void()> observer) {
    std::lock_guard state(stateMutex_);
    observers_.push_back(std::move(observer));
}

platform::SerialQueue& SecretsVault::queue() {
    std::lock_guard guard(queueMutex_);
    if (!queue_) queue_ = std::make_unique<platform::SerialQueue>("SecretsVault");
    return *queue_;
}

void SecretsVault::async(std::function<void()> work) {
    queue().async(std::move(work));
}

void SecretsVault::waitUntilIdle() {
    queue().sync([] {});
}

std::string SecretsVault::deviceIdentifier(const std::optional<platform::MachineId>& machineId) {
    if (machineId) return derivedDeviceIdentifier(*machineId);

    // A keyring that failed is not waited for (a call of it may still be in flight).
    const auto now = known();
    Lock held = now && !now->entries ? Lock() : lock();
    const Entries* entries = held.owns_lock() ? cachedLocked() : nullptr;
    if (entries != nullptr) {
        auto it = entries->find(kDeviceIdEntry);
        if (it != entries->end() && !it->second.empty()) return it->second;
        std::string made = randomDeviceIdentifier();
        Entries next = *entries;
        next[kDeviceIdEntry] = made;
        if (saveLocked(next).ok) return made;
    }
    // The keyring cannot keep one right now: stay consistent for the rest of the process.
    std::lock_guard state(stateMutex_);
    if (unsavedDeviceId_.empty()) unsavedDeviceId_ = randomDeviceIdentifier();
    return unsavedDeviceId_;
}

}  // namespace quillex::settings
