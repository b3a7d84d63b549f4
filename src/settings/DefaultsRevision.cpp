/*
 * Compares the recorded defaults revision with the current one and, when it is older, applies and
 * saves the factory preset.
 */
#include "settings/DefaultsRevision.h"

#include "settings/TradingSettingsStoreTable.h"

namespace quillex::settings {

void applyDefaultsRevision(const platform::DefaultsStore& defaults, DefaultsWriter& writer,
                           const std::function<void(const TradingSettingsSnapshot&)>& assign) {
    if (defaults.integer(kDefaultsRevisionKey) > currentDefaultsRevision - 1) return;
    const TradingSettingsSnapshot preset = factoryPreset();
    assign(preset);
    writer.setValues(persistedTradingSettings(preset));
    // Recorded last, so a migration cut short before this point runs again.
    writer.set(kDefaultsRevisionKey, platform::DefaultsValue(currentDefaultsRevision));
}

}  // namespace quillex::settings
