#pragma once
// Asks the desktop not to put the computer to sleep while long work runs. An inhibition
// lasts as long as its object lives; destroying it lets the computer sleep again.
#include <memory>
#include <string>

namespace quillex::platform {

class SleepInhibition {
public:
    virtual ~SleepInhibition() = default;
};

class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;
    // Never null. When nothing could be inhibited (no session bus, no service) the returned
    // object does nothing: staying awake is a comfort, not a condition of the work.
    virtual std::unique_ptr<SleepInhibition> inhibit(const std::string& reason) = 0;
};

}  // namespace quillex::platform
