#pragma once
// An in-memory keyring for tests, with switches that make reads or writes fail the way an
// unavailable or refusing keyring does, or hold every call until released (a keyring waiting
// on its unlock or password prompt).
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/SecretStore.h"

namespace quillex::platform {

class MemorySecretStore final : public SecretStore {
public:
    using Key = std::pair<std::string, std::string>;  // service, account

    SecretRead read(const std::string& service, const std::string& account) override;
    SecretList readAll(const std::string& service) override;
    SecretWrite write(const std::string& service, const std::string& account,
                      const std::string& data, const std::string& label) override;
    SecretWrite remove(const std::string& service, const std::string& account) override;
    SecretWrite removeAll(const std::string& service) override;

    void setReadsFail(bool fail);
    void setWritesFail(bool fail);
    // While held, every call waits (without answering) until released.
    void hold();
    void release();
    int waitingCalls() const;  // calls waiting now
    void put(const std::string& service, const std::string& account, const std::string& data);
    std::map<Key, std::string> items() const;
    int writeCount() const;  // successful writes and removals
    int readCount() const;   // reads and listings answered

private:
    std::unique_lock<std::mutex> enter();

    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    int waiting_ = 0;
    int reads_ = 0;
    std::map<Key, std::string> items_;
    bool readsFail_ = false;
    bool writesFail_ = false;
    int writes_ = 0;
};

}  // namespace quillex::platform
