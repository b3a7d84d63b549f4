/*
 * Neither hook captures anything: each reaches its target through shared() or a free function when
 * it runs, so installing them keeps no reference.
 */
#include "capital/ActivityStoreClearHooks.h"

#include "capital/BacktestPositionRegistry.h"
#include "capital/PreparedEquityCurve.h"
#include "session/SessionActivityStore.h"

namespace quillex::capital {

void installActivityStoreClearHooks(session::SessionActivityStore& store) {
    store.setPositionRegistryClearHook([] { BacktestPositionRegistry::shared().removeAll(); });
    store.setEquityCurveCacheClearHook([] { preparedEquityCurveCacheClear(); });
}

}  // namespace quillex::capital
