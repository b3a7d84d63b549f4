/*
 * Builds one TradingActivityView over the caller's stores and passes it the capital sync with the
 * bots as a callback.
 */
#include "app/cards/TradingActivityPaneFactory.h"

#include "activity/TradingActivityView.h"
#include "engine/CardEngineRegistry.h"

namespace quillex::app {

QWidget* makeTradingActivityPane(session::SessionActivityStore& store,
                                 session::LiveSessionStore& liveSession,
                                 session::DeployedCapitalStore& deployedCapital, int initialTab,
                                 bool liveSessionActive, bool testModeActive, bool embedded,
                                 runall::BacktestRunAllCoordinator& runAllCoordinator,
                                 session::CapitalTimelineStore& capitalTimeline, QWidget* parent) {
    activity::TradingActivitySources sources;  // the shared settings, clock, pool and desktop
    // The lambda captures nothing, so it adds no lifetime rule of its own; the sync runs when the
    // callback is called, not while the pane is built.
    sources.syncDeployedCapital = [] { engine::syncDeployedCapitalFromBots(); };
    // With a parent, Qt's object tree deletes the pane; with a null parent the caller owns it.
    return new activity::TradingActivityView(
        store, liveSession, deployedCapital, initialTab, liveSessionActive, testModeActive,
        embedded, runAllCoordinator, capitalTimeline, std::move(sources), parent);
}

}  // namespace quillex::app
