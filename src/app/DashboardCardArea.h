#pragma once
// The two places where the dashboard holds the cards-and-activity split view: the card area
// under the header and the activity-pane toggle among the header buttons.
//
// The card area is the split view made with liveSessionActive false and testModeActive true,
// around the card grid given the settings' ordered enabled timeframes and the watchlist's
// symbols (followed here), isTestMode true; the grid follows the coordinator's lastCardError
// and isRunning itself. DashboardCardPlaceholder stands in for it where engines must not be
// made (the dashboard's tests and benchmark).
#include <QWidget>

#include "app/DashboardStores.h"

class QAbstractButton;

namespace quillex::widgets {
class StyledLabel;
}

namespace quillex::app {

// The toolbar's three forms: full titles, compact titles, symbol images only.
enum class ToolbarForm { full, compact, symbolsOnly };

QWidget* makeDashboardCardArea(const DashboardStores& stores, QWidget* parent = nullptr);

// The activity-pane toggle of one toolbar form (its short title in the compact forms).
QAbstractButton* makeActivityPaneToggle(ToolbarForm form, QWidget* parent = nullptr);

// A stand-in for the card area: "N cards", the symbols times the enabled timeframes.
class DashboardCardPlaceholder : public QWidget {
    Q_OBJECT

public:
    explicit DashboardCardPlaceholder(const DashboardStores& stores, QWidget* parent = nullptr);

    int cardCount() const { return cardCount_; }

private:
    void refresh();

    DashboardStores stores_;
    widgets::StyledLabel* label_;
    int cardCount_ = -1;
};

}  // namespace quillex::app
