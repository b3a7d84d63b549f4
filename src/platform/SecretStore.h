#pragma once
// Secret items of the desktop keyring, addressed like generic passwords: a service and an
// account name each hold one secret text.
//
// Every call says whether the keyring answered: "no item" is an answer, while no answer (no
// keyring, locked, refused, failed) is `unavailable`, so callers never take a failed read for
// an empty keyring. Calls block; callers serialise them. The desktop implementation is
// SecretServiceStore (libsecret).
#include <map>
#include <string>

namespace quillex::platform {

enum class SecretStatus {
    ok,           // the keyring answered and the item exists
    notFound,     // the keyring answered: no such item
    unavailable,  // no answer: no Secret Service, locked, refused or failed
};

struct SecretRead {
    SecretStatus status = SecretStatus::unavailable;
    std::string data;   // the secret, when status is ok
    std::string error;  // why, when unavailable (never contains a secret)
};

struct SecretList {
    SecretStatus status = SecretStatus::unavailable;  // ok (possibly empty) or unavailable
    std::map<std::string, std::string> items;         // account → secret
    std::string error;
};

struct SecretWrite {
    bool ok = false;
    std::string error;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual SecretRead read(const std::string& service, const std::string& account) = 0;
    virtual SecretList readAll(const std::string& service) = 0;
    // Creates the item or replaces its secret in one step: a failed write leaves the previous
    // item as it was.
    virtual SecretWrite write(const std::string& service, const std::string& account,
                              const std::string& data, const std::string& label) = 0;
    // Removing an item that does not exist succeeds.
    virtual SecretWrite remove(const std::string& service, const std::string& account) = 0;
    virtual SecretWrite removeAll(const std::string& service) = 0;
};

}  // namespace quillex::platform
