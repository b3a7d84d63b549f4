#include "settings/DefaultsRevision.h"

#include "settings/TradingSettingsStore.h"

namespace quillex::settings {

void applyDefaultsRevision(TradingSettingsStore& store) {
    if (store.defaults().integer(defaultsRevisionKey) > currentDefaultsRevision - 1) return;
    store.applySnapshot(factoryPreset());
    store.saveAll();
    store.writer().set(defaultsRevisionKey, platform::DefaultsValue(currentDefaultsRevision));
}

}  // namespace quillex::settings
