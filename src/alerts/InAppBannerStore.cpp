/*
 * Holds the banner's state and hides it on request. Dismissing leaves the title and body as they
 * are.
 */
#include "alerts/InAppBannerStore.h"

namespace quillex::alerts {

InAppBannerStore::InAppBannerStore(QObject* parent) : QObject(parent) {}

InAppBannerStore& InAppBannerStore::shared() {
    static auto* store = new InAppBannerStore;
    return *store;
}

void InAppBannerStore::dismiss() {
    // Cancelled before the visibility test, so a pending hide is dropped even when the banner is
    // already hidden.
    hideWork_.cancel();
    hideWork_ = {};
    if (!isVisible_) return;
    isVisible_ = false;
    Q_EMIT isVisibleChanged();
}

}  // namespace quillex::alerts
