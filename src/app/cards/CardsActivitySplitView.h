#pragma once
// The card area of the dashboard: the cards on the left and the Trading Activity pane on the
// right in a splitter whose divider the user drags between the width limits, or the cards
// alone while the pane is hidden. It follows the activity-pane preference: hiding deletes the
// pane (its view state goes with it), showing builds a fresh one through the pane factory.
// The cards' width the user drags the divider to is kept in the preference (written when the
// drag ends) and used instead of the ideal width for every new pane, within the limits.
//
// ActivityPaneToggleButton is the header's button that flips the same preference.
#include <QPointer>
#include <QSplitter>
#include <functional>

#include "widgets/Buttons.h"

namespace quillex::app {

class ActivityPanePreference;

// The width rules of the split for a total width W.
struct SplitWidths {
    int cardsMinimum = 0;
    int cardsIdeal = 0;    // max(W / 3, 390)
    int cardsMaximum = 0;  // max(W / 2, 390)
    int paneMinimum = 0;
    int paneIdeal = 0;  // W − cardsIdeal
    bool operator==(const SplitWidths&) const = default;
};
SplitWidths splitWidths(int totalWidth);

class CardsActivitySplitView final : public QSplitter {
    Q_OBJECT

public:
    static constexpr int kCardsMinimumWidth = 390;
    static constexpr int kPaneMinimumWidth = 560;

    // Builds a pane for the split view's two flags; empty: the application's pane over the
    // shared stores (makeTradingActivityPane).
    using PaneFactory =
        std::function<QWidget*(bool liveSessionActive, bool testModeActive, QWidget* parent)>;

    // cards: the card grid, owned from now on. preference null: the shared one.
    CardsActivitySplitView(bool liveSessionActive, bool testModeActive, QWidget* cards,
                           QWidget* parent = nullptr, ActivityPanePreference* preference = nullptr,
                           PaneFactory paneFactory = {});

    QWidget* cards() const { return cards_; }
    QWidget* pane() const { return pane_; }  // null while hidden
    bool liveSessionActive() const { return liveSessionActive_; }
    bool testModeActive() const { return testModeActive_; }

    // The divider was let go after a drag: keeps the cards' width.
    void keepCardsWidth();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    QSplitterHandle* createHandle() override;

private:
    void follow(bool shown);
    void applyLimits();

    bool liveSessionActive_;
    bool testModeActive_;
    QWidget* cards_;
    ActivityPanePreference& preference_;
    PaneFactory paneFactory_;
    QPointer<QWidget> pane_;
    bool sizesPending_ = false;
    bool sizesQueued_ = false;
};

class ActivityPaneToggleButton final : public widgets::TintedButton {
    Q_OBJECT

public:
    // shortLabel: the text stays "Activity" in both states (the header's compact form).
    explicit ActivityPaneToggleButton(bool shortLabel, QWidget* parent = nullptr,
                                      ActivityPanePreference* preference = nullptr);

    bool isShortLabel() const { return short_; }
    QString symbolName() const { return symbol_; }

private:
    void follow(bool shown);

    bool short_;
    ActivityPanePreference& preference_;
    QString symbol_;
};

}  // namespace quillex::app
