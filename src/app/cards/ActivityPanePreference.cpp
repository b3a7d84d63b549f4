/*
 * Caches the pane's flag and writes it through to the defaults, while the cards' width is read
 * from the store on each call and has no change signal.
 */
#include "app/cards/ActivityPanePreference.h"

#include "platform/DefaultsStore.h"

namespace quillex::app {

ActivityPanePreference::ActivityPanePreference(platform::DefaultsStore& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    // Anything but a stored Boolean reads as the default.
    const auto stored = defaults_.object(kKey);
    // Only a stored false hides the pane; for an absent or non-Boolean entry get<bool> is never
    // reached.
    shown_ = !(stored && stored->is_boolean()) || stored->get<bool>();
}

ActivityPanePreference& ActivityPanePreference::shared() {
    static ActivityPanePreference preference(platform::DefaultsStore::standard());
    return preference;
}

void ActivityPanePreference::setShowActivity(bool shown) {
    // Written even when unchanged, so choosing the default is stored too.
    defaults_.set(kKey, shown);
    if (shown == shown_) return;
    shown_ = shown;
    Q_EMIT showActivityChanged(shown_);
}

std::optional<int> ActivityPanePreference::cardsWidth() const {
    const auto stored = defaults_.object(kCardsWidthKey);
    if (!stored || !stored->is_number_integer()) return std::nullopt;
    const auto width = stored->get<std::int64_t>();
    // Checked before narrowing to int; an out-of-range width reads as none.
    if (width <= 0 || width > 100000) return std::nullopt;
    return int(width);
}

void ActivityPanePreference::setCardsWidth(int width) {
    if (cardsWidth() == width) return;
    defaults_.set(kCardsWidthKey, width);
}

}  // namespace quillex::app
