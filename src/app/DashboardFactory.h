#pragma once
// The window's content once the disclosure is accepted and start-up has finished.
class QWidget;

namespace quillex::app {

// Main thread, only after the start-up steps: the dashboard reaches the shared stores.
QWidget* makeDashboard(QWidget* parent);

}  // namespace quillex::app
