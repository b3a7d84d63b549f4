/*
 * Keeps secrets in a map keyed by service and account, in place of a desktop keyring. The store
 * operations pass through enter(), which blocks them while the store is held: a test can call
 * hold(), start an operation on another thread, wait for waitingCalls() to rise and then call
 * release(). The test's own setters and getters lock the mutex directly, so they still work during
 * a hold.
 */
#include "support/fakes/MemorySecretStore.h"

namespace quillex::platform {

// Returns the lock still held, and the caller must keep it for its whole body, since it is what
// guards the map and counters.
std::unique_lock<std::mutex> MemorySecretStore::enter() {
    std::unique_lock lock(mutex_);
    // Without a hold the count rises and falls under one lock, so waitingCalls() does not see
    // calls that pass straight through.
    ++waiting_;
    // Waiting gives up the mutex, which is what lets release() get in; the condition is tested
    // again on each wake-up.
    released_.wait(lock, [this] { return !held_; });
    --waiting_;
    return lock;
}

SecretRead MemorySecretStore::read(const std::string& service, const std::string& account) {
    auto lock = enter();
    // Counted before the failure check, so failed reads count too. writes_ differs: it rises after
    // a change is accepted.
    ++reads_;
    SecretRead result;
    if (readsFail_) {
        result.error = "The desktop keyring is locked";
        return result;
    }
    auto it = items_.find({service, account});
    if (it == items_.end()) {
        // A missing item is told apart from a failed read by its status, and carries no error
        // text.
        result.status = SecretStatus::notFound;
        return result;
    }
    result.status = SecretStatus::ok;
    result.data = it->second;
    return result;
}

SecretList MemorySecretStore::readAll(const std::string& service) {
    auto lock = enter();
    ++reads_;
    SecretList result;
    if (readsFail_) {
        result.error = "The desktop keyring is locked";
        return result;
    }
    result.status = SecretStatus::ok;
    // Results are keyed by account alone. A service without items gives status ok and an empty
    // map.
    for (const auto& [key, data] : items_)
        if (key.first == service) result.items[key.second] = data;
    return result;
}

SecretWrite MemorySecretStore::write(const std::string& service, const std::string& account,
                                     const std::string& data, const std::string&) {
    auto lock = enter();
    if (writesFail_) return {false, "The desktop keyring refused to store the item"};
    items_[{service, account}] = data;
    ++writes_;
    return {true, {}};
}

SecretWrite MemorySecretStore::remove(const std::string& service, const std::string& account) {
    auto lock = enter();
    if (writesFail_) return {false, "The desktop keyring refused to delete the item"};
    // Removing an absent item still succeeds and counts as a write.
    items_.erase({service, account});
    ++writes_;
    return {true, {}};
}

SecretWrite MemorySecretStore::removeAll(const std::string& service) {
    auto lock = enter();
    if (writesFail_) return {false, "The desktop keyring refused to delete the item"};
    std::erase_if(items_, [&](const auto& entry) { return entry.first.first == service; });
    ++writes_;
    return {true, {}};
}

void MemorySecretStore::setReadsFail(bool fail) {
    std::lock_guard lock(mutex_);
    readsFail_ = fail;
}

void MemorySecretStore::setWritesFail(bool fail) {
    std::lock_guard lock(mutex_);
    writesFail_ = fail;
}

// Seeds an item without raising writeCount(), and works even while writes are set to fail.
void MemorySecretStore::put(const std::string& service, const std::string& account,
                            const std::string& data) {
    std::lock_guard lock(mutex_);
    items_[{service, account}] = data;
}

std::map<MemorySecretStore::Key, std::string> MemorySecretStore::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

void MemorySecretStore::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void MemorySecretStore::release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    // Wakes all waiters, as several calls may be blocked; they then go on one at a time as each
    // gets the mutex.
    released_.notify_all();
}

int MemorySecretStore::waitingCalls() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

int MemorySecretStore::readCount() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

int MemorySecretStore::writeCount() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

}  // namespace quillex::platform
