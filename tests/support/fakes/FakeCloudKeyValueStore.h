#pragma once
// An in-memory cloud key-value store for tests: counts the calls the manager makes, lets a
// test play "another computer" (putExternally + notifyExternalChange) and fail synchronize.
#include <map>

#include "platform/CloudKeyValueStore.h"

namespace quillex::testing {

class FakeCloudKeyValueStore final : public platform::CloudKeyValueStore {
public:
    std::optional<platform::DefaultsValue> object(const std::string& key) const override {
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void set(const std::string& key, platform::DefaultsValue value) override {
        ++setCalls;
        if (value.is_null())
            values.erase(key);
        else
            values[key] = std::move(value);
    }
    void remove(const std::string& key) override {
        ++removeCalls;
        values.erase(key);
    }
    std::map<std::string, platform::DefaultsValue> dictionaryRepresentation() const override {
        return values;
    }
    std::size_t keyCount() const override { return values.size(); }
    bool synchronize() override {
        ++syncCalls;
        return syncSucceeds;
    }

    // Changes made by another computer: not counted as the manager's calls.
    void putExternally(const std::string& key, platform::DefaultsValue value) {
        values[key] = std::move(value);
    }
    void notifyExternalChange() { Q_EMIT didChangeExternally(); }
    int writeCalls() const { return setCalls + removeCalls; }

    std::map<std::string, platform::DefaultsValue> values;
    int setCalls = 0;
    int removeCalls = 0;
    int syncCalls = 0;
    bool syncSucceeds = true;
};

}  // namespace quillex::testing
