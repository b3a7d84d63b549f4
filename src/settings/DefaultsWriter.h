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
};

}  // namespace quillex::settings
