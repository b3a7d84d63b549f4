#pragma once
// The one place that builds the Trading Activity pane for the cards-and-activity split view.
#include <QWidget>

namespace quillex::session {
class SessionActivityStore;
class LiveSessionStore;
class DeployedCapitalStore;
class CapitalTimelineStore;
}  // namespace quillex::session

namespace quillex::runall {
class BacktestRunAllCoordinator;
}

namespace quillex::app {

// A fresh Trading Activity pane at its initial state, over the given stores.
QWidget* makeTradingActivityPane(session::SessionActivityStore& store,
                                 session::LiveSessionStore& liveSession,
                                 session::DeployedCapitalStore& deployedCapital, int initialTab,
                                 bool liveSessionActive, bool testModeActive, bool embedded,
                                 runall::BacktestRunAllCoordinator& runAllCoordinator,
                                 session::CapitalTimelineStore& capitalTimeline,
                                 QWidget* parent = nullptr);

}  // namespace quillex::app
