/*
 * Each setter emits changed() only when a value really differs, so repeated reports do not wake
 * listeners.
 */
#include "app/StartupState.h"

namespace quillex::app {

StartupState& StartupState::shared() {
    static auto* state = new StartupState;  // lives as long as the process
    return *state;
}

void StartupState::setFinished(bool finished) {
    if (finished == finished_) return;
    finished_ = finished;
    Q_EMIT changed();
}

void StartupState::setSeeding(bool seeding) {
    if (seeding == seeding_) return;
    seeding_ = seeding;
    Q_EMIT changed();
}

// Both counts are stored before the single signal, so a listener never reads a mixed pair.
void StartupState::setSeedProgress(int seeded, int shipped) {
    if (seeded == seededFiles_ && shipped == shippedFiles_) return;
    seededFiles_ = seeded;
    shippedFiles_ = shipped;
    Q_EMIT changed();
}

}  // namespace quillex::app
