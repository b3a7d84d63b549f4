#pragma once
// A defaults writer for tests and benchmarks that only writes through to a defaults store
// (usually an in-memory one), so stores under test never touch the user's file.
#include <map>
#include <string>
#include <utility>

#include "platform/DefaultsStore.h"
#include "settings/DefaultsWriter.h"

namespace quillex::testing {

class WriteThroughDefaultsWriter final : public settings::DefaultsWriter {
public:
    explicit WriteThroughDefaultsWriter(platform::DefaultsStore& target) : target_(target) {}

    void set(const std::string& key, platform::DefaultsValue value) override {
        target_.set(key, std::move(value));
    }
    void setValues(const std::map<std::string, platform::DefaultsValue>& values) override {
        target_.setValues(values);
    }

private:
    platform::DefaultsStore& target_;
};

}  // namespace quillex::testing
