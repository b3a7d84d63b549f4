#include "app/cards/ActivityPanePreference.h"

#include "platform/DefaultsStore.h"

namespace quillex::app {

ActivityPanePreference::ActivityPanePreference(platform::DefaultsStore& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    // Anything but a stored Boolean reads as the default.
    const auto stored = defaults_.object(kKey);
    shown_ = !(stored && stored->is_boolean()) || stored->get<bool>();
}

ActivityPanePreference& ActivityPanePreference::shared() {
    static ActivityPanePreference preference(platform::DefaultsStore::standard());
    return preference;
}

void ActivityPanePreference::setShowActivity(bool shown) {
    defaults_.set(kKey, shown);
    if (shown == shown_) return;
    shown_ = shown;
    Q_EMIT showActivityChanged(shown_);
}

}  // namespace quillex::app
