#pragma once
// An in-memory keyring for tests, with switches that make reads or writes fail the way an
// unavailable or refusing keyring does.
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
    void put(const std::string& service, const std::string& account, const std::string& data);
    std::map<Key, std::string> items() const;
    int writeCount() const;  // successful writes and removals

private:
    mutable std::mutex mutex_;
    std::map<Key, std::string> items_;
    bool readsFail_ = false;
    bool writesFail_ = false;
    int writes_ = 0;
};

}  // namespace quillex::platform
