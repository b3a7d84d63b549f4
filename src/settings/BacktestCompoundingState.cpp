/*
 * The function-local static is built once, even when several threads make the first call.
 */
#include "settings/BacktestCompoundingState.h"

namespace quillex::settings {

BacktestCompoundingState& BacktestCompoundingState::shared() {
    static BacktestCompoundingState state;
    return state;
}

}  // namespace quillex::settings
