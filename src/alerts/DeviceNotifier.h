#pragma once
// The application's delegate of the desktop notification centre: every notification is
// presented as a banner, kept in the list and plays its sound. Start-up creates the shared
// notifier; nothing in this product posts notifications or asks for permission to.
#include "platform/NotificationCenter.h"

namespace quillex::alerts {

class DeviceNotifier final : public platform::NotificationCenterDelegate {
public:
    // Becomes the delegate of the current notification centre.
    DeviceNotifier();
    ~DeviceNotifier() override;
    DeviceNotifier(const DeviceNotifier&) = delete;
    DeviceNotifier& operator=(const DeviceNotifier&) = delete;

    // The process-wide notifier, created on first use and kept until the process ends.
    static DeviceNotifier& shared();

    platform::NotificationPresentation presentationFor(
        const platform::UserNotification& notification) override;

    bool didRequestAuth() const { return didRequestAuth_; }

private:
    bool didRequestAuth_ = false;
    platform::NotificationCenter* center_;
};

}  // namespace quillex::alerts
