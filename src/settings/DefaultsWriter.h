#pragma once
// The write side of the mirrored user defaults: "trading_" keys and "watchlist_symbols" are
// written only through this, so each write is stamped for mirroring to the cloud store.
// UserDefaultsManager is the implementation; tests use a fake.
#include <map>
#include <string>

#include "platform/DefaultsStore.h"

namespace quillex::settings {

class DefaultsWriter {
public:
    virtual ~DefaultsWriter() = default;
    virtual void set(const std::string& key, platform::DefaultsValue value) = 0;
    virtual void setValues(const std::map<std::string, platform::DefaultsValue>& values) = 0;
    // Values a new installation starts with: written without a fresh stamp, so settings the
    // user already keeps in the cloud win the next merge instead of being overwritten.
    virtual void setFactoryValues(const std::map<std::string, platform::DefaultsValue>& values) {
        setValues(values);
    }
};

}  // namespace quillex::settings
