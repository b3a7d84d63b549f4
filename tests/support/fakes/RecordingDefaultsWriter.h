#pragma once
// A defaults writer for tests: writes through to a defaults store (usually an in-memory one)
// and records every call, single sets, bulk writes and unstamped factory writes apart.
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/DefaultsStore.h"
#include "settings/DefaultsWriter.h"

namespace quillex::testing {

class RecordingDefaultsWriter final : public settings::DefaultsWriter {
public:
    explicit RecordingDefaultsWriter(platform::DefaultsStore& target) : target_(target) {}

    void set(const std::string& key, platform::DefaultsValue value) override {
        sets.emplace_back(key, value);
        target_.set(key, std::move(value));
    }
    void setValues(const std::map<std::string, platform::DefaultsValue>& values) override {
        bulkWrites.push_back(values);
        target_.setValues(values);
    }
    void setFactoryValues(const std::map<std::string, platform::DefaultsValue>& values) override {
        factoryWrites.push_back(values);
        target_.setValues(values);
    }

    std::size_t callCount() const { return sets.size() + bulkWrites.size() + factoryWrites.size(); }
    void clear() {
        sets.clear();
        bulkWrites.clear();
        factoryWrites.clear();
    }

    std::vector<std::pair<std::string, platform::DefaultsValue>> sets;
    std::vector<std::map<std::string, platform::DefaultsValue>> bulkWrites;
    std::vector<std::map<std::string, platform::DefaultsValue>> factoryWrites;

private:
    platform::DefaultsStore& target_;
};

}  // namespace quillex::testing
