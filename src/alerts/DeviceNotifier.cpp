/*
 * Registers itself with the notification centre for as long as it lives and gives the same
 * presentation for each notification, without looking at its content.
 */
#include "alerts/DeviceNotifier.h"

namespace quillex::alerts {

DeviceNotifier::DeviceNotifier() : center_(&platform::NotificationCenter::current()) {
    center_->setDelegate(this);
}

DeviceNotifier::~DeviceNotifier() {
    // Another delegate may have taken over since; only this object's own registration is
    // withdrawn, so the centre keeps no pointer to a destroyed notifier.
    if (center_->delegate() == this) center_->setDelegate(nullptr);
}

DeviceNotifier& DeviceNotifier::shared() {
    static auto* notifier = new DeviceNotifier;
    return *notifier;
}

platform::NotificationPresentation DeviceNotifier::presentationFor(
    const platform::UserNotification&) {
    using platform::NotificationPresentation;
    return NotificationPresentation::banner | NotificationPresentation::list |
           NotificationPresentation::sound;
}

}  // namespace quillex::alerts
