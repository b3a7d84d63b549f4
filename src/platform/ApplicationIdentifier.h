#pragma once
// The application's reverse-DNS identifier (the desktop application id). Names that must be
// unique to this application on the desktop, such as the secrets-vault service in the
// keyring, derive from it. Fixed once at start-up; tests give each run its own identifier so
// they never touch a real user's items.
#include <string>

namespace quillex::platform {

inline constexpr const char* kDefaultApplicationIdentifier = "io.quillex.Quillex";

std::string applicationIdentifier();
// An empty text means "no identifier" (callers fall back to a fixed product name).
void setApplicationIdentifier(std::string identifier);

}  // namespace quillex::platform
