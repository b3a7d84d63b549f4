/*
 * Creates the dashboard view on the shared stores with default services and names the widget.
 */
#include "app/DashboardFactory.h"

#include "app/BacktestDashboardView.h"

namespace quillex::app {

QWidget* makeDashboard(QWidget* parent) {
    auto* dashboard = new BacktestDashboardView(DashboardStores::shared(), {}, parent);
    dashboard->setObjectName("dashboard");
    return dashboard;
}

}  // namespace quillex::app
