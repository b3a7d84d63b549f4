#pragma once
// The one-time migration that installs the factory preset on installations whose recorded
// defaults revision is older than this build's. Runs when the settings store is created.
#include <cstdint>
#include <functional>

#include "platform/DefaultsStore.h"
#include "settings/DefaultsWriter.h"
#include "settings/TradingSettingsSnapshot.h"

namespace quillex::settings {

inline constexpr std::int64_t currentDefaultsRevision = 9;
inline constexpr const char* kDefaultsRevisionKey = "trading_defaultsRevision";

// Revision 8 or lower in `defaults` (a fresh installation reads 0): hand the factory preset to
// `assign`, then save all its settings and record revision 9 through `writer`. Later
// revisions: nothing.
void applyDefaultsRevision(const platform::DefaultsStore& defaults, DefaultsWriter& writer,
                           const std::function<void(const TradingSettingsSnapshot&)>& assign);

}  // namespace quillex::settings
