#pragma once
// The device identifier that analytics events carry: stable for this computer and this
// application, never empty, never the raw machine identifier. Code that needs it is handed the
// vault and asks vault.deviceIdentifier(platform::machineId()) (see
// SecretsVault::deviceIdentifier); this file holds only the derivations the vault uses.
#include <string>

#include "platform/MachineId.h"

namespace quillex::settings {

// An application-specific identifier derived from the machine id: HMAC-SHA256 keyed with the
// machine id over this application's fixed 128-bit tag, shaped as a version-4 UUID in
// canonical upper-case form. The machine id cannot be recovered from it, and other
// applications deriving their own ids from the same machine get unrelated values.
std::string derivedDeviceIdentifier(const platform::MachineId& machineId);

// A random UUID in canonical upper-case form (8-4-4-4-12).
std::string randomDeviceIdentifier();

}  // namespace quillex::settings
