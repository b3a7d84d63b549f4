#pragma once
// The one-time migration that installs the factory preset on installations whose recorded
// defaults revision is older than this build's. Runs when the settings store is created.
#include <cstdint>

namespace quillex::settings {

class TradingSettingsStore;

inline constexpr std::int64_t currentDefaultsRevision = 9;
inline constexpr const char* defaultsRevisionKey = "trading_defaultsRevision";

// Revision 8 or lower (a fresh installation reads 0): apply the factory preset, save all
// settings and record revision 9 through the store's writer. Later revisions: nothing.
void applyDefaultsRevision(TradingSettingsStore& store);

}  // namespace quillex::settings
