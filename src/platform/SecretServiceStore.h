#pragma once
// The desktop keyring over the freedesktop Secret Service (gnome-keyring, KWallet's Secret
// Service) through libsecret's synchronous API; there is deliberately no plain-text fallback.
// A missing Secret Service, a locked collection or a D-Bus error is `unavailable`.
#include <string>

#include "platform/SecretStore.h"

namespace quillex::platform {

class SecretServiceStore final : public SecretStore {
public:
    SecretRead read(const std::string& service, const std::string& account) override;
    SecretList readAll(const std::string& service) override;
    SecretWrite write(const std::string& service, const std::string& account,
                      const std::string& data, const std::string& label) override;
    SecretWrite remove(const std::string& service, const std::string& account) override;
    SecretWrite removeAll(const std::string& service) override;
};

}  // namespace quillex::platform
