#pragma once
// A sleep inhibitor for tests: records each reason asked for and counts the inhibitions still
// held.
#include <memory>
#include <string>
#include <vector>

#include "platform/SleepInhibitor.h"

namespace quillex::testing {

class FakeSleepInhibitor final : public platform::SleepInhibitor {
public:
    struct Held final : platform::SleepInhibition {
        explicit Held(FakeSleepInhibitor& owner) : owner(owner) { ++owner.held; }
        ~Held() override { --owner.held; }
        FakeSleepInhibitor& owner;
    };
    std::unique_ptr<platform::SleepInhibition> inhibit(const std::string& reason) override {
        reasons.push_back(reason);
        return std::make_unique<Held>(*this);
    }
    std::vector<std::string> reasons;  // one entry per inhibition begun
    int held = 0;
};

}  // namespace quillex::testing
