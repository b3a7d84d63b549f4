#include "app/cards/TradingActivityPaneFactory.h"

namespace quillex::app {

QWidget* makeTradingActivityPane(session::SessionActivityStore&, session::LiveSessionStore&,
                                 session::DeployedCapitalStore&, int, bool, bool, bool,
                                 runall::BacktestRunAllCoordinator&, session::CapitalTimelineStore&,
                                 QWidget* parent) {
    auto* pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("tradingActivityPanePlaceholder"));
    return pane;
}

}  // namespace quillex::app
