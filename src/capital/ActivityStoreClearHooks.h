#pragma once
// The activity store sits below the capital layer, so it empties the position registry and
// the prepared equity-curve cache through hooks of its own; start-up installs these.
namespace quillex::session {
class SessionActivityStore;
}

namespace quillex::capital {

// Makes the store's reset empty the shared position registry, and its reset, replacement or
// restore of the backtest list clear the prepared equity-curve cache.
void installActivityStoreClearHooks(session::SessionActivityStore& store);

}  // namespace quillex::capital
